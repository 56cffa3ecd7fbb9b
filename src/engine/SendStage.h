#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

namespace skld
{
    // Drives the echo send. Stand-in until the hosted drive effect is wired in: without the
    // effect the send passes undriven, which is what this version does.
    class SendDrive
    {
    public:
        SendDrive (const juce::String& scope, const juce::String& path);

        void prepare (double newSampleRate);
        void reset();
        void set (float drive, float outDiv) noexcept;
        void snap() noexcept;
        void process (float* left, float* right, int n) noexcept; // in place

    private:
        juce::SmoothedValue<float> driveAmount { 0.0f }, driveOutLevel { 0.0f };
        float sentDrive = -1.0f, sentOut = -1.0f;
        double sampleRate = 48000.0;
    };

    // The spring reverb returned through a high-pass at a smoothed level and added to the wet
    // pair. Stand-in until the hosted reverb is wired in: without the reverb the spring adds
    // nothing, which is what this version does.
    class SpringReturn
    {
    public:
        SpringReturn (const juce::String& scope, const juce::String& path);

        void prepare (double newSampleRate, int maxBlock, float type, float size, float gating, float highPassHz);
        void reset();
        void process (float* left, float* right, int n) noexcept; // adds the return

        // The return level; the engine sets and snaps its target directly.
        juce::SmoothedValue<float> returnLevel { 0.0f };

    private:
        juce::dsp::StateVariableTPTFilter<float> returnHighPass;
        juce::AudioBuffer<float> scratch;
        float reverbType = 0.25f, reverbSize = 0.5f, reverbGating = 0.25f;
        double sampleRate = 48000.0;
    };
}
