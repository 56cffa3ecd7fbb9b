/*
 * Plays one second of a test signal through the processor for each scenario, in mono and in
 * stereo, and expects no violations and finite output. A case first sets its parameters, MIDI and
 * host block size. The signal then runs as two halves through the same processor and host, so a
 * change of transport or bypass made between them meets state left by the first half.
 */
#include <gtest/gtest.h>
#include "core/PluginProcessor.h"
#include "support/TestHost.h"

// The audio path allocates nothing and takes no lock, in every scenario: the test host
// arms the real-time guard around each processBlock and fails on any violation.

using namespace skld::test;

namespace
{
    enum class Scenario { idle, fireHeld, midiStorm, bypass, transportStop, longHostBlock };

    struct Case
    {
        Scenario scenario;
        int channels;
        const char* name;
    };

    // Events come out in ascending sample order: each step uses s and s + 1, now and then s + 2,
    // and the next step starts at s + 3. At s = 999 the note is 36 + 333 % 48 = 81, on channel 1 +
    // 999 % 16 = 8.
    std::vector<TimedMidi> storm (int samples)
    {
        std::vector<TimedMidi> midi;
        for (int s = 0; s < samples; s += 3)
        {
            const auto note = 36 + (s / 3) % 48;
            // The velocity runs from 1 to 127; it must not be 0, since MIDI reads a note-on with
            // velocity 0 as a note-off.
            midi.push_back ({ s, juce::MidiMessage::noteOn (1 + s % 16, note, (juce::uint8) (1 + s % 127)) });
            midi.push_back ({ s, juce::MidiMessage::controllerEvent (1, 1, s % 128) });
            midi.push_back ({ s + 1, juce::MidiMessage::noteOff (1 + s % 16, note) });
            if (s % 999 == 0)
                midi.push_back ({ s + 2, juce::MidiMessage::allNotesOff (1) });
        }
        return midi;
    }

    struct RealtimeTest : ::testing::TestWithParam<Case> {};
}

TEST_P (RealtimeTest, ProcessBlockNeitherAllocatesNorLocks)
{
    const auto c = GetParam();
    SKLDProcessor processor;
    TestHost host (processor);
    const auto prepared = 512;
    ASSERT_TRUE (host.prepare (48000.0, prepared, c.channels));
    host.playHead.playing = true;

    const auto seconds = 1;
    juce::AudioBuffer<float> audio (c.channels, 48000 * seconds);
    // The sine peaks at 0.25 for 6000 samples, then at 0.025 for the next 6000, so the level jumps
    // every eighth of a second.
    for (int ch = 0; ch < c.channels; ++ch)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample (ch, i, 0.25f * std::sin (0.05f * (float) i) * ((i / 6000) % 2 == 0 ? 1.0f : 0.1f));

    std::vector<TimedMidi> midi;
    auto hostBlock = prepared;
    switch (c.scenario)
    {
        case Scenario::idle: break;
        case Scenario::fireHeld: setPlain (processor, "fire", 1.0f); break;
        case Scenario::midiStorm: midi = storm (audio.getNumSamples()); hostBlock = 256; break;
        case Scenario::bypass:
            setPlain (processor, "fire", 1.0f);
            setPlain (processor, "bypass", 1.0f);
            break;
        case Scenario::transportStop: setPlain (processor, "fire", 1.0f); setPlain (processor, "latch", 1.0f); break;
        // 4096 is eight times the block size passed to prepare.
        case Scenario::longHostBlock: setPlain (processor, "fire", 1.0f); hostBlock = 4096; break;
    }

    const auto half = audio.getNumSamples() / 2;
    // Both halves refer to the memory of audio and copy nothing, so the output lands there for the
    // final check, and audio must not be resized while they are in use.
    juce::AudioBuffer<float> first (audio.getArrayOfWritePointers(), c.channels, 0, half);
    juce::AudioBuffer<float> second (audio.getArrayOfWritePointers(), c.channels, half, audio.getNumSamples() - half);
    std::vector<TimedMidi> secondMidi;
    for (const auto& m : midi)
        if (m.sample >= half)
            secondMidi.push_back ({ m.sample - half, m.message });

    host.run (first, hostBlock, midi);
    if (c.scenario == Scenario::transportStop)
        host.playHead.playing = false;
    // The first half ran bypassed with fire on; this makes the second half cover the way out of
    // bypass.
    if (c.scenario == Scenario::bypass)
        setPlain (processor, "bypass", 0.0f);
    host.run (second, hostBlock, secondMidi);

    EXPECT_EQ (host.violations, 0);
    for (int ch = 0; ch < c.channels; ++ch)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            ASSERT_TRUE (std::isfinite (audio.getSample (ch, i)));
}

INSTANTIATE_TEST_SUITE_P (
    Scenarios, RealtimeTest,
    ::testing::Values (Case { Scenario::idle, 1, "IdleMono" }, Case { Scenario::idle, 2, "IdleStereo" },
                       Case { Scenario::fireHeld, 1, "FireMono" }, Case { Scenario::fireHeld, 2, "FireStereo" },
                       Case { Scenario::midiStorm, 1, "MidiStormMono" }, Case { Scenario::midiStorm, 2, "MidiStormStereo" },
                       Case { Scenario::bypass, 1, "BypassMono" }, Case { Scenario::bypass, 2, "BypassStereo" },
                       Case { Scenario::transportStop, 1, "TransportStopMono" },
                       Case { Scenario::transportStop, 2, "TransportStopStereo" },
                       Case { Scenario::longHostBlock, 1, "LongHostBlockMono" },
                       Case { Scenario::longHostBlock, 2, "LongHostBlockStereo" }),
    [] (const ::testing::TestParamInfo<Case>& info) { return std::string (info.param.name); });
