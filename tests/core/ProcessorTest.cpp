/*
 * Tests the processor as a host drives it: fixed facts and bus layouts, tempo and transport, the
 * release of FIRE, the settings record built from raw parameter values, and the conversion of MIDI
 * to siren notes. The fixture owns a processor and a test host that feeds it silent blocks, with a
 * play head the tests change between blocks. A transport stop acts in two stages: the engine
 * reacts within the audio block, and the FIRE parameter follows later on the message thread, so
 * tests pump messages before reading it.
 */
#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include "core/PluginProcessor.h"
#include "support/TestHost.h"

using namespace skld::test;

namespace
{
    using Set = juce::AudioChannelSet;

    // Counts the change gestures of one parameter and how deeply they nest.
    struct GestureCounter : juce::AudioProcessorParameter::Listener
    {
        explicit GestureCounter (juce::AudioProcessorParameter* p) : param (p) { param->addListener (this); }
        ~GestureCounter() override { param->removeListener (this); }

        void parameterValueChanged (int, float) override {}
        void parameterGestureChanged (int, bool starting) override
        {
            if (starting)
            {
                ++begins;
                // A depth of 2 means a gesture began while another on the same parameter was still
                // open; the maximum keeps a trace of it after both have closed.
                maxDepth = std::max (maxDepth, ++depth);
            }
            else
            {
                ++ends;
                --depth;
            }
        }

        juce::AudioProcessorParameter* param;
        int begins = 0, ends = 0, depth = 0, maxDepth = 0;
    };

    struct ProcessorTest : ::testing::Test
    {
        SKLDProcessor processor;
        TestHost host { processor };
        juce::AudioBuffer<float> audio { 2, 512 };

        void SetUp() override { ASSERT_TRUE (host.prepare (48000.0, 512, 2)); }

        void block (int samples = 512, const std::vector<TimedMidi>& midi = {})
        {
            // The last flag keeps the memory when the size shrinks, and the clear makes the input
            // silent whatever the previous block left in the buffer.
            audio.setSize (audio.getNumChannels(), samples, false, false, true);
            audio.clear();
            host.run (audio, samples, midi);
        }

        // Writes the value that readSettings reads without going through the parameter, so no
        // range or conversion stops an out-of-range or NaN value. The id must exist, since the
        // pointer is not checked.
        void setRaw (const char* id, float v) { *processor.apvts.getRawParameterValue (id) = v; }
    };
}

TEST_F (ProcessorTest, HostFacingFacts)
{
    EXPECT_EQ (processor.getName(), "Skelder Dub Siren Effect");
    EXPECT_TRUE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getLatencySamples(), 0);
    ASSERT_NE (processor.getBypassParameter(), nullptr);
    EXPECT_EQ (processor.getBypassParameter(), processor.apvts.getParameter ("bypass"));
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.apvts.state.getType().toString(), "Skelder");

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    EXPECT_NE (editor, nullptr);
}

TEST_F (ProcessorTest, BusLayouts)
{
    struct Row { Set in; Set out; bool accepted; };
    // Only mono to mono and stereo to stereo are accepted; equal layouts on both sides aren't
    // enough, as the quadraphonic and 5.1 rows show.
    const Row rows[] = {
        { Set::mono(), Set::mono(), true },           { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), false },        { Set::stereo(), Set::mono(), false },
        { Set::disabled(), Set::stereo(), false },    { Set::disabled(), Set::mono(), false },
        { Set::stereo(), Set::disabled(), false },    { Set::quadraphonic(), Set::quadraphonic(), false },
        { Set::create5point1(), Set::create5point1(), false }, { Set::createLCR(), Set::createLCR(), false },
    };
    for (const auto& r : rows)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (r.in);
        layout.outputBuses.add (r.out);
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), r.accepted)
            << r.in.getDescription() << " -> " << r.out.getDescription();
    }
    // A layout with no input bus at all is a separate case from the disabled input in the rows,
    // and is refused as well.
    juce::AudioProcessor::BusesLayout noInputBus;
    noInputBus.outputBuses.add (Set::stereo());
    EXPECT_FALSE (processor.checkBusesLayoutSupported (noInputBus));
}

