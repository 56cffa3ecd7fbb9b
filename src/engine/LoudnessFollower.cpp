#include "engine/LoudnessFollower.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include "engine/Finite.h"

namespace skld
{
    namespace
    {
        constexpr int framesCeiling = 1 << 30;  // framesSeen stops growing near here
        constexpr double neutralLufs = -21.09;  // the track level that leaves the siren as it is
        constexpr double maxFollowDb = 12.0;

        // finiteOrZero as a select the compiler can vectorise (NaN fails the comparison too).
        inline float finiteOrNought (float x) noexcept
        {
            return std::fabs (x) <= std::numeric_limits<float>::max() ? x : 0.0f;
        }

        // Reads the window the follower wants: the momentary 400 ms once they have been seen,
        // a shorter window before. False when the meter could not read.
        template <class Meter>
        bool measure (const Meter& meter, unsigned long window, double& lufs) noexcept
        {
            if (window >= 400)
                return meter.momentary (lufs);
            if (window > 0)
                return meter.window (window, lufs);
            return true;
        }
    }

    std::atomic<bool> LoudnessFollower::measureWithLibebur128 { false };

    bool LoudnessFollower::prepare (double newSampleRate)
    {
        sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;

        // The meter takes the rate as the nearest integer and refuses rates it cannot filter;
        // a failure leaves no meter, and the gain then stays at unity.
        const double rounded = std::round (sampleRate);
        const bool inRange = rounded >= 1.0 && rounded <= (double) MomentaryMeter::maxRate;
        const auto rate = inRange ? static_cast<unsigned long> (rounded) : 0ul;
        const bool withReference = measureWithLibebur128.load();
        const bool made = withReference ? reference.prepare (rate) : loudness.prepare (rate);
        if (withReference)
            loudness.prepare (0);
        else
            reference.prepare (0);

        followGain.reset (sampleRate, 0.25);
        reset();
        return made;
    }

    void LoudnessFollower::reset() noexcept
    {
        meanEnergy = 0.0;
        weightSamples = 0.0;
        chunkFill = 0;
        framesSeen = 0;
        windowMs = 0;
        followGain.setCurrentAndTargetValue (1.0f);
    }

    float LoudnessFollower::targetGainDb() const noexcept
    {
        return juce::Decibels::gainToDecibels (followGain.getTargetValue(), -100.0f);
    }

    void LoudnessFollower::process (const float* left, const float* right, float* gain, int n) noexcept
    {
        // In runs up to the end of the chunk. The gain ramp steps along with the meter's
        // filter; the sample that completes a chunk takes its gain from the new target.
        for (int i = 0; i < n;)
        {
            const int run = std::min (n - i, chunkSize - chunkFill);
            float* in = chunk + chunkFill;
            for (int j = 0; j < run; ++j)
                in[j] = finiteOrNought ((finiteOrNought (left[i + j]) + finiteOrNought (right[i + j])) * 0.5f);
            chunkFill += run;

            const size_t before = static_cast<size_t> (chunkFill == chunkSize ? run - 1 : run);
            auto ramp = followGain; // a local copy stays in registers
            float* out = gain + i;
            auto step = [&ramp, out, before] (size_t j) {
                if (j < before)
                    out[j] = ramp.getNextValue();
            };
            if (reference.isReady())
                reference.addFrames (in, static_cast<size_t> (run), step);
            else if (loudness.isReady())
                loudness.addFrames (in, static_cast<size_t> (run), step);
            else
                for (size_t j = 0; j < before; ++j)
                    step (j);
            followGain = ramp;

            if (chunkFill == chunkSize)
            {
                chunkFill = 0;
                measureChunk();
                gain[i + run - 1] = followGain.getNextValue();
            }
            i += run;
        }
    }

    void LoudnessFollower::measureChunk() noexcept
    {
        if (! isMeasuring())
            return;

        if (framesSeen < framesCeiling)
            framesSeen += chunkSize;

        // The window only grows until the next reset: once it is whole, no division.
        if (windowMs < 400)
            windowMs = static_cast<unsigned long> (framesSeen * 1000.0 / sampleRate);
        double lufs = -HUGE_VAL;
        const bool measured = reference.isReady() ? measure (reference, windowMs, lufs) : measure (loudness, windowMs, lufs);

        // A failed or non-finite reading counts as silence.
        const double energy = measured && std::isfinite (lufs)
                                  ? std::pow (10.0, (lufs + 0.691) / 10.0)
                                  : 0.0;

        // Gated running mean: absolute gate near -60.7 LUFS, relative gate 10 dB below the mean;
        // it averages everything for three seconds, then forgets with a three-second constant.
        if (framesSeen >= 0.1 * sampleRate && energy > 0.000001
            && (weightSamples <= 0.0 || energy > 0.1 * meanEnergy))
        {
            weightSamples = std::min (3.0 * sampleRate, weightSamples + chunkSize);
            meanEnergy += chunkSize / weightSamples * (energy - meanEnergy);
        }
        else
        {
            return; // an unchanged mean gives the target the ramp already has (unity after reset)
        }

        const double gainDb = juce::jlimit (-maxFollowDb, maxFollowDb,
                                            10.0 * std::log10 (std::max (meanEnergy, 1e-12)) - 0.691 - neutralLufs);
        followGain.setTargetValue (static_cast<float> (std::pow (10.0, gainDb / 20.0)));
    }
}
