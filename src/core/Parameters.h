#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include "core/Voicing.h"

// The fifteen automatable parameters, the texts the host shows for them, and the
// upper-case readouts the editor prints under its controls.
namespace SKLDParams
{
    inline constexpr int numParams = 15;

    // Parameter ids in layout order: also the order of the processor's raw values and of
    // the values in an undo snapshot.
    inline constexpr const char* ids[numParams] = {
        "pitch", "speed", "rate", "sync", "sweep", "echo", "spring", "shape",
        "fire", "latch", "mix", "input", "output", "bypass", "echoTime",
    };

    // Index of each id in `ids`.
    enum Index : int
    {
        pitch, speed, rate, sync, sweep, echo, spring, shape,
        fire, latch, mix, input, output, bypass, echoTime,
    };

    juce::AudioProcessorValueTreeState::ParameterLayout createLayout();

    // Host value texts and their inverses, as the parameters of the layout use them.
    juce::String pitchValueText (float hz);
    juce::String rateValueText (float hz);
    juce::String sweepValueText (float st);
    juce::String percentValueText (float v);
    juce::String decibelValueText (float db);
    // Each returns `fallback` when the text holds a non-finite number.
    float numberFromText (const juce::String& text, float fallback);
    float percentFromText (const juce::String& text, float fallback);

    // Readouts for the editor (upper case).
    juce::String divisionText (int index);
    juce::String hzText (double hz);
    juce::String noteName (double hz);
    juce::String rateText (double hz);
    juce::String secondsText (double seconds);
    juce::String sweepText (float st);
    juce::String percentText (float v);
    juce::String echoMeaning (float echo);
}
