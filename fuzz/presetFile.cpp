// Fuzzes the preset file check and load: any bytes under the preset extension must give a
// result with a message or a load, never a crash, a hang or a non-finite parameter; and the
// preset saved after any load passes the check itself.
#include "WorkFolder.h"

#include "core/PluginProcessor.h"
#include "core/PresetFile.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace
{
struct Fixture
{
    juce::ScopedJuceInitialiser_GUI juce;
    SKLDProcessor processor;
    juce::File file = fuzzwork::folder().getChildFile ("input.skelderpreset");
    juce::File saved = fuzzwork::folder().getChildFile ("saved.skelderpreset");
};

Fixture& fixture()
{
    static auto* f = new Fixture(); // lives for the whole run
    return *f;
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzzwork::removeFoldersAtExit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& f = fixture();

    f.file.deleteFile();

    // replaceWithData deletes the file for no data: an empty file is made instead.
    if (size > 0 ? f.file.replaceWithData (data, size) : f.file.create().wasOk())
    {
        std::unique_ptr<juce::XmlElement> parsed;
        const auto checked = SKLDPresetFile::check (f.file, &parsed);

        if (checked.ok != (parsed != nullptr) || checked.ok == checked.message.isNotEmpty())
            std::abort();

        const auto loaded = SKLDPresetFile::load (f.processor, f.file);

        if (loaded.ok != checked.ok)
            std::abort();

        for (auto* p : f.processor.getParameters())
            if (! std::isfinite (p->getValue()) || p->getValue() < 0.0f || p->getValue() > 1.0f)
                std::abort();

        if (loaded.ok)
        {
            const auto preset = f.processor.userPresetXml();

            if (preset == nullptr || ! f.saved.replaceWithText (preset->toString()) || ! SKLDPresetFile::check (f.saved, nullptr).ok)
                std::abort();
        }
    }

    return 0;
}
