#include <gtest/gtest.h>

#include "support/BuiltPlugin.h"
#include "support/RealtimeGuard.h"
#include "support/TestHost.h"

#include <juce_audio_processors/juce_audio_processors.h>

// The audio path of the built plug-in binaries, format wrapper included, allocates nothing
// and takes no lock. The bundles are loaded through the framework's hosting and each
// process call runs with the real-time guard armed on what the loaded binary does: it
// calls the guard's operator new/delete and lock functions, which this executable exports
// (RealtimeGuardTest shows a planted allocation inside a loaded binary caught). The test's
// own host is left out of the count: the framework's VST3 host locks its event list when
// the plug-in reads it, and sizes its channel list in the first call.
//
// One lock is known and allowed: a block that carries a parameter change from the host
// has the framework notify that parameter's listeners under its listener lock (JUCE
// 7.0.5's AudioProcessorParameter). Such blocks must not allocate, and every block
// without a change must be free of both.

using skld::test::BuiltFormat;

namespace
{
    enum class Scenario { idle, fireAndNotes, automation, tempoAndTransport, shortBlocks, bypassed };

    struct Case
    {
        BuiltFormat format;
        Scenario scenario;
        const char* name;
    };

    void PrintTo (const Case& c, std::ostream* out) { *out << c.name; }

    constexpr double sampleRate = 48000.0;
    constexpr int prepared = 512;

    juce::AudioProcessorParameter* byName (juce::AudioPluginInstance& instance, const juce::String& name)
    {
        for (auto* p : instance.getParameters())
            if (p->getName (100) == name)
                return p;
        return nullptr;
    }

    void setHostValue (juce::AudioPluginInstance& instance, const juce::String& name, float normalised)
    {
        auto* p = byName (instance, name);
        ASSERT_NE (p, nullptr) << name;
        p->beginChangeGesture();
        p->setValueNotifyingHost (normalised);
        p->endChangeGesture();
    }

    struct HostedRealtime : testing::TestWithParam<Case>
    {
        skld::test::BuiltPluginType type;
        std::unique_ptr<juce::AudioPluginInstance> instance;
        skld::test::PlayHead playHead;
        long violations = 0;

        void SetUp() override
        {
            type = skld::test::findBuiltPlugin (GetParam().format);
            if (! type.bundleBuilt)
                GTEST_SKIP() << "no bundle of this format in this build (plug-in formats not built)";
            ASSERT_NE (type.description, nullptr);

            juce::String error;
            instance = type.format->createInstanceFromDescription (*type.description, sampleRate, prepared, error);
            ASSERT_NE (instance, nullptr) << error;
            instance->setPlayHead (&playHead);
            instance->setPlayConfigDetails (2, 2, sampleRate, prepared);
            instance->prepareToPlay (sampleRate, prepared);
        }

        void TearDown() override
        {
            if (instance != nullptr)
            {
                instance->releaseResources();
                instance->setPlayHead (nullptr);
            }
        }

        // One process call with the guard armed; a violation fails the test with its name.
        // `changed`: the block carries a host parameter change, whose listener lock is
        // allowed.
        void process (juce::AudioBuffer<float>& block, juce::MidiBuffer& midi, bool bypassed, bool changed)
        {
            skld::test::RealtimeGuard::Counts seen;
            {
                skld::test::RealtimeGuard::Scope guard (skld::test::RealtimeGuard::Watch::loadedBinaries);
                if (bypassed)
                    instance->processBlockBypassed (block, midi);
                else
                    instance->processBlock (block, midi);
                guard.disarm();
                seen = guard.violations();
            }
            const auto counted = seen.allocations + (changed ? 0 : seen.locks);
            if (counted > 0)
            {
                violations += counted;
                ADD_FAILURE() << "process of " << block.getNumSamples() << " samples" << (changed ? " with a parameter change" : "")
                              << ": " << seen.allocations << " allocation(s), " << seen.locks << " lock(s); first: " << seen.first;
            }
        }
    };
}

TEST_P (HostedRealtime, ProcessNeitherAllocatesNorLocks)
{
    const auto c = GetParam();
    juce::AudioBuffer<float> block (2, prepared);
    juce::MidiBuffer midi;
    midi.ensureSize (4096);
    playHead.playing = true;

    if (c.scenario == Scenario::fireAndNotes || c.scenario == Scenario::bypassed)
        setHostValue (*instance, "Fire", 1.0f);
    const auto bypassed = c.scenario == Scenario::bypassed;

    // The first block delivers the settings above (and the host's bypass), then come
    // about two seconds of blocks.
    const auto blocks = 200;
    for (int b = 0; b <= blocks; ++b)
    {
        auto length = prepared;
        if (c.scenario == Scenario::shortBlocks)
            length = 1 + (b * 37) % prepared;
        block.setSize (2, length, false, false, true);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < length; ++i)
                block.setSample (ch, i, 0.25f * std::sin (0.05f * (float) (b * prepared + i)));

        midi.clear();
        if (c.scenario == Scenario::fireAndNotes)
        {
            midi.addEvent (juce::MidiMessage::noteOn (1 + b % 16, 48 + b % 24, (juce::uint8) 100), 0);
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, b % 128), length / 2);
            midi.addEvent (juce::MidiMessage::noteOff (1 + b % 16, 48 + b % 24), length - 1);
        }

        // Host automation lands between blocks and reaches the plug-in in the next one.
        const auto changes = c.scenario == Scenario::automation && b % 8 == 1;
        if (changes)
        {
            setHostValue (*instance, "Pitch", (float) (b % 10) / 10.0f);
            setHostValue (*instance, "Mix", (float) (b % 7) / 7.0f);
            setHostValue (*instance, "Fire", b % 16 < 8 ? 1.0f : 0.0f);
            setHostValue (*instance, "Bypass", b % 32 < 16 ? 0.0f : 1.0f);
        }
        if (c.scenario == Scenario::tempoAndTransport)
        {
            playHead.bpm = 60.0 + (b % 5) * 35.0;
            playHead.playing = b % 50 < 25;
            playHead.hasPosition = b % 30 != 0;
        }

        process (block, midi, bypassed, changes || b == 0);
        if (violations > 0)
            break; // one report is enough
    }
    EXPECT_EQ (violations, 0);
}

INSTANTIATE_TEST_SUITE_P (
    Bundles, HostedRealtime,
    testing::Values (Case { BuiltFormat::vst3, Scenario::idle, "Vst3Idle" },
                     Case { BuiltFormat::vst3, Scenario::fireAndNotes, "Vst3FireAndNotes" },
                     Case { BuiltFormat::vst3, Scenario::automation, "Vst3Automation" },
                     Case { BuiltFormat::vst3, Scenario::tempoAndTransport, "Vst3TempoAndTransport" },
                     Case { BuiltFormat::vst3, Scenario::shortBlocks, "Vst3ShortBlocks" },
                     Case { BuiltFormat::vst3, Scenario::bypassed, "Vst3Bypassed" },
                     Case { BuiltFormat::lv2, Scenario::idle, "Lv2Idle" },
                     Case { BuiltFormat::lv2, Scenario::fireAndNotes, "Lv2FireAndNotes" },
                     Case { BuiltFormat::lv2, Scenario::automation, "Lv2Automation" },
                     Case { BuiltFormat::lv2, Scenario::tempoAndTransport, "Lv2TempoAndTransport" },
                     Case { BuiltFormat::lv2, Scenario::shortBlocks, "Lv2ShortBlocks" },
                     Case { BuiltFormat::lv2, Scenario::bypassed, "Lv2Bypassed" }),
    [] (const auto& info) { return std::string (info.param.name); });
