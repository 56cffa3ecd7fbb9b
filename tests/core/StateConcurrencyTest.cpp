#include <gtest/gtest.h>

#include "core/PluginProcessor.h"
#include "core/SafeXml.h"
#include "MidiLearnTestSupport.h"
#include "UserEdit.h"
#include "support/TestHost.h"

#include <atomic>
#include <functional>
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

TEST (StateConcurrency, StateLoadedOnTheHostThreadWhileTheMessageThreadWorks)
{
    using Slot = SKLDProcessor::Slot;

    // A state with B live, a stored A and one mapping.
    SKLDProcessor source;
    source.selectCompareSlot (Slot::B);
    skld::test::edit (source, "echo", 0.8f);
    {
        const juce::ScopedLock sl (source.stateLock);
        juce::ValueTree mappings ("MIDI_MAPPINGS");
        mappings.appendChild (juce::ValueTree ("MAP", { { "cc", 9 }, { "ch", 3 }, { "param", "spring" } }), nullptr);
        source.apvts.state.appendChild (mappings, nullptr);
    }
    const auto blob = skld::test::saveState (source);

    SKLDProcessor p;
    std::atomic<bool> done { false };
    std::atomic<int> loads { 0 };
    int cc0 = 0, channel0 = 0;

    // Some hosts restore state on a worker thread.
    std::thread host ([&] {
        while (! done.load() || loads.load() < 20)
        {
            p.setStateInformation (blob.getData(), (int) blob.getSize());
            ++loads;
            std::this_thread::yield();
        }
    });

    // Meanwhile the message thread learns, edits, undoes, switches slots and runs what the
    // loads post.
    for (int i = 0; i < 200 || loads.load() < 20; ++i)
    {
        p.midiLearn.startLearn();
        p.midiLearn.processMidi (controllers ({ { 1, i % 100, 64 } }));
        MidiLearnManagerTestAccess::tick (p.midiLearn);
        p.midiLearn.completeLearn ("mix");
        skld::test::edit (p, "pitch", 300.0f + (float) i);
        p.undo.undo();
        p.selectCompareSlot (i % 2 == 0 ? Slot::A : Slot::B);
        (void) p.presetTag();
        juce::dispatchNextMessageOnSystemQueue (true);
        done = i >= 200;
    }

    done = true;
    host.join();

    // One more load from the host thread after a learn: it is whole when the call returns.
    skld::test::pumpMessages (50);
    p.midiLearn.startLearn();
    p.midiLearn.processMidi (controllers ({ { 1, 1, 64 } }));
    MidiLearnManagerTestAccess::tick (p.midiLearn);
    p.midiLearn.completeLearn ("mix");
    std::thread last ([&] { p.setStateInformation (blob.getData(), (int) blob.getSize()); });
    last.join();
    EXPECT_FALSE (p.midiLearn.getMappingFor ("mix", cc0, channel0));
    skld::test::pumpMessages (50);

    EXPECT_EQ (p.currentSlot, Slot::B);
    EXPECT_FLOAT_EQ (skld::test::getPlain (p, "echo"), 0.8f);
    int cc = 0, channel = 0;
    EXPECT_TRUE (p.midiLearn.getMappingFor ("spring", cc, channel));
    EXPECT_EQ (cc, 9);
    EXPECT_FALSE (p.midiLearn.getMappingFor ("mix", cc, channel));
    EXPECT_FALSE (p.undo.canUndo());
    EXPECT_FALSE (p.undo.canRedo());
}

namespace
{
    // What one part of a loaded state looks like: the source sets it up, `check` reads it
    // back from a processor, `checkSaved` from the state that processor saves.
    struct LoadedPart
    {
        const char* name;
        std::function<void (SKLDProcessor&)> setUp;
        std::function<void (SKLDProcessor&)> check;
        std::function<void (const juce::XmlElement&)> checkSaved;
    };

    void mapController (SKLDProcessor& p, int channel, int cc, const char* id)
    {
        p.midiLearn.startLearn();
        p.midiLearn.processMidi (controllers ({ { channel, cc, 64 } }));
        MidiLearnManagerTestAccess::tick (p.midiLearn);
        p.midiLearn.completeLearn (id);
    }

    const juce::XmlElement* childOf (const juce::XmlElement& xml, const char* tag)
    {
        return xml.getChildByName (tag);
    }
}

