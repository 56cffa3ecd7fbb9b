#pragma once

#include <cmath>

// The prewarped integrator gain of the zero-delay-feedback filters.

namespace skld::tpt
{
    inline constexpr double pi = 3.141592653589793238;

    inline float prewarp (float hz, double sampleRate) noexcept
    {
        return static_cast<float> (std::tan (pi * hz / sampleRate));
    }
}