TEST_F (ProcessorTest, TransportTempo)
{
    struct Row { std::optional<double> hostBpm; bool position; bool attached; double expected; };
    // A host tempo is used only strictly between 1 and 1000: 1.01 and 999.9 pass, 1 and 1000 do
    // not. Anything else, a missing tempo, position or play head included, gives 120.
    const Row rows[] = {
        { 140.0, true, true, 140.0 },  { 999.9, true, true, 999.9 },  { 1000.0, true, true, 120.0 },
        { 1.0, true, true, 120.0 },    { 1.01, true, true, 1.01 },    { 0.0, true, true, 120.0 },
        { -90.0, true, true, 120.0 },  { std::nullopt, true, true, 120.0 },
        { std::numeric_limits<double>::quiet_NaN(), true, true, 120.0 },
        { std::numeric_limits<double>::infinity(), true, true, 120.0 },
        { 140.0, false, true, 120.0 }, { 140.0, true, false, 120.0 },
    };
    for (const auto& r : rows)
    {
        host.playHead.bpm = r.hostBpm;
        host.playHead.hasPosition = r.position;
        host.attachPlayHead (r.attached);
        // A play head may be asked for its position only while a block is processed, so the tempo
        // needs a block to arrive.
        block (64);
        EXPECT_DOUBLE_EQ (processor.readSettings().bpm, r.expected)
            << (r.hostBpm ? *r.hostBpm : -1.0) << " position " << r.position << " attached " << r.attached;
    }
}

TEST_F (ProcessorTest, FallbackTempoIsClampedAndUsedWithoutHostTempo)
{
    struct Row { double set; double expected; };
    // The fallback is held to 20 to 400, so 10 becomes 20 and 500 becomes 400. NaN has no nearer
    // limit and gives 120, not the 20 left by the row before it.
    const Row rows[] = { { 90.0, 90.0 }, { 10.0, 20.0 }, { 500.0, 400.0 }, { 20.0, 20.0 },
                         { std::numeric_limits<double>::quiet_NaN(), 120.0 } };
    host.playHead.bpm = std::nullopt;
    for (const auto& r : rows)
    {
        processor.setFallbackTransport (r.set);
        EXPECT_DOUBLE_EQ (processor.readSettings().bpm, r.expected) << r.set;
        block (32);
        EXPECT_DOUBLE_EQ (processor.readSettings().bpm, r.expected) << r.set;
    }
}

TEST_F (ProcessorTest, TransportStopReleasesAndSwitchesLatchedFireOffInOneGesture)
{
    auto* fire = processor.apvts.getParameter ("fire");
    setPlain (processor, "latch", 1.0f);
    setPlain (processor, "fire", 1.0f);
    host.playHead.playing = true;
    block();
    EXPECT_FALSE (processor.engine.fireBlocked);

    // Created after FIRE is set, so it counts only the gesture of the release.
    GestureCounter gestures (fire);
    host.playHead.playing = false;
    block();
    EXPECT_TRUE (processor.engine.fireBlocked); // releaseAll in the stop block
    // The parameter is switched off from a timer on the message thread and not in the audio block,
    // so messages have to run first.
    pumpMessages (120);
    EXPECT_EQ (fire->getValue(), 0.0f);
    EXPECT_EQ (gestures.begins, 1);
    EXPECT_EQ (gestures.ends, 1);

    // Starting playback clears the block at once: FIRE on sounds in the first block.
    setPlain (processor, "fire", 1.0f);
    host.playHead.playing = true;
    block();
    EXPECT_FALSE (processor.engine.fireBlocked);
    // A clear fireBlocked only permits sound; the open gate shows that FIRE does sound in this
    // first block.
    EXPECT_TRUE (processor.engine.gateOn.load());
}

TEST_F (ProcessorTest, TransportStopReleasesHeldNotesInThatBlock)
{
    host.playHead.playing = true;
    block (512, { { 0, juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100) } });
    EXPECT_TRUE (processor.engine.noteActive.load());
    host.playHead.playing = false;
    // No note-off is sent: the change from playing to stopped has to end the note by itself.
    block();
    EXPECT_FALSE (processor.engine.noteActive.load());
    EXPECT_FALSE (processor.engine.gateOn.load());
}

// No block has run, so the tempo is the 120 BPM fallback and one echo of 3/8 lasts 0.75 s. More
// echo gives a longer tail, from 3.03 s with none to 30 s at full.
TEST_F (ProcessorTest, TailLengthFollowsTheEchoSettings)
{
    setPlain (processor, "echo", 0.0f);
    EXPECT_NEAR (processor.getTailLengthSeconds(), 3.03, 1e-9);
    setPlain (processor, "echo", 0.55f);
    EXPECT_NEAR (processor.getTailLengthSeconds(), 20.99, 0.01); // 3/8 at 120 BPM
    setPlain (processor, "echo", 1.0f);
    EXPECT_NEAR (processor.getTailLengthSeconds(), 30.0, 1e-9);
}

