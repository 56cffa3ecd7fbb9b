#pragma once

#include <cmath>
#include <cstdint>
#include "core/Voicing.h"

// The three sweep shapes of the siren's low-frequency oscillator, each in -1..+1 over one
// cycle (phase 0..1): Wail a falling ramp, Alarm two alternating levels, Whoop a triangle
// that starts at its low point. Any shape value other than Alarm and Whoop plays Wail.
// Inline: the voice reads it every sample with a shape it holds for the whole run.
namespace skld
{
    inline float lfoShapeAt (int shape, double phase) noexcept
    {
        double p = phase - std::floor (phase);
        if (! (p >= 0.0 && p < 1.0)) // a rounding up to 1, and a non-finite phase
            p = 0.0;

        // The cycle as a 32-bit phase, so that each shape is exact integer arithmetic.
        const auto u = static_cast<std::uint32_t> (static_cast<std::uint64_t> (p * 4294967296.0));

        switch (shape)
        {
            case voicing::Alarm:
                return u < 0x7fffffffu ? 1.0f : -1.0f;

            case voicing::Whoop:
            {
                auto v = static_cast<std::int32_t> (u);
                if (v == INT32_MIN)
                    v = INT32_MAX;
                const double magnitude = v < 0 ? -static_cast<double> (v) : static_cast<double> (v);
                return static_cast<float> (magnitude * (1.0 / 1073741824.0) - 1.0);
            }

            default:
                return static_cast<float> (-(static_cast<double> (u) * (1.0 / 2147483648.0) - 1.0));
        }
    }
}
