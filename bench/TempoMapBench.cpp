// Turning a MIDI file's ticks into seconds when its tempo map is large: the offline host's
// one-pass conversion against the framework's, which walks the whole map for each event.
// Files of N tempo events in one track (each a change of tempo, as a file exported with a
// tempo curve has), read back from their bytes as the host reads them.

#include <benchmark/benchmark.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include "render/TempoMap.h"

namespace
{
    juce::MemoryBlock tempoMapFile (int events)
    {
        juce::MidiMessageSequence track;
        for (int i = 0; i < events; ++i)
            track.addEvent (juce::MidiMessage::tempoMetaEvent (400000 + (i * 7919) % 200000), (double) i * 12.0);
        track.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0.0);
        juce::MidiFile file;
        file.setTicksPerQuarterNote (480);
        file.addTrack (track);
        juce::MemoryOutputStream out;
        file.writeTo (out);
        return out.getMemoryBlock();
    }

    template <bool framework>
    void convert (benchmark::State& state)
    {
        const auto bytes = tempoMapFile ((int) state.range (0));
        for (auto _ : state)
        {
            state.PauseTiming();
            juce::MemoryInputStream in (bytes, false);
            juce::MidiFile file;
            file.readFrom (in);
            state.ResumeTiming();
            if constexpr (framework)
                file.convertTimestampTicksToSeconds();
            else
                skld::render::convertTicksToSeconds (file);
            benchmark::DoNotOptimize (file.getTrack (0)->getEndTime());
        }
        state.counters["file_kB"] = (double) bytes.getSize() / 1000.0;
    }
}

BENCHMARK (convert<false>)->Name ("TempoMap/ours")->Arg (5000)->Arg (50000)->Unit (benchmark::kMillisecond);
// The framework's time grows with the square of the events: 50,000 takes seconds a run.
BENCHMARK (convert<true>)->Name ("TempoMap/framework")->Arg (5000)->Arg (50000)->Iterations (1)->Unit (benchmark::kMillisecond);