TEST_F (ProcessorTest, TransportStopsWhenThePlayHeadVanishes)
{
    setPlain (processor, "fire", 1.0f);
    host.playHead.playing = true;
    block();
    // Losing the play head while playing counts as a stop. Latch is not touched in this test, so
    // the release must not depend on switching it on.
    host.attachPlayHead (false);
    block();
    EXPECT_TRUE (processor.engine.fireBlocked);
    pumpMessages (120);
    EXPECT_EQ (getPlain (processor, "fire"), 0.0f);
}

TEST_F (ProcessorTest, FirstBlockAfterPrepareIsNeverAStop)
{
    setPlain (processor, "fire", 1.0f);
    host.playHead.playing = true;
    block();
    // Preparing again has to forget that the transport was playing; otherwise the next block would
    // look like a change from playing to stopped and switch FIRE off.
    ASSERT_TRUE (host.prepare (48000.0, 512, 2));
    host.playHead.playing = false;
    block();
    pumpMessages (120);
    EXPECT_EQ (getPlain (processor, "fire"), 1.0f);
}

TEST_F (ProcessorTest, ResetAndReleaseResourcesSwitchFireOff)
{
    for (int round = 0; round < 2; ++round)
    {
        setPlain (processor, "fire", 1.0f);
        if (round == 0)
            processor.reset();
        else
            processor.releaseResources();
        pumpMessages (120);
        EXPECT_EQ (getPlain (processor, "fire"), 0.0f) << round;
    }
}

TEST_F (ProcessorTest, FireReleaseWaitsForAnOpenGestureToClose)
{
    auto* fire = processor.apvts.getParameter ("fire");
    GestureCounter gestures (fire);
    fire->beginChangeGesture(); // the FIRE key is held down
    fire->setValueNotifyingHost (1.0f);
    // The reset asks for the release while the test holds its own gesture open. Releasing now
    // would begin a second gesture inside the first and give a depth of 2.
    processor.reset();

    pumpMessages (150); // several timer ticks: none may nest a gesture
    EXPECT_EQ (gestures.maxDepth, 1);
    EXPECT_EQ (gestures.begins, 1);
    EXPECT_EQ (fire->getValue(), 1.0f);

    fire->endChangeGesture();
    pumpMessages (120); // the next tick after the gesture closed does the release
    EXPECT_EQ (fire->getValue(), 0.0f);
    // The first begin is the test's own, the second belongs to the release.
    EXPECT_EQ (gestures.begins, 2);
    EXPECT_EQ (gestures.maxDepth, 1);
}

TEST_F (ProcessorTest, SettingsRecordFromRawValues)
{
    struct Row { const char* id; float raw; int SirenSettings::* field; int expected; };
    // Choices round to the nearest index, with halves going to the even one, and are held to the
    // range: 2.5 gives 2, 3.5 gives 4, and 15.6 gives 15 and not 16. A raw value of 1e10 doesn't
    // fit an int, so it has to be limited before it is converted.
    const Row rows[] = {
        { "speed", 15.4f, &SirenSettings::division, 15 },   { "speed", 15.6f, &SirenSettings::division, 15 },
        { "speed", 2.5f, &SirenSettings::division, 2 },     { "speed", 3.5f, &SirenSettings::division, 4 },
        { "speed", -7.0f, &SirenSettings::division, 0 },    { "speed", 1.0e10f, &SirenSettings::division, 15 },
        { "echoTime", -0.4f, &SirenSettings::echoTime, 0 }, { "echoTime", 4.5f, &SirenSettings::echoTime, 4 },
        { "echoTime", 9.0f, &SirenSettings::echoTime, 5 },  { "echoTime", -1.0e10f, &SirenSettings::echoTime, 0 },
        { "shape", 1.6f, &SirenSettings::shape, 2 },        { "shape", 1.4f, &SirenSettings::shape, 1 },
        { "shape", 0.5f, &SirenSettings::shape, 0 },        { "shape", 0.51f, &SirenSettings::shape, 1 },
        { "shape", 2.5f, &SirenSettings::shape, 2 },        { "shape", -3.0f, &SirenSettings::shape, 0 },
    };
    for (const auto& r : rows)
    {
        setRaw (r.id, r.raw);
        EXPECT_EQ (processor.readSettings().*r.field, r.expected) << r.id << " " << r.raw;
    }
}

