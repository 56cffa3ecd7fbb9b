#pragma once

#include <atomic>
#include <juce_audio_basics/juce_audio_basics.h>
#include "engine/SirenTypes.h"

// Placeholder: the public face of the siren engine. Passes the host signal through
// untouched until the real engine lands.
class SirenEngine
{
public:
    SirenEngine() = default;

    std::atomic<float> inPeak[2] { { 0.0f }, { 0.0f } };
    std::atomic<float> outPeak[2] { { 0.0f }, { 0.0f } };
    std::atomic<float> wetPeak { 0.0f };
    std::atomic<bool> gateOn { false };
    std::atomic<bool> noteActive { false };
    std::atomic<float> pitchHz { 700.0f };

    bool fireBlocked = false;

    void prepare (double newSampleRate, int newMaxBlock, int newChannels);
    void reset();
    void releaseAll();
    void process (juce::AudioBuffer<float>& buffer, const SirenSettings&, const SirenNote* notes, int count);

    static double echoMs (const SirenSettings&);
    static double cyclesPerSecond (const SirenSettings&);
    static double tailSeconds (const SirenSettings&);

private:
    double sampleRate = 48000.0;
    int channels = 2;
    int maxBlock = 512;
};
