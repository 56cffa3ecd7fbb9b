#include "kit/KitDraw.h"

#include <benchmark/benchmark.h>

// A caption with N line breaks: the time per break should stay flat as N grows.
namespace
{
    void CaptionWithLineBreaks (benchmark::State& state)
    {
        const teskkit::KitFonts fonts;
        const auto text = juce::String::repeatedString ("ON\n", (int) state.range (0));
        juce::Image target (juce::Image::ARGB, 120, 60, true);
        for (auto _ : state)
        {
            juce::Graphics g (target);
            teskkit::Draw::text (g, fonts, text, { 0, 0, 120, 60 }, juce::Colours::white, 12);
        }
        state.SetItemsProcessed (state.iterations() * state.range (0));
        benchmark::DoNotOptimize (target.getPixelAt (60, 30));
    }
}

BENCHMARK (CaptionWithLineBreaks)->Arg (1000)->Arg (10000)->Arg (100000)->Unit (benchmark::kMillisecond);