TEST_F (ProcessorTest, SettingsRecordPlainFieldsAndFlags)
{
    setPlain (processor, "pitch", 440.0f);
    setPlain (processor, "rate", 7.5f);
    setPlain (processor, "sweep", 5.0f);
    setPlain (processor, "echo", 0.3f);
    setPlain (processor, "spring", 0.6f);
    setPlain (processor, "mix", 0.9f);
    setPlain (processor, "input", -6.0f);
    setPlain (processor, "output", 3.0f);
    setPlain (processor, "sync", 0.0f);
    setPlain (processor, "fire", 1.0f);
    setPlain (processor, "latch", 1.0f);
    setPlain (processor, "bypass", 1.0f);
    const auto s = processor.readSettings();
    // Float rounding grows with the value, so pitch in hertz gets a wider tolerance than the
    // fields between 0 and 1.
    EXPECT_NEAR (s.pitchHz, 440.0f, 0.01f);
    EXPECT_NEAR (s.rateHz, 7.5f, 0.001f);
    EXPECT_NEAR (s.sweepSt, 5.0f, 1e-5f);
    EXPECT_NEAR (s.echo, 0.3f, 1e-6f);
    EXPECT_NEAR (s.spring, 0.6f, 1e-6f);
    EXPECT_NEAR (s.mix, 0.9f, 1e-6f);
    EXPECT_NEAR (s.inputDb, -6.0f, 1e-5f);
    EXPECT_NEAR (s.outputDb, 3.0f, 1e-5f);
    EXPECT_FALSE (s.sync);
    EXPECT_TRUE (s.fire);
    EXPECT_TRUE (s.latch);
    EXPECT_TRUE (s.bypass);
}

TEST_F (ProcessorTest, NonFiniteRawValuesGiveTheFieldDefaults)
{
    // A default-constructed record supplies expected values, so those checks follow a change of
    // the defaults. Infinity is treated like NaN: it gives the default and not the nearer limit,
    // unlike a large finite value such as 1e10.
    const SirenSettings defaults;
    for (float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                       -std::numeric_limits<float>::infinity() })
    {
        for (const auto* id : SKLDParams::ids)
            setRaw (id, bad);
        const auto s = processor.readSettings();
        EXPECT_EQ (s.pitchHz, defaults.pitchHz);
        EXPECT_EQ (s.rateHz, defaults.rateHz);
        EXPECT_EQ (s.sweepSt, defaults.sweepSt);
        EXPECT_EQ (s.echo, defaults.echo);
        EXPECT_EQ (s.spring, defaults.spring);
        EXPECT_EQ (s.mix, defaults.mix);
        EXPECT_EQ (s.inputDb, 0.0f);
        EXPECT_EQ (s.outputDb, 0.0f);
        EXPECT_EQ (s.division, defaults.division);
        EXPECT_EQ (s.echoTime, defaults.echoTime);
        EXPECT_EQ (s.shape, defaults.shape);
        EXPECT_EQ (s.sync, true);
        EXPECT_EQ (s.fire, false);
        EXPECT_EQ (s.latch, false);
        EXPECT_EQ (s.bypass, false);
        block (64); // the audio block takes the same record
    }
}

TEST_F (ProcessorTest, ResetToDefaultsIsOneUndoStep)
{
    setPlain (processor, "echo", 0.9f);
    setPlain (processor, "bypass", 1.0f);
    setPlain (processor, "latch", 1.0f);
    processor.userPresetName = "Mine";
    processor.resetToDefaults();
    EXPECT_NEAR (getPlain (processor, "echo"), 0.55f, 1e-6f);
    EXPECT_EQ (getPlain (processor, "bypass"), 1.0f); // presets never touch bypass, fire, latch
    EXPECT_EQ (getPlain (processor, "latch"), 1.0f);
    EXPECT_TRUE (processor.userPresetName.isEmpty());
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.undo.suppress, 0);
    // The setPlain calls above add no undo step, which leaves the single entry of the reset.
    EXPECT_EQ (processor.undo.stacks.undo.size(), 1u);
}

namespace
{
    // The cast selects the overload that takes a velocity from 0 to 127; a plain int would be
    // ambiguous with the float one.
    juce::MidiMessage noteOn (int ch, int n, int v) { return juce::MidiMessage::noteOn (ch, n, (juce::uint8) v); }

