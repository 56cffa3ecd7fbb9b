#pragma once

#include <cmath>
#include "engine/StereoLanes.h"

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
        void reset() noexcept { envelope = lanes::F4 {}; }
        void configure (float thresholdDb, float ratio, float attackMs, float releaseMs) noexcept;

        // One frame, left in lane 0 and right in lane 1.
        lanes::F4 process (lanes::F4 x) noexcept
        {
            const auto level = lanes::abs (x);
            const auto cte = lanes::select (level > envelope, attackCoeff, releaseCoeff);
            const auto env = level + cte * (envelope - level);
            envelope = env;

            // The power is only taken on a channel over the threshold.
            auto gain = lanes::splat (1.0f);
            const lanes::I4 below = env < threshold;
            if (! (below[0] && below[1]))
            {
                const auto base = env * thresholdInverse;
                for (int ch = 0; ch < 2; ++ch)
                    if (! below[ch])
                        gain[ch] = std::pow (base[ch], exponent);
            }
            return gain * x;
        }

    private:
        void update() noexcept;
        float coefficientFor (float timeMs) const noexcept;

        float thresholdDb = 0.0f, ratio = 1.0f, attackMs = 1.0f, releaseMs = 100.0f;
        float exponent = 0.0f;
        lanes::F4 threshold {}, thresholdInverse {}, attackCoeff {}, releaseCoeff {};
        lanes::F4 envelope {};
        double expFactor = -0.142;
    };
}
