#pragma once

#include "engine/TptFilterMath.h"

// A two-channel state-variable filter in topology-preserving form, 12 dB per octave,
// with the response chosen at compile time. Both channels go through in one call.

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

        void reset() noexcept { s1[0] = s1[1] = s2[0] = s2[1] = 0.0f; }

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

        void flushState() noexcept
        {
            for (auto* s : { s1, s2 })
            {
                tpt::flushTiny (s[0]);
                tpt::flushTiny (s[1]);
            }
        }

        void process (float& left, float& right) noexcept
        {
            left = step (left, s1[0], s2[0]);
            right = step (right, s1[1], s2[1]);
        }

    private:
        float step (float x, float& z1, float& z2) const noexcept
        {
            const auto yHP = h * (x - z1 * gPlusR2 - z2);
            const auto yBP = yHP * g + z1;
            z1 = yHP * g + yBP;
            const auto yLP = yBP * g + z2;
            z2 = yBP * g + yLP;

            if constexpr (response == SvfResponse::highPass)
                return yHP;
            else
                return yLP;
        }

        void update() noexcept
        {
            g = tpt::prewarp (cutoffHz, sampleRate);
            R2 = static_cast<float> (1.0 / resonance);
            h = static_cast<float> (1.0 / (1.0 + R2 * g + g * g));
            gPlusR2 = g + R2;
        }

        float g = 0.0f, h = 0.0f, R2 = 0.0f, gPlusR2 = 0.0f;
        float s1[2] {}, s2[2] {};
        double sampleRate = 44100.0;
        float cutoffHz = 1000.0f;
        float resonance = static_cast<float> (1.0 / std::sqrt (2.0));
    };
}
