#pragma once

#include <cmath>

// Shared pieces of the zero-delay-feedback filters: the prewarped integrator gain and the
// flush of tiny state values, so denormals never build up in a decaying tail.

namespace skld::tpt
{
    inline constexpr double pi = 3.141592653589793238;

    inline float prewarp (float hz, double sampleRate) noexcept
    {
        return static_cast<float> (std::tan (pi * hz / sampleRate));
    }

    // Anything within 1e-8 of zero, and anything that is not a number, becomes 0.
    inline void flushTiny (float& x) noexcept
    {
        if (! (x < -1.0e-8f || x > 1.0e-8f))
            x = 0.0f;
    }
}
