#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace skld::render
{
    // Turns every event time of a MIDI file from ticks into seconds, as
    // juce::MidiFile::convertTimestampTicksToSeconds does, to the same seconds. The
    // framework walks the whole tempo map again for each event; this walks it once and
    // looks each event up, so a file of many tempo changes takes n log n, not n squared.
    void convertTicksToSeconds (juce::MidiFile& file);
}
