/*
 * Wraps one libebur128 state: prepare replaces it, addFrames feeds it, and the readings return
 * false, leaving lufs untouched, while there is none or the library reports an error.
 */
#include "engine/Ebur128Meter.h"

#include <ebur128.h>

namespace skld
{
    Ebur128Meter::~Ebur128Meter()
    {
        if (state != nullptr)
            ebur128_destroy (&state);
    }

    bool Ebur128Meter::prepare (unsigned long newRate)
    {
        if (state != nullptr)
            ebur128_destroy (&state);
        // ebur128_destroy nulls the pointer, so a refused rate, such as the 0 the follower passes
        // to drop this meter, ends with no state.
        if (newRate >= 20)
            state = ebur128_init (1, newRate, EBUR128_MODE_M);
        return state != nullptr;
    }

    void Ebur128Meter::addFrames (const float* frames, size_t count) noexcept
    {
        if (state != nullptr)
            ebur128_add_frames_float (state, frames, count);
    }

    bool Ebur128Meter::momentary (double& lufs) const noexcept
    {
        double out = 0.0;
        if (state == nullptr || ebur128_loudness_momentary (state, &out) != EBUR128_SUCCESS)
            return false;
        lufs = out;
        return true;
    }

    bool Ebur128Meter::window (unsigned long ms, double& lufs) const noexcept
    {
        double out = 0.0;
        if (state == nullptr || ebur128_loudness_window (state, ms, &out) != EBUR128_SUCCESS)
            return false;
        lufs = out;
        return true;
    }
}
