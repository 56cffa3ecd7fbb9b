// Time to load a host state padded with many repeated COMPARE or MIDI_MAPPINGS children,
// by blob size (1, 2, 4 and 8 MB). A load must be linear in the blob's size: the time per
// megabyte ("s_per_MB") stays flat from row to row.

#include <benchmark/benchmark.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include "core/PluginProcessor.h"

namespace
{
    // A real saved state with `child` repeated until the blob holds about `megabytes` MB.
    juce::MemoryBlock paddedState (const char* child, int megabytes)
    {
        SKLDProcessor source;
        juce::MemoryBlock saved;
        source.getStateInformation (saved);
        const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());

        const auto one = juce::parseXML (juce::String (child));
        const auto copies = (size_t) megabytes * 1024 * 1024
                            / (size_t) one->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()).length();

        for (size_t i = 0; i < copies; ++i)
            xml->addChildElement (new juce::XmlElement (*one));

        juce::MemoryBlock blob;
        juce::AudioProcessor::copyXmlToBinary (*xml, blob);
        return blob;
    }

    void loadPadded (benchmark::State& state, const char* child)
    {
        const auto megabytes = (int) state.range (0);
        const auto blob = paddedState (child, megabytes);
        SKLDProcessor p;

        for (auto _ : state)
            p.setStateInformation (blob.getData(), (int) blob.getSize());

        state.counters["s_per_MB"] = benchmark::Counter ((double) state.iterations() * (double) megabytes,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }

    void BM_LoadStateManyCompare (benchmark::State& state) { loadPadded (state, "<COMPARE active=\"B\"/>"); }
    void BM_LoadStateManyMappings (benchmark::State& state) { loadPadded (state, "<MIDI_MAPPINGS><MAP cc=\"7\" ch=\"1\" param=\"echo\"/></MIDI_MAPPINGS>"); }
}

BENCHMARK (BM_LoadStateManyCompare)->Arg (1)->Arg (2)->Arg (4)->Arg (8)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (BM_LoadStateManyMappings)->Arg (1)->Arg (2)->Arg (4)->Arg (8)->Unit (benchmark::kMillisecond)->UseRealTime();
