#include <gtest/gtest.h>

#include "core/PluginProcessor.h"
#include "core/SafeXml.h"
#include "support/TestHost.h"

// The fuzz seeds hold states and preset files the plug-in writes, and inputs that once
// broke it. What the plug-in writes must read exactly as the framework's own parser reads
// it, and a saved state must load and save again to the same bytes.

namespace
{
    juce::File corpus (const char* target)
    {
        return juce::File (SKELDER_TEST_DATA_DIR).getParentDirectory().getParentDirectory().getChildFile ("fuzz/corpus").getChildFile (target);
    }

    juce::Array<juce::File> seeds (const char* target)
    {
        auto files = corpus (target).findChildFiles (juce::File::findFiles, false);
        files.sort();
        return files;
    }
}

TEST (OutsideInputCorpus, PresetFilesReadAsTheFrameworkReadsThem)
{
    int compared = 0;

    for (const auto& file : seeds ("presetFile"))
    {
        SCOPED_TRACE (file.getFileName());
        const auto text = file.loadFileAsString();

        // Inputs found by fuzzing and review are not the plug-in's own (and some would
        // never let the framework's parser finish).
        if (file.getFileName().startsWith ("found-"))
            continue;

        const auto ours = skld::safexml::parse (text);
        const auto framework = juce::XmlDocument::parse (text);

        if (framework == nullptr)
            continue;

        ASSERT_NE (ours, nullptr);
        EXPECT_EQ (ours->toString(), framework->toString());
        ++compared;
    }

    EXPECT_GE (compared, 12);
}

TEST (OutsideInputCorpus, SavedStatesLoadAndSaveToTheSameBytes)
{
    int saved = 0;

    for (const auto& file : seeds ("setState"))
    {
        SCOPED_TRACE (file.getFileName());
        juce::MemoryBlock blob;
        ASSERT_TRUE (file.loadFileAsData (blob));

        if (file.getFileName().startsWith ("found-"))
            continue;

        SKLDProcessor p;
        p.setStateInformation (blob.getData(), (int) blob.getSize());
        EXPECT_EQ (skld::test::saveState (p), blob);
        ++saved;
    }

    EXPECT_GE (saved, 6);
}
