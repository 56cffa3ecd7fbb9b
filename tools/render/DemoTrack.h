#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace skld::render
{
    // The embedded default input: a generated rhythmic test track (kick, snare, hats and a
    // bass line) of `bars` bars of 4/4 at `bpm`, stereo, deterministic.
    juce::AudioBuffer<float> makeDemoTrack (double sampleRate, double bpm, int bars);

    inline constexpr int demoBars = 6;        // 12 s at 120 BPM
    inline constexpr int demoFireFromBar = 1; // FIRE held over bars 2 to 4
    inline constexpr int demoFireBars = 3;
}
