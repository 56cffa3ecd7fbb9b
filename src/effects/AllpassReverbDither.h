#pragma once

// Input guard, dither advance and single-precision output dither.
// TEMPORARY stand-in until the algorithm base provides these; replaced at the merge.

#include <cmath>
#include <cstdint>

namespace kelvara::hosted::fx_AllpassReverb
{

inline double guardInput (double x, std::uint32_t state) noexcept
{
    return std::fabs (x) < 1.18e-23 ? (double) state * 1.18e-17 : x;
}

inline void advanceDither (std::uint32_t& s) noexcept
{
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
}

inline float ditherToFloat (double value, std::uint32_t& state) noexcept
{
    int e = 0;
    const float narrow = (float) value;
    if (std::isfinite (narrow))
        std::frexp (narrow, &e);
    advanceDither (state);
    const long double noise = (long double) ((double) state - 2147483647.0) * 5.5e-36L * std::ldexp (1.0L, e + 62);
    return (float) (double) ((long double) value + noise);
}

} // namespace kelvara::hosted::fx_AllpassReverb
