/*
 * Loads the built VST3 bundle through JUCE's hosting classes and compares names, texts, programs
 * and stored state with values written out in the tests, so renaming a parameter or retuning a
 * checked program means editing them too. The fixture finds the bundle and its single description
 * before each test, and the tests create their own instances from that description. After
 * selecting a program or setting a value, a test pumps the message loop before it reads the result
 * back.
 */
#include <gtest/gtest.h>

#include "PluginInfo.h"
#include "support/BuiltPlugin.h"
#include "support/TestHost.h"

#include <juce_audio_processors/juce_audio_processors.h>

// What a host sees of the built VST3 bundle, loaded through JUCE's own plug-in hosting:
// the parameters with their texts, the programs, and the state it stores.

namespace
{
    struct HostedPlugin : testing::Test
    {
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> types;

        void SetUp() override
        {
            const auto bundle = skld::test::builtVst3Bundle();
            // A skip here also keeps the test body from running, so load() is not reached with an
            // empty list.
            if (! bundle.exists())
                GTEST_SKIP() << "no VST3 bundle in this build (plug-in formats not built)";

            format.findAllTypesForFile (types, bundle.getFullPathName());
            // load() indexes types[0] without a check, so this has to be fatal: a failed assertion
            // in SetUp stops the body.
            ASSERT_EQ (types.size(), 1);
        }

        // On failure this records the host's error text and still returns null, so callers need
        // their own ASSERT_NE before using the instance.
        std::unique_ptr<juce::AudioPluginInstance> load()
        {
            juce::String error;
            auto instance = format.createInstanceFromDescription (*types[0], 48000.0, 512, error);
            EXPECT_NE (instance, nullptr) << error;
            return instance;
        }

        // The host's view of a parameter by its display name.
        static juce::AudioProcessorParameter* byName (juce::AudioPluginInstance& instance, const juce::String& name)
        {
            for (auto* p : instance.getParameters())
                if (p->getName (100) == name)
                    return p;
            return nullptr;
        }

        static juce::String textOf (juce::AudioPluginInstance& instance, const juce::String& name)
        {
            // The placeholder turns a missing parameter into a readable text mismatch instead of a
            // null dereference.
            auto* p = byName (instance, name);
            return p != nullptr ? p->getText (p->getValue(), 100) : juce::String ("<missing>");
        }

        static juce::MemoryBlock stateOf (juce::AudioPluginInstance& instance)
        {
            juce::MemoryBlock block;
            instance.getStateInformation (block);
            return block;
        }
    };
}

TEST_F (HostedPlugin, ShowsNameBusesAndTheFifteenParametersWithTheirTexts)
{
    auto instance = load();
    ASSERT_NE (instance, nullptr);
    EXPECT_EQ (instance->getName(), skld::info::productName);

    ASSERT_EQ (instance->getBusCount (true), 1);
    ASSERT_EQ (instance->getBusCount (false), 1);
    EXPECT_EQ (instance->getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (instance->getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (instance->getBus (true, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (instance->getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());

    // Names in layout order, with the text each shows at its default.
    const std::pair<const char*, const char*> expected[] = {
        { "Pitch", "700 Hz" }, { "Speed", "1/1" }, { "Rate", "2.00 Hz" }, { "Sync", "On" },
        { "Sweep", "12.0 st" }, { "Echo", "55 %" }, { "Spring", "25 %" }, { "Shape", "Wail" },
        { "Fire", "Off" }, { "Latch", "Off" }, { "Mix", "50 %" }, { "Input", "0.0 dB" },
        { "Output", "0.0 dB" }, { "Bypass", "Off" }, { "Echo Time", "3/8" },
    };

    const auto& params = instance->getParameters();
    // A lower bound, because the host's list may be longer than the fifteen checked; the loop
    // compares by index, so these must come first and in this order.
    ASSERT_GE (params.size(), 15);
    for (int i = 0; i < 15; ++i)
    {
        SCOPED_TRACE (expected[i].first);
        EXPECT_EQ (params[i]->getName (100), expected[i].first);
        EXPECT_EQ (params[i]->getText (params[i]->getValue(), 100), expected[i].second);
    }

    // The host's own text-to-value goes through the plug-in's parsing.
    auto* echo = byName (*instance, "Echo");
    // The text goes to a normalised value and back, so "40 %" must survive both conversions.
    ASSERT_NE (echo, nullptr);
    EXPECT_EQ (echo->getText (echo->getValueForText ("40 %"), 100), "40 %");
}

TEST_F (HostedPlugin, ListsAndSelectsTheTwelvePrograms)
{
    auto instance = load();
    ASSERT_NE (instance, nullptr);

    const char* names[] = {
        "Init", "Sound System / Test Tone 440", "Sound System / Warrior Charge", "Sound System / Hi-Lo Alarm",
        "Jungle / Junglist Rewind", "Build-Up / Runaway", "Circuit / Throb", "Circuit / Steady Tone",
        "Circuit / Whoop", "Attack / Harder Alarm", "Build-Up / Slow Rise", "DJ / Siren Button",
    };

    ASSERT_EQ (instance->getNumPrograms(), 12);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ (instance->getProgramName (i), names[i]);

    // Programs count from 0, so 6 is "Circuit / Throb" in the list above.
    instance->setCurrentProgram (6);
    skld::test::pumpMessages (100);
    EXPECT_EQ (instance->getCurrentProgram(), 6);

    // The host sees the program's values, and what it stores, loaded into a fresh
    // instance, shows them too.
    EXPECT_EQ (textOf (*instance, "Rate"), "40.0 Hz");
    // Sync defaults to On and Rate to 2.00 Hz, so Off and 40.0 Hz show that the program really
    // took effect.
    EXPECT_EQ (textOf (*instance, "Sync"), "Off");
    const auto saved = stateOf (*instance);
    auto fresh = load();
    ASSERT_NE (fresh, nullptr);
    fresh->setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (fresh->getCurrentProgram(), 6);
    EXPECT_EQ (textOf (*fresh, "Rate"), "40.0 Hz");
    EXPECT_EQ (textOf (*fresh, "Sync"), "Off");
    EXPECT_EQ (textOf (*fresh, "Sweep"), "3.0 st");
}

TEST_F (HostedPlugin, SaveLoadIntoAFreshInstanceSaveGivesIdenticalBytes)
{
    auto first = load();
    ASSERT_NE (first, nullptr);
    first->setCurrentProgram (10);
    // If Mix were missing, the change would be skipped and the "30 %" check at the end would fail
    // with "<missing>".
    if (auto* mix = byName (*first, "Mix"))
        mix->setValueNotifyingHost (0.3f);
    skld::test::pumpMessages (100);
    const auto saved = stateOf (*first);
    // Two empty blocks would compare equal, so an empty state has to fail before the comparison
    // below.
    ASSERT_GT (saved.getSize(), 0u);

    auto fresh = load();
    ASSERT_NE (fresh, nullptr);
    fresh->setStateInformation (saved.getData(), (int) saved.getSize());
    skld::test::pumpMessages (100);

    // Holds only while saving is deterministic: anything that varies between saves or instances,
    // such as a time or a random id, would break it.
    EXPECT_EQ (stateOf (*fresh), saved);
    EXPECT_EQ (fresh->getCurrentProgram(), 10);
    EXPECT_EQ (textOf (*fresh, "Mix"), "30 %");
    EXPECT_EQ (textOf (*fresh, "Sweep"), "24.0 st");
}
