#pragma once

#include <cmath>

// A two-channel feed-forward compressor: a peak envelope with attack and release ballistics
// per channel drives a gain of (envelope / threshold)^(1/ratio - 1) above the threshold.
// With a large ratio it is the limiter of the loop and of the output.

namespace skld
{
    class PeakCompressor
    {
    public:
        PeakCompressor() { update(); }

        void prepare (double sampleRate) noexcept;
        void reset() noexcept { envelope[0] = envelope[1] = 0.0f; }
        void configure (float thresholdDb, float ratio, float attackMs, float releaseMs) noexcept;

        float processLeft (float x) noexcept { return step (x, envelope[0]); }
        float processRight (float x) noexcept { return step (x, envelope[1]); }

    private:
        float step (float x, float& last) const noexcept
        {
            const auto level = std::abs (x);
            const auto cte = level > last ? attackCoeff : releaseCoeff;
            const auto env = level + cte * (last - level);
            last = env;

            const auto gain = env < threshold ? 1.0f : std::pow (env * thresholdInverse, exponent);
            return gain * x;
        }

        void update() noexcept;
        float coefficientFor (float timeMs) const noexcept;

        float thresholdDb = 0.0f, ratio = 1.0f, attackMs = 1.0f, releaseMs = 100.0f;
        float threshold = 1.0f, thresholdInverse = 1.0f, exponent = 0.0f;
        float attackCoeff = 0.0f, releaseCoeff = 0.0f;
        double expFactor = -0.142;
        float envelope[2] {};
    };
}
