#pragma once

#include "engine/TptFilterMath.h"

// A two-channel first-order high-pass in topology-preserving form (6 dB per octave).

namespace skld
{
    class OnePoleHighPass
    {
    public:
        OnePoleHighPass() { update(); }

        void prepare (double newSampleRate) noexcept
        {
            sampleRate = newSampleRate;
            update();
            reset();
        }

        void reset() noexcept { s[0] = s[1] = 0.0f; }

        void setCutoff (float hz) noexcept
        {
            cutoffHz = hz;
            update();
        }

        void flushState() noexcept
        {
            tpt::flushTiny (s[0]);
            tpt::flushTiny (s[1]);
        }

        float processLeft (float x) noexcept { return step (x, s[0]); }
        float processRight (float x) noexcept { return step (x, s[1]); }

    private:
        float step (float x, float& z) const noexcept
        {
            const auto v = G * (x - z);
            const auto y = v + z;
            z = y + v;
            return x - y;
        }

        void update() noexcept
        {
            const auto g = tpt::prewarp (cutoffHz, sampleRate);
            G = g / (1 + g);
        }

        float G = 0.0f;
        float s[2] {};
        double sampleRate = 44100.0;
        float cutoffHz = 1000.0f;
    };
}
