#include <gtest/gtest.h>

#include "core/PluginProcessor.h"
#include "core/SafeXml.h"
#include "support/TestHost.h"

#include <atomic>
#include <thread>

// The host may save the state or change programs from its own thread while the message
// thread works on the same processor.

TEST (StateConcurrency, HostSavesWhileTheMappingsAreRewritten)
{
    SKLDProcessor p;
    std::atomic<bool> done { false };
    std::atomic<int> saves { 0 };
    std::vector<juce::MemoryBlock> saved;

    std::thread host ([&] {
        while (! done.load())
        {
            juce::MemoryBlock block;
            p.getStateInformation (block);
            saved.push_back (std::move (block));
            ++saves;
        }
    });

    // Rewrites go on until the host has saved a number of times, however the two threads
    // are scheduled.
    for (int i = 0; i < 300 || saves.load() < 50; ++i)
    {
        // What MIDI learn does on the message thread, under the processor's lock.
        const juce::ScopedLock sl (p.stateLock);
        p.apvts.state.removeChild (p.apvts.state.getChildWithName ("MIDI_MAPPINGS"), nullptr);
        juce::ValueTree mappings ("MIDI_MAPPINGS");
        mappings.appendChild (juce::ValueTree ("MAP", { { "cc", i % 128 }, { "ch", 1 }, { "param", "echo" } }), nullptr);
        p.apvts.state.appendChild (mappings, nullptr);
    }

    done = true;
    host.join();

    ASSERT_FALSE (saved.empty());
    for (const auto& block : saved)
    {
        const auto xml = skld::safexml::fromBinary (block.getData(), (int) block.getSize());
        ASSERT_NE (xml, nullptr);
        int mappings = 0;
        for (auto* child : xml->getChildWithTagNameIterator ("MIDI_MAPPINGS"))
            mappings += child->getNumChildElements() == 1 ? 1 : 100;
        EXPECT_LE (mappings, 1);
    }
}

TEST (StateConcurrency, ProgramsFromTheHostThreadWhileTheEditorReads)
{
    SKLDProcessor p;
    p.userPresetName = "Mine";
    std::atomic<bool> done { false };

    std::thread host ([&] {
        for (int i = 0; i < 200; ++i)
            p.setCurrentProgram (i % p.getNumPrograms());
        done = true;
    });

    // The editor's reads on the message thread meanwhile.
    while (! done.load())
    {
        (void) p.undo.capture();
        (void) p.readSettings();
        (void) p.getCurrentProgram();
    }

    host.join();
    skld::test::pumpMessages (50);
    EXPECT_EQ (p.getCurrentProgram(), 199 % 12);
    EXPECT_TRUE (p.userPresetName.isEmpty());
    EXPECT_TRUE (p.undo.stacks.undo.empty());
}
