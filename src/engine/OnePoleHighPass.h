#pragma once

#include "engine/StereoLanes.h"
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

        void reset() noexcept { s = lanes::F4 {}; }

        void setCutoff (float hz) noexcept
        {
            cutoffHz = hz;
            update();
        }

        // Keeps denormals from building up in a decaying tail.
        void flushState() noexcept { s = lanes::flushTiny (s); }

        // One frame, left in lane 0 and right in lane 1.
        lanes::F4 process (lanes::F4 x) noexcept
        {
            const auto v = G * (x - s);
            const auto y = v + s;
            s = y + v;
            return x - y;
        }

    private:
        void update() noexcept
        {
            const auto g = tpt::prewarp (cutoffHz, sampleRate);
            G = lanes::splat (g / (1 + g));
        }

        lanes::F4 G {}, s {};
        double sampleRate = 44100.0;
        float cutoffHz = 1000.0f;
    };
}
