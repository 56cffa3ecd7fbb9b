#pragma once

#include <memory>
#include <juce_audio_basics/juce_audio_basics.h>
#include "engine/LagrangeDelay.h"
#include "engine/PeakCompressor.h"
#include "engine/SendStage.h"
#include "engine/TptStateVariable.h"

// The tape echo: a two-channel delay line whose fed-back signal passes, on every pass, tape
// flutter, density saturation, a high-pass, a low-pass and a limiter.

namespace skld
{
    // What the engine hands the loop each sub-block.
    struct LoopSettings
    {
        double delayL = 0.0, delayR = 0.0; // samples
        float hpHz = 200.0f, lpHz = 5000.0f;
        float density = 0.325f;            // 0..1
        float densityOutDiv = 1.3606f;     // at least 0.1
        float flutter = 0.35f;             // 0..1
        float flutterSpeed = 0.5f;         // 0..1
        bool pingPong = false;             // feed each channel's echo into the other one
    };

    class DubLoop
    {
    public:
        DubLoop (const juce::String& scope, const juce::String& pathPrefix);
        ~DubLoop();

        void prepare (double sampleRate, int maxBlock, double maxSeconds);
        void reset();
        void set (const LoopSettings&);
        void snap();

        // Reads the echo into outL/outR and feeds echo × feedback + input back into the line.
        // Inputs and outputs are separate buffers.
        void process (const float* inL, const float* inR, const float* feedback, float* outL, float* outR, int n);

        // The delay, in samples, the tape flutter adds on average for a flutter amount.
        double flutterDelay (float flutter) const noexcept;

    private:
        void readEchoes (float* left, float* right, int n) noexcept;
        void runChain (float* left, float* right, int n);

        template <typename Type, typename Kind = juce::ValueSmoothingTypes::Linear>
        using Smoothed = juce::SmoothedValue<Type, Kind>;

        static constexpr int chunkLimit = 128;

        std::unique_ptr<kelvara::hosted::Effect> flutterFx, densityFx;
        LagrangeDelay delayLine;
        TptStateVariable<SvfResponse::highPass> highPass;
        TptStateVariable<SvfResponse::lowPass> lowPass;
        PeakCompressor loopLimiter;
        Smoothed<double> delayL, delayR;
        Smoothed<float, juce::ValueSmoothingTypes::Multiplicative> hpHz { 1.0f }, lpHz { 1.0f };
        Smoothed<float> density, densityOutDiv, flutter;
        float flutterSpeed = 0.5f;
        bool pingPong = false;
        juce::AudioBuffer<float> scratch;
        double sampleRate = 48000.0;
        double maxDelaySamples = 8.0;
        // Values last sent to the effects: flutter and speed, density and output level.
        detail::SentPair sentFlutter { 0, 1 }, sentDensity { 0, 2 };
    };
}
