/*
 * Drives one processor from three threads at once, then checks that the surviving mappings are
 * unique. The two background threads loop until a shared flag is set, while the test's own thread
 * makes 300 rounds of mapping changes at staggered intervals, so the operations meet in varying
 * combinations. The mapping list is read only after both threads have been joined.
 */
#include "MidiLearnTestSupport.h"
#include "core/PluginProcessor.h"
#include "support/TestHost.h"

#include <gtest/gtest.h>

#include <thread>

// Run under ThreadSanitizer: the audio thread floods controllers while the message thread
// learns, removes, clears and restores mappings and a host thread saves the state.
TEST (MidiLearnConcurrency, ControllersMappingsAndStateSavingTogether)
{
    SKLDProcessor processor;
    processor.setRateAndBufferSizeDetails (48000.0, 256);
    processor.prepareToPlay (48000.0, 256);
    auto& learn = processor.midiLearn;

    std::atomic<bool> stop { false };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        for (int round = 0; ! stop.load(); ++round)
        {
            buffer.clear();
            midi.clear();
            // Channels 1 to 3 and controllers 20 to 27 give 24 pairs, all covered by 64 events;
            // the last lands on sample 252, inside the 256-sample block.
            for (int i = 0; i < 64; ++i)
                midi.addEvent (juce::MidiMessage::controllerEvent (1 + (i % 3), 20 + (i % 8), (round + i) % 128), i * 4);
            processor.processBlock (buffer, midi);
        }
    });

    std::thread host ([&]
    {
        while (! stop.load())
        {
            juce::MemoryBlock state;
            processor.getStateInformation (state);
        }
    });

    const char* ids[] = { "echo", "spring", "mix", "pitch", "sweep" };
    juce::MemoryBlock saved;
    for (int round = 0; round < 300; ++round)
    {
        learn.startLearn();
        // The limit of 1000 ticks keeps a round from hanging if no controller is heard in time.
        for (int spin = 0; spin < 1000 && learn.uiState.load() != MidiLearnManager::State::heard; ++spin)
            MidiLearnManagerTestAccess::tick (learn);
        learn.completeLearn (ids[round % 5]);
        MidiLearnManagerTestAccess::tick (learn);

        // The offset of 2 picks a different parameter from the one just learned: round 3 learns
        // "pitch" and removes "echo".
        if (round % 7 == 3)
            learn.removeMapping (ids[(round + 2) % 5]);
        if (round % 11 == 5)
            learn.clearAllMappings();
        if (round % 13 == 0)
            processor.getStateInformation (saved);
        // Round 0 saves first, so round 6 already has a state to load.
        if (round % 13 == 6 && saved.getSize() > 0)
            processor.setStateInformation (saved.getData(), (int) saved.getSize());
        if (round % 17 == 9)
            learn.restoreFromState();
    }

    stop = true;
    audio.join();
    host.join();

    // Every mapping left is one of a kind per controller and per parameter.
    const auto& mappings = learn.getMappings();
    // Compares each pair once; the same controller number on two channels counts as two
    // controllers.
    for (size_t i = 0; i < mappings.size(); ++i)
        for (size_t j = i + 1; j < mappings.size(); ++j)
        {
            EXPECT_NE (mappings[i].paramId, mappings[j].paramId);
            EXPECT_FALSE (mappings[i].cc == mappings[j].cc && mappings[i].channel == mappings[j].channel);
        }
}
