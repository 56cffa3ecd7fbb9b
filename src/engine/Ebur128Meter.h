#pragma once

#include <cstddef>
#include <ebur128.h>

namespace skld
{
    // libebur128 (one channel, mode M) behind MomentaryMeter's interface: the reference the
    // own meter is checked and timed against. Its momentary sum re-adds the whole 400 ms
    // window at every reading, so it is far too slow for the audio path.
    class Ebur128Meter
    {
    public:
        Ebur128Meter() = default;
        ~Ebur128Meter();
        Ebur128Meter (const Ebur128Meter&) = delete;
        Ebur128Meter& operator= (const Ebur128Meter&) = delete;

        // Below 20 Hz libebur128's ring is shorter than its momentary span and it writes out
        // of bounds, so such rates are refused here.
        bool prepare (unsigned long newRate);
        bool isReady() const noexcept { return state != nullptr; }
        void addFrames (const float* frames, size_t count) noexcept;
        template <class Each>
        void addFrames (const float* frames, size_t count, Each&& each) noexcept
        {
            addFrames (frames, count);
            for (size_t i = 0; i < count; ++i)
                each (i);
        }
        bool momentary (double& lufs) const noexcept;
        bool window (unsigned long ms, double& lufs) const noexcept;

    private:
        ebur128_state* state = nullptr;
    };
}
