#include "engine/SweepShapes.h"

#include <cmath>
#include <cstdint>
#include "core/Voicing.h"

namespace skld
{
    float lfoShapeAt (int shape, double phase) noexcept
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
