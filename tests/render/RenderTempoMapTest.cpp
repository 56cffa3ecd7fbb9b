/*
 * Checks skld::render::convertTicksToSeconds against the framework's own conversion and against
 * times worked out by hand. fileOf turns a list of events into MIDI bytes and reads them back, so
 * both conversions start from a file as parsed rather than as built. The first test converts two
 * equal files, one each way, and compares the timestamps event by event; the second checks two
 * notes around a tempo change.
 */
#include <gtest/gtest.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include "render/TempoMap.h"

// The offline host's tempo-map conversion gives the framework's seconds, to the bit, on
// ordinary files: read back from their bytes as the host reads them.

namespace
{
    struct Event
    {
        int track;
        double tick;
        juce::MidiMessage message;
    };

    // Each event's track must be below `tracks`, since it indexes the sequences directly. Events
    // may come in any order: addEvent places them by tick, and those with equal ticks keep the
    // order they were added in.
    juce::MidiFile fileOf (short timeFormat, const std::vector<Event>& events, int tracks)
    {
        juce::MidiFile built;
        // For SMPTE formats, which are negative, 96 only fills the field until the header bytes
        // are overwritten below.
        built.setTicksPerQuarterNote (timeFormat > 0 ? timeFormat : 96);
        std::vector<juce::MidiMessageSequence> sequences ((size_t) tracks);
        for (const auto& e : events)
            sequences[(size_t) e.track].addEvent (e.message, e.tick);
        for (auto& s : sequences)
        {
            s.updateMatchedPairs();
            built.addTrack (s);
        }
        juce::MemoryOutputStream out;
        EXPECT_TRUE (built.writeTo (out));
        auto bytes = out.getMemoryBlock();
        // The header's division field (bytes 12 and 13) carries the time format as it is;
        // set here because the framework's SMPTE setter shifts a negative number.
        EXPECT_GT (bytes.getSize(), 14u);
        auto* header = static_cast<juce::uint8*> (bytes.getData());
        // High byte first, as MIDI files store numbers: 480 is 0x01e0 and gives 01 e0; 0xe728
        // gives e7 (-25 as a signed byte) and 28 (40).
        header[12] = (juce::uint8) ((juce::uint16) timeFormat >> 8);
        header[13] = (juce::uint8) ((juce::uint16) timeFormat & 0xff);
        juce::MemoryInputStream in (bytes, false);
        juce::MidiFile read;
        EXPECT_TRUE (read.readFrom (in));
        return read;
    }

    // The event holds whole microseconds per quarter note, so 60 BPM is 1000000 exactly and 133
    // BPM is rounded to 451128.
    juce::MidiMessage tempo (double bpm) { return juce::MidiMessage::tempoMetaEvent (juce::roundToInt (60.0e6 / bpm)); }
    juce::MidiMessage note (int n) { return juce::MidiMessage::noteOn (1, n, (juce::uint8) 100); }
    juce::MidiMessage off (int n) { return juce::MidiMessage::noteOff (1, n); }
    juce::MidiMessage meter (int num, int den) { return juce::MidiMessage::timeSignatureMetaEvent (num, den); }
}

