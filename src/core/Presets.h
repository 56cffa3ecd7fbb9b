#pragma once

#include <utility>
#include <vector>
#include <juce_audio_processors/juce_audio_processors.h>

// The factory presets, which are also the host's programs.
namespace SKLDPresets
{
    struct Preset
    {
        const char* name; // "Category / Name" or a plain name
        std::vector<std::pair<const char*, float>> values; // sparse plain values; others default
    };

    const std::vector<Preset>& all();

    // Sets every parameter except bypass, fire and latch to the preset (defaults for the
    // parameters it doesn't list), each changed one inside its own gesture.
    void apply (const Preset& preset, juce::AudioProcessorValueTreeState& tree);
}
