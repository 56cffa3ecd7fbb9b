#include "engine/SirenEngine.h"

void SirenEngine::prepare (double newSampleRate, int newMaxBlock, int newChannels)
{
    sampleRate = newSampleRate;
    maxBlock = newMaxBlock;
    channels = newChannels;
}

void SirenEngine::reset() {}
void SirenEngine::releaseAll() { fireBlocked = true; }
void SirenEngine::process (juce::AudioBuffer<float>&, const SirenSettings&, const SirenNote*, int) {}
double SirenEngine::echoMs (const SirenSettings&) { return 500.0; }
double SirenEngine::cyclesPerSecond (const SirenSettings&) { return 1.0; }
double SirenEngine::tailSeconds (const SirenSettings&) { return 0.0; }
