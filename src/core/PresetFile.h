#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>

class SKLDProcessor;

// Preset files: the parameter tree of the host state, without MIDI mappings and compare
// state, plus attributes naming the product and the preset. These functions run on the
// message thread; they show nothing themselves, the editor shows their messages.
namespace SKLDPresetFile
{
    inline constexpr const char* extension = ".skelderpreset";
    inline constexpr juce::int64 maxFileSize = 1024 * 1024;

    struct Result
    {
        bool ok = false;
        juce::String message; // user-facing reason on failure, empty on success
        juce::File file;      // the file concerned (for saving, after the extension rule)
        bool exists = false;  // saving stopped because it would replace another existing file
    };

    // Documents / Kelvara / Skelder / Presets. defaultFolder does not create it;
    // ensureDefaultFolder does (a failure to create it is not reported).
    juce::File defaultFolder();
    juce::File ensureDefaultFolder();

    bool hasPresetExtension (const juce::File&);

    // Gives the file the preset extension: a short alphanumeric extension is replaced,
    // anything else gets the extension appended. The empty file stays empty.
    juce::File withExtension (const juce::File&);

    // The file name the save chooser offers for a preset name ("Category / Name").
    juce::String suggestedFileName (const juce::String& presetName);

    // True when saving to `chosen` would write another file than the one chosen (the
    // extension rule changed its name) and that file exists already: the editor asks the
    // user before it saves to withExtension (chosen). A chosen file that exists itself was
    // already confirmed by the chooser.
    bool wouldReplaceOtherFile (const juce::File& chosen);

    // Writes the processor's settings as a preset. When wouldReplaceOtherFile (file) holds,
    // nothing is written and the result carries `exists`; saving to result.file then replaces it.
    Result save (SKLDProcessor&, const juce::File& file);

    // Validates a preset file; on success hands the parsed document over through `parsed`.
    Result check (const juce::File&, std::unique_ptr<juce::XmlElement>* parsed);

    // Checks and applies a preset file.
    Result load (SKLDProcessor&, const juce::File&);

    // True when a PARAM value counts as a setting: trimmed, not empty and made only of
    // "0123456789.-+eE" ("1e999" counts, though it loads as the default).
    bool looksNumeric (const juce::String& text);

    // The number a PARAM value holds, read as a number from its start: none for texts with
    // other characters, without a leading number, or not finite.
    std::optional<double> numericValue (const juce::String& text);
}
