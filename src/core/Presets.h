#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <utility>
#include <vector>

// The twelve factory presets: the host's programs, the factory part of the preset menu and
// the target of "Reset to default".
namespace SKLDPresets
{
    struct Preset
    {
        const char* name; // "Category / Name", or a plain name without a category
        std::vector<std::pair<const char*, float>> values; // sparse: (parameter id, plain value)
    };

    // The table, built once; the index is the host program number.
    const std::vector<Preset>& all();

    // The text before the first " / " of the name; empty when there is none.
    juce::String categoryOf (const Preset& preset);

    // Preset indices in menu order: presets without category first, then each category in
    // order of first appearance.
    const std::vector<int>& menuOrder();

    // Sets every parameter except bypass, FIRE and latch to the preset's value or its
    // default, each in its own gesture; parameters already at the target are not touched.
    void apply (const Preset& preset, juce::AudioProcessorValueTreeState& tree);
}

namespace skld::voicing
{
    // Index of the division whose label equals `label` exactly; 2 ("1/1") for any other text.
    int divisionIndex (const char* label);
}
