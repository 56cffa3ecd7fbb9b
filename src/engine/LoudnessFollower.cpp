#include "engine/LoudnessFollower.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include "engine/Finite.h"
#include "engine/StereoLanes.h"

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

    namespace
    {
        // (left + right) / 2 with anything non-finite as 0, four at a time where it can (the
        // compiler leaves the selects of the plain loop as branches).
        void guardInto (float* __restrict in, const float* __restrict left, const float* __restrict right, int n) noexcept
        {
            int j = 0;
            for (; j + 4 <= n; j += 4)
            {
                lanes::F4 l, r;
                std::memcpy (&l, left + j, sizeof l);
                std::memcpy (&r, right + j, sizeof r);
                const auto m = lanes::finiteOrZero ((lanes::finiteOrZero (l) + lanes::finiteOrZero (r)) * lanes::splat (0.5f));
                std::memcpy (in + j, &m, sizeof m);
            }
            for (; j < n; ++j)
                in[j] = finiteOrNought ((finiteOrNought (left[j]) + finiteOrNought (right[j])) * 0.5f);
        }

        // Hosts run the audio thread with flush-to-zero on (the processor sets it too): then
        // the meter's filter and everything around it run in one mode, and their work can be
        // interleaved freely.
        bool flushingToZero() noexcept
        {
#if defined(__SSE2__)
            return (_mm_getcsr() & _MM_FLUSH_ZERO_ON) != 0;
#else
            return false;
#endif
        }
    }

    void LoudnessFollower::process (const float* left, const float* right, float* gain, int n) noexcept
    {
        const bool interleaved = loudness.isReady() && flushingToZero();

        // In runs up to the end of the chunk. The gain ramp steps along with the meter's
        // filter; the sample that completes a chunk takes its gain from the new target.
        for (int i = 0; i < n;)
        {
            if (interleaved && chunkFill == 0 && n - i >= chunkSize)
            {
                const int chunks = (n - i) / chunkSize;
                processChunks (left + i, right + i, gain + i, chunks);
                i += chunks * chunkSize;
                continue;
            }

            const int run = std::min (n - i, chunkSize - chunkFill);
            float* in = chunk + chunkFill;
            guardInto (in, left + i, right + i, run);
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

            if (chunkFill == chunkSize)
            {
                chunkFill = 0;
                measureChunk();
                retarget (ramp);
                gain[i + run - 1] = ramp.getNextValue();
            }
            followGain = ramp;
            i += run;
        }
    }

    void LoudnessFollower::processChunks (const float* left, const float* right, float* gain, int chunks) noexcept
    {
        // Whole chunks, each reading taken while the next chunk is filtered (the reading does
        // not depend on it): the ramp of a chunk's first 31 samples then runs with the next
        // chunk's filter too, after the reading that set its target. The first chunk's ramp
        // runs with its own filter, and the last chunk's reading after the loop. The ramp
        // takes the same steps in the same order as chunk by chunk.
        constexpr size_t last = chunkSize - 1;
        auto ramp = followGain;
        for (int c = 0; c < chunks; ++c)
        {
            guardInto (chunk, left + c * chunkSize, right + c * chunkSize, chunkSize);
            float* out = c == 0 ? gain : c == 1 ? nullptr : gain + (c - 1) * chunkSize;
            auto step = [&ramp, out] (size_t j) {
                if (out != nullptr && j < last)
                    out[j] = ramp.getNextValue();
            };
            auto between = [this, c] (size_t s) {
                if (c > 0)
                    measureStep (static_cast<int> (s));
            };
            loudness.addChunk (chunk, step, between);
            if (c > 0)
            {
                retarget (ramp);
                gain[c * chunkSize - 1] = ramp.getNextValue();
            }
        }

        float* out = gain + (chunks - 1) * chunkSize;
        if (chunks > 1)
            for (size_t j = 0; j < last; ++j)
                out[j] = ramp.getNextValue();
        measureChunk();
        retarget (ramp);
        out[last] = ramp.getNextValue();
        followGain = ramp;
    }

    void LoudnessFollower::measureChunk() noexcept
    {
        for (int s = 0; s < 3; ++s)
            measureStep (s);
    }

    void LoudnessFollower::measureStep (int step) noexcept
    {
        switch (step)
        {
            case 0:
            {
                reading.measuring = isMeasuring();
                reading.moved = false;
                if (! reading.measuring)
                    return;

                if (framesSeen < framesCeiling)
                    framesSeen += chunkSize;

                // The window only grows until the next reset: once it is whole, no division.
                if (windowMs < 400)
                    windowMs = static_cast<unsigned long> (framesSeen * 1000.0 / sampleRate);
                reading.lufs = -HUGE_VAL;
                reading.measured = reference.isReady() ? measure (reference, windowMs, reading.lufs)
                                                       : measure (loudness, windowMs, reading.lufs);
                return;
            }
            case 1:
            {
                if (! reading.measuring)
                    return;

                // A failed or non-finite reading counts as silence.
                const double energy = reading.measured && std::isfinite (reading.lufs)
                                          ? std::pow (10.0, (reading.lufs + 0.691) / 10.0)
                                          : 0.0;

                // Gated running mean: absolute gate near -60.7 LUFS, relative gate 10 dB below
                // the mean; it averages everything for three seconds, then forgets with a
                // three-second constant. An unchanged mean gives the target the ramp already
                // has (unity after reset).
                if (framesSeen >= 0.1 * sampleRate && energy > 0.000001
                    && (weightSamples <= 0.0 || energy > 0.1 * meanEnergy))
                {
                    weightSamples = std::min (3.0 * sampleRate, weightSamples + chunkSize);
                    meanEnergy += chunkSize / weightSamples * (energy - meanEnergy);
                    reading.moved = true;
                }
                return;
            }
            default:
            {
                if (! reading.moved)
                    return;
                const double gainDb = juce::jlimit (-maxFollowDb, maxFollowDb,
                                                    10.0 * std::log10 (std::max (meanEnergy, 1e-12)) - 0.691 - neutralLufs);
                reading.target = static_cast<float> (std::pow (10.0, gainDb / 20.0));
                return;
            }
        }
    }
}
