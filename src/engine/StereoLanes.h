#pragma once

#include <cstdint>

// The two channels of a stereo stage side by side in one vector register (lanes 0 and 1;
// lanes 2 and 3 carry zeros). Each lane gets the very operations the scalar code would do,
// in the same order, so results are the same bits; selects stand in for branches.

namespace skld::lanes
{
    using F4 = float __attribute__ ((vector_size (16)));
    using I4 = std::int32_t __attribute__ ((vector_size (16)));

    inline F4 pair (float left, float right) noexcept { return F4 { left, right, 0.0f, 0.0f }; }
    inline F4 splat (float x) noexcept { return F4 { x, x, x, x }; }
    inline I4 splatBits (std::int32_t x) noexcept { return I4 { x, x, x, x }; }

    // Lanes of a where the mask is set, of b elsewhere.
    inline F4 select (I4 mask, F4 a, F4 b) noexcept { return (F4) ((mask & (I4) a) | (~mask & (I4) b)); }

    inline F4 abs (F4 x) noexcept { return (F4) ((I4) x & splatBits (0x7fffffff)); }

    // Infinities and NaNs become +0.
    inline F4 finiteOrZero (F4 x) noexcept
    {
        const I4 finite = (I4) abs (x) < splatBits (0x7f800000);
        return (F4) ((I4) x & finite);
    }

    // x held to lo..hi, NaN passed on, as a compare-and-pick on each side.
    inline F4 limit (F4 lo, F4 hi, F4 x) noexcept { return select (x < lo, lo, select (hi < x, hi, x)); }

    // One frame of a two-channel stage given as two floats, for callers outside the lanes.
    template <class Stage>
    void processFrame (Stage& stage, float& left, float& right) noexcept
    {
        const auto y = stage.process (pair (left, right));
        left = y[0];
        right = y[1];
    }

    // Anything within 1e-8 of zero, and anything that is not a number, becomes 0.
    inline F4 flushTiny (F4 x) noexcept
    {
        const I4 keep = (x < splat (-1.0e-8f)) | (x > splat (1.0e-8f));
        return (F4) ((I4) x & keep);
    }
}
