#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include "engine/Ebur128Meter.h"
#include "engine/MomentaryMeter.h"

namespace skld
{
    // Follows the momentary loudness of the incoming track (EBU R128 mode M, measured every
    // 32 samples) with a gated running mean, and turns it into a gain for the siren: 0 dB for
    // a track at -21.09 LUFS, louder tracks raise it and quieter ones lower it, by at most
    // 12 dB either way. When no meter can be made for the rate, the gain stays at unity.
    class LoudnessFollower
    {
    public:
        static constexpr int chunkSize = 32;

        // When set, followers prepared from then on measure with libebur128 instead of the
        // own meter: the reference that checks and benchmarks compare against.
        static std::atomic<bool> measureWithLibebur128;

        LoudnessFollower() = default;
        LoudnessFollower (const LoudnessFollower&) = delete;
        LoudnessFollower& operator= (const LoudnessFollower&) = delete;

        // Makes the meter for this rate (any earlier one is dropped); false when none can be
        // made (the follower then leaves the siren at unity gain). Allocates.
        bool prepare (double newSampleRate);
        // Forgets the running mean and returns to unity gain; the meter itself is kept.
        void reset() noexcept;

        // Measures (left + right) / 2 and writes the follow gain for every sample into gain.
        void process (const float* left, const float* right, float* gain, int n) noexcept;

        bool isMeasuring() const noexcept { return loudness.isReady() || reference.isReady(); }
        // The gain the follower is heading for, in dB.
        float targetGainDb() const noexcept;

    private:
        using Ramp = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Multiplicative>;

        void processChunks (const float* left, const float* right, float* gain, int chunks) noexcept;
        // The reading of a completed chunk, in three steps (0..2) taken in order; then
        // retarget hands the ramp its new target, if any.
        void measureChunk() noexcept;
        void measureStep (int step) noexcept;
        void retarget (Ramp& ramp) const noexcept
        {
            if (reading.moved)
                ramp.setTargetValue (reading.target);
        }

        MomentaryMeter loudness;
        Ebur128Meter reference;
        float chunk[chunkSize] {};
        double meanEnergy = 0.0;
        double weightSamples = 0.0;
        int chunkFill = 0;
        int framesSeen = 0;
        unsigned long windowMs = 0; // ms of track seen since the reset, counted up to 400
        Ramp followGain { 1.0f };
        struct
        {
            bool measuring = false, measured = false, moved = false;
            double lufs = 0.0;
            float target = 1.0f;
        } reading;
        double sampleRate = 48000.0;
    };
}
