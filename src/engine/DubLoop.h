#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

namespace skld
{
    // What the engine hands the echo loop each sub-block.
    struct LoopSettings
    {
        double delayL = 24000.0;  // samples
        double delayR = 24000.0;  // samples
        float hpHz = 200.0f;
        float lpHz = 5000.0f;
        float density = 0.325f;
        float densityOutDiv = 1.3606f;
        float flutter = 0.35f;
        float flutterSpeed = 0.5f;
        bool pingPong = false;
    };

    // The tape echo: a two-channel delay line whose fed-back signal passes, on every pass, the
    // in-loop chain (high-pass, low-pass, limiter and a hard clip at +-1).
    //
    // Stand-in until the hosted flutter and saturation effects are wired in: this version runs
    // as the loop does when the registry knows neither effect (delay, filters and limiter only).
    class DubLoop
    {
    public:
        DubLoop (const juce::String& scope, const juce::String& pathPrefix);

        void prepare (double newSampleRate, int maxBlock, double maxSeconds);
        void reset();
        void set (const LoopSettings&) noexcept;
        void snap() noexcept;

        // Inputs and outputs are separate buffers; the outputs receive the echo.
        void process (const float* inL, const float* inR, const float* feedback,
                      float* outL, float* outR, int n) noexcept;

    private:
        void runChain (float* left, float* right, int n) noexcept;
        double flutterDelay (float flutter) const noexcept;

        juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Lagrange3rd> delayLine;
        juce::dsp::StateVariableTPTFilter<float> highPass, lowPass;
        juce::dsp::Compressor<float> loopLimiter;
        juce::SmoothedValue<double> delayL, delayR;
        juce::SmoothedValue<float, juce::ValueSmoothingTypes::Multiplicative> hpHz { 1.0f }, lpHz { 1.0f };
        juce::SmoothedValue<float> density, densityOutDiv, flutter;
        float flutterSpeed = 0.5f;
        bool pingPong = false;
        juce::AudioBuffer<float> scratch { 2, 128 };
        double sampleRate = 48000.0;
        double maxDelaySamples = 192000.0;
        float sentDensity = -1.0f, sentDensityOut = -1.0f, sentFlutter = -1.0f;
    };
}