TEST (RenderTempoMap, GivesTheFrameworksSecondsOnOrdinaryFiles)
{
    // The fixed seed gives the same events on every run, so a failure can be repeated.
    juce::Random random (27);
    std::vector<Event> manyChanges;
    for (int i = 0; i < 400; ++i)
    {
        const auto tick = (double) random.nextInt (20000);
        // Tracks 0 to 2 fit the three tracks of the case that uses this list; tempi run from 40 to
        // 239 BPM.
        manyChanges.push_back ({ random.nextInt (3), tick, random.nextBool() ? tempo (40 + random.nextInt (200)) : note (40 + random.nextInt (40)) });
        if (i % 17 == 0)
            manyChanges.push_back ({ 0, tick, meter (3 + random.nextInt (4), 4) });
    }

    struct Case
    {
        const char* name;
        short timeFormat;
        int tracks;
        std::vector<Event> events;
    };
    // In the SMPTE cases ticks are fixed fractions of a second: 25 x 40 is 1000 a second, so tick
    // 1234 falls at 1.234 s, and the 200 BPM event in the 30-frame case changes nothing.
    const Case cases[] = {
        { "no tempo: 120 BPM", 480, 1, { { 0, 0, note (60) }, { 0, 480, off (60) }, { 0, 1000, note (62) } } },
        { "one tempo at the start", 96, 1, { { 0, 0, tempo (90) }, { 0, 0, note (60) }, { 0, 96, off (60) }, { 0, 333, note (64) } } },
        { "tempo changes in the conductor track", 480, 2,
          { { 0, 0, tempo (100) }, { 0, 960, tempo (140) }, { 0, 1920, tempo (70) }, { 1, 0, note (60) }, { 1, 959, off (60) },
            { 1, 960, note (62) }, { 1, 2500, off (62) } } },
        { "tempo changes in every track", 240, 3,
          { { 0, 100, tempo (80) }, { 1, 300, tempo (160) }, { 2, 200, tempo (120) }, { 2, 50, note (60) }, { 1, 400, note (61) },
            { 0, 250, note (62) } } },
        { "two tempi at one time: the later one holds", 480, 2,
          { { 0, 480, tempo (60) }, { 1, 480, tempo (180) }, { 0, 480, note (60) }, { 1, 1000, note (61) } } },
        { "time signatures between tempo changes", 480, 1,
          { { 0, 0, meter (3, 4) }, { 0, 100, tempo (133) }, { 0, 700, meter (7, 8) }, { 0, 701, note (60) }, { 0, 2000, tempo (99) },
            { 0, 3000, note (61) } } },
        { "SMPTE time: 25 frames of 40 ticks", (short) 0xe728, 1, { { 0, 0, note (60) }, { 0, 1234, note (61) } } },
        { "SMPTE time: 30 frames of 80 ticks", (short) 0xe250, 1, { { 0, 10, tempo (200) }, { 0, 5000, note (61) } } },
        { "hundreds of random changes", 960, 3, manyChanges },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Built twice because both conversions overwrite the timestamps in place.
        auto ours = fileOf (c.timeFormat, c.events, c.tracks);
        auto theirs = fileOf (c.timeFormat, c.events, c.tracks);
        skld::render::convertTicksToSeconds (ours);
        theirs.convertTimestampTicksToSeconds();

        ASSERT_EQ (ours.getNumTracks(), theirs.getNumTracks());
        int compared = 0;
        for (int t = 0; t < ours.getNumTracks(); ++t)
        {
            const auto& a = *ours.getTrack (t);
            const auto& b = *theirs.getTrack (t);
            // Must hold before the loop, which uses one count to index both tracks.
            ASSERT_EQ (a.getNumEvents(), b.getNumEvents());
            for (int i = 0; i < a.getNumEvents(); ++i, ++compared)
                ASSERT_EQ (a.getEventPointer (i)->message.getTimeStamp(), b.getEventPointer (i)->message.getTimeStamp())
                    << "track " << t << " event " << i;
        }
        // Without this, files that came back empty would pass.
        EXPECT_GT (compared, 0);
        // Shows that the patched header was read as intended and that the conversion leaves the
        // format alone.
        EXPECT_EQ (ours.getTimeFormat(), c.timeFormat);
    }
}

// A tempo change sets the pace from its own tick on: at 60 BPM and 480 ticks a quarter, a
// tick is 1/480 s; the default before any change is 120 BPM.
TEST (RenderTempoMap, SecondsFollowTheTempo)
{
    // The first 960 ticks are two quarters at the default 0.5 s each, so the note there falls at
    // 1.0 s; the next 480 ticks are one quarter at 60 BPM, which gives 2.0 s.
    auto file = fileOf (480, { { 0, 960, tempo (60) }, { 0, 960, note (60) }, { 0, 1440, note (61) } }, 1);
    skld::render::convertTicksToSeconds (file);
    const auto& track = *file.getTrack (0);
    std::vector<double> notes;
    for (const auto* e : track)
        if (e->message.isNoteOn())
            notes.push_back (e->message.getTimeStamp());
    ASSERT_EQ (notes.size(), 2u);
    EXPECT_DOUBLE_EQ (notes[0], 1.0);
    EXPECT_DOUBLE_EQ (notes[1], 2.0);
}