// A host that loads a state on its own thread and asks for it back at once, on that thread
// or another, gets back what it loaded: nothing of the load is left for the message thread.
TEST (StateConcurrency, AStateLoadedOnAHostThreadIsWholeWhenTheCallReturns)
{
    using Slot = SKLDProcessor::Slot;

    const LoadedPart parts[] = {
        { "compare slot B with the other slot's values",
          [] (SKLDProcessor& s) {
              skld::test::edit (s, "echo", 0.2f);
              s.selectCompareSlot (Slot::B);
              skld::test::edit (s, "echo", 0.9f);
          },
          [] (SKLDProcessor& p) {
              EXPECT_EQ (p.currentSlot, Slot::B);
              const auto other = p.getOtherSlot();
              ASSERT_FALSE (other.empty());
              EXPECT_NEAR (skld::test::findParameter (p, "echo")->convertFrom0to1 (other.values[SKLDParams::echo]), 0.2f, 1.0e-6f);
          },
          [] (const juce::XmlElement& xml) {
              const auto* compare = childOf (xml, "COMPARE");
              ASSERT_NE (compare, nullptr);
              EXPECT_EQ (compare->getStringAttribute ("active"), "B");
              EXPECT_NE (compare->getChildByName ("OTHER"), nullptr);
          } },
        { "MIDI mapping of CC 7 to echo",
          [] (SKLDProcessor& s) { mapController (s, 1, 7, "echo"); },
          [] (SKLDProcessor& p) {
              int cc = 0, channel = 0;
              EXPECT_TRUE (p.midiLearn.getMappingFor ("echo", cc, channel));
              EXPECT_EQ (cc, 7);

              // The very next block drives the parameter.
              skld::test::TestHost host (p);
              host.prepare (48000.0, 256);
              juce::AudioBuffer<float> audio (2, 256);
              audio.clear();
              host.run (audio, 256, { { 0, juce::MidiMessage::controllerEvent (1, 7, 127) } });
              MidiLearnManagerTestAccess::tick (p.midiLearn);
              EXPECT_FLOAT_EQ (skld::test::findParameter (p, "echo")->getValue(), 1.0f);
          },
          [] (const juce::XmlElement& xml) {
              const auto* mappings = childOf (xml, "MIDI_MAPPINGS");
              ASSERT_NE (mappings, nullptr);
              ASSERT_EQ (mappings->getNumChildElements(), 1);
              EXPECT_EQ (mappings->getChildElement (0)->getIntAttribute ("cc"), 7);
              EXPECT_EQ (mappings->getChildElement (0)->getStringAttribute ("param"), "echo");
          } },
        { "program and values",
          [] (SKLDProcessor& s) {
              s.setCurrentProgram (6);
              skld::test::edit (s, "mix", 0.8f);
          },
          [] (SKLDProcessor& p) {
              EXPECT_EQ (p.getCurrentProgram(), 6);
              EXPECT_FLOAT_EQ (skld::test::getPlain (p, "rate"), 40.0f);
              EXPECT_FLOAT_EQ (skld::test::getPlain (p, "mix"), 0.8f);
              int cc = 0, channel = 0;
              EXPECT_FALSE (p.midiLearn.getMappingFor ("spring", cc, channel)); // the state has none
              EXPECT_EQ (p.currentSlot, Slot::A);
              EXPECT_TRUE (p.getOtherSlot().empty());
          },
          [] (const juce::XmlElement& xml) {
              EXPECT_EQ (xml.getIntAttribute ("program"), 6);
              const auto* compare = childOf (xml, "COMPARE");
              ASSERT_NE (compare, nullptr);
              EXPECT_EQ (compare->getStringAttribute ("active"), "A");
              EXPECT_EQ (compare->getChildByName ("OTHER"), nullptr);
              for (auto* param : xml.getChildWithTagNameIterator ("PARAM"))
              {
                  if (param->getStringAttribute ("id") == "mix")
                  {
                      EXPECT_NEAR (param->getDoubleAttribute ("value"), 0.8, 1.0e-6);
                  }
              }
          } },
        { "no undo or redo",
          [] (SKLDProcessor&) {},
          [] (SKLDProcessor& p) {
              EXPECT_FALSE (p.undo.canUndo());
              EXPECT_FALSE (p.undo.canRedo());
              skld::test::edit (p, "pitch", 300.0f); // the first step after the load
              p.undo.undo();
              EXPECT_FALSE (p.undo.canUndo());
          },
          [] (const juce::XmlElement&) {} },
    };

    for (const auto& part : parts)
    {
        SCOPED_TRACE (part.name);
        SKLDProcessor source;
        part.setUp (source);
        const auto blob = skld::test::saveState (source);

        // The processor that loads has its own history, mapping and slot to lose.
        SKLDProcessor p;
        skld::test::edit (p, "echo", 0.5f);
        skld::test::edit (p, "echo", 0.6f);
        p.undo.undo();
        mapController (p, 2, 20, "spring");
        if (p.currentSlot == Slot::A)
            p.selectCompareSlot (Slot::B);

        juce::MemoryBlock savedOnHostThread;
        std::thread host ([&] {
            p.setStateInformation (blob.getData(), (int) blob.getSize());
            p.getStateInformation (savedOnHostThread);
        });
        host.join();

        // No message has run since the load.
        const auto savedOnHostXml = skld::safexml::fromBinary (savedOnHostThread.getData(), (int) savedOnHostThread.getSize());
        ASSERT_NE (savedOnHostXml, nullptr);
        part.checkSaved (*savedOnHostXml);
        const auto savedHere = skld::test::saveState (p);
        EXPECT_EQ (savedHere, savedOnHostThread);
        part.check (p);
    }
}