    struct NoteRow
    {
        std::vector<std::pair<int, juce::MidiMessage>> midi;
        int blockLength;
        // The fields in order are offset, type, note and velocity. Type 0 is a note on, 1 a note
        // off and 2 all notes off.
        std::vector<SirenNote> expected;
    };

    bool same (const SirenNote& a, const SirenNote& b)
    {
        return a.offset == b.offset && a.type == b.type && a.note == b.note && a.velocity == b.velocity;
    }
}

TEST (ProcessorNotes, MidiConversion)
{
    // A note on with velocity 0 counts as a note off, and note offs carry velocity 100 whatever
    // was sent. The all-off messages fill note and velocity with 69 and 100. Offsets are held
    // inside the block: 600 in a block of 512 becomes 511, and a block of length 0 gives 0, not
    // -1. The channel is not kept.
    const NoteRow rows[] = {
        { { { 10, noteOn (1, 60, 90) } }, 512, { { 10, 0, 60, 90 } } },
        { { { 10, noteOn (5, 60, 0) } }, 512, { { 10, 1, 60, 100 } } },
        { { { 3, juce::MidiMessage::noteOff (16, 61, (juce::uint8) 40) } }, 512, { { 3, 1, 61, 100 } } },
        { { { 7, juce::MidiMessage::allSoundOff (3) } }, 512, { { 7, 2, 69, 100 } } },
        { { { 7, juce::MidiMessage::allNotesOff (16) } }, 512, { { 7, 2, 69, 100 } } },
        { { { 600, noteOn (1, 62, 127) } }, 512, { { 511, 0, 62, 127 } } },
        { { { 5, noteOn (1, 62, 1) } }, 1, { { 0, 0, 62, 1 } } },
        { { { 5, noteOn (1, 62, 1) } }, 0, { { 0, 0, 62, 1 } } },
        { { { 0, juce::MidiMessage::controllerEvent (1, 7, 100) }, { 1, juce::MidiMessage::pitchWheel (1, 300) },
            { 2, juce::MidiMessage::programChange (1, 4) }, { 3, juce::MidiMessage::channelPressureChange (1, 9) },
            { 4, juce::MidiMessage::aftertouchChange (1, 60, 9) }, { 5, noteOn (2, 64, 64) } },
          512, { { 5, 0, 64, 64 } } },
    };
    for (size_t r = 0; r < std::size (rows); ++r)
    {
        juce::MidiBuffer midi;
        for (const auto& [pos, msg] : rows[r].midi)
            midi.addEvent (msg, pos);
        std::array<SirenNote, SKLDProcessor::maxNotes> events;
        const auto count = SKLDProcessor::readNotes (midi, rows[r].blockLength, events);
        // Fatal on a mismatch, because the loop below indexes the expected list by count. Entries
        // of events beyond count hold nothing to compare.
        ASSERT_EQ (count, (int) rows[r].expected.size()) << "row " << r;
        for (int i = 0; i < count; ++i)
            EXPECT_TRUE (same (events[(size_t) i], rows[r].expected[(size_t) i]))
                << "row " << r << " event " << i << ": " << events[(size_t) i].offset << " " << events[(size_t) i].type
                << " " << events[(size_t) i].note << " " << events[(size_t) i].velocity;
    }
}

TEST (ProcessorNotes, AtMost256EventsInBufferOrderAndOtherMessagesTakeNoSlot)
{
    juce::MidiBuffer midi;
    for (int i = 0; i < 300; ++i)
    {
        // With three messages a round, counting the controllers and sysex too would fill the 256
        // slots during round 86, and the notes after that would be lost.
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 74, i % 128), i);
        midi.addEvent (noteOn (1 + i % 16, i % 128, 1 + i % 127), i);
        const juce::uint8 sysex[16] = {};
        midi.addEvent (juce::MidiMessage::createSysExMessage (sysex, 16), i);
    }
    std::array<SirenNote, SKLDProcessor::maxNotes> events;
    ASSERT_EQ (SKLDProcessor::readNotes (midi, 512, events), 256);
    // The first 256 notes stay and the last 44 are dropped. For i = 255 the expected event has
    // offset 255, note 127 and velocity 2.
    for (int i = 0; i < 256; ++i)
        EXPECT_TRUE (same (events[(size_t) i], { i, 0, i % 128, 1 + i % 127 })) << i;
}
