#pragma once

#include "engine/StereoLanes.h"
#include "engine/TptFilterMath.h"

// A two-channel state-variable filter in topology-preserving form, 12 dB per octave,
// with the response chosen at compile time. Both channels go through in one step.

namespace skld
{
    enum class SvfResponse { lowPass, highPass };

    template <SvfResponse response>
    class TptStateVariable
    {
    public:
        TptStateVariable() { update(); }

        void prepare (double newSampleRate) noexcept
        {
            sampleRate = newSampleRate;
            reset();
            update();
        }

        void reset() noexcept { s1 = s2 = lanes::F4 {}; }

        // Recomputing costs a tangent: a cut-off that holds is not worked out again.
        void setCutoff (float hz) noexcept
        {
            if (hz != cutoffHz)
            {
                cutoffHz = hz;
                update();
            }
        }

        void setResonance (float newResonance) noexcept
        {
            resonance = newResonance;
            update();
        }

        float cutoff() const noexcept { return cutoffHz; }

        // Keeps denormals from building up in a decaying tail.
        void flushState() noexcept
        {
            s1 = lanes::flushTiny (s1);
            s2 = lanes::flushTiny (s2);
        }

        // One frame, left in lane 0 and right in lane 1.
        lanes::F4 process (lanes::F4 x) noexcept
        {
            const auto yHP = h * (x - s1 * gPlusR2 - s2);
            const auto yBP = yHP * g + s1;
            s1 = yHP * g + yBP;
            const auto yLP = yBP * g + s2;
            s2 = yBP * g + yLP;

            if constexpr (response == SvfResponse::highPass)
                return yHP;
            else
                return yLP;
        }

    private:
        void update() noexcept
        {
            const auto gain = tpt::prewarp (cutoffHz, sampleRate);
            const auto R2 = static_cast<float> (1.0 / resonance);
            g = lanes::splat (gain);
            h = lanes::splat (static_cast<float> (1.0 / (1.0 + R2 * gain + gain * gain)));
            gPlusR2 = lanes::splat (gain + R2);
        }

        lanes::F4 g {}, h {}, gPlusR2 {};
        lanes::F4 s1 {}, s2 {};
        double sampleRate = 44100.0;
        float cutoffHz = 1000.0f;
        float resonance = static_cast<float> (1.0 / std::sqrt (2.0));
    };
}
