#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <array>

// The editor's remembered window scale: one per-user settings file holding "windowScale",
// the scale the user last chose (width / 960), shared by every editor of every instance.
namespace windowsize
{
    inline constexpr float minScale = 0.75f;
    inline constexpr float maxScale = 2.0f;

    // Settings files larger than this are not read: the file comes from outside and the
    // framework's XML reader recurses.
    inline constexpr juce::int64 maxFileSize = 64 * 1024;

    // The scales the "Window size" menu offers, in menu order.
    inline constexpr std::array<float, 5> scales { 0.75f, 1.0f, 1.25f, 1.5f, 2.0f };

    inline const juce::String scaleKey { "windowScale" };

    juce::PropertiesFile::Options options (const juce::String& productId);

    // Where the settings live. On Linux the desktop's config folder
    // ($XDG_CONFIG_HOME, default ~/.config) / Kelvara / <productId>.settings; elsewhere
    // the framework's per-user place for these options.
    juce::File settingsFile (const juce::String& productId);

    // The remembered scale, clamped to minScale..maxScale; 1 when there is no file, the
    // file is too large, unsafe or malformed, or the value is not finite. Writes nothing.
    float load (const juce::String& productId);

    // Stores the scale (clamped) with four decimals and writes the file at once. A failed
    // write is ignored.
    void save (const juce::String& productId, float scale);
}
