#include "kit/KnobPainter.h"

#include <benchmark/benchmark.h>

// A knob repaint blits its cached layers and strokes the arc and pointer; a rebuild
// renders every static layer again. The gap between the two is what the cache buys.
namespace
{
    void paintKnob (benchmark::State& state, bool rebuildEachTime)
    {
        const float scale = (float) state.range (0) / 10.0f;
        teskkit::KnobPainter painter (teskkit::pearl, teskkit::large, juce::Colour (0xffff3d4a));
        juce::Image target (juce::Image::ARGB, (int) (200 * scale), (int) (200 * scale), true);
        float p = 0;
        for (auto _ : state)
        {
            if (rebuildEachTime)
                painter.cachedScale = 0;
            juce::Graphics g (target);
            g.addTransform (juce::AffineTransform::scale (scale));
            painter.draw (g, { 100, 100 }, 150, p, {});
            p = p > 1 ? 0 : p + 0.01f;
        }
        benchmark::DoNotOptimize (target.getPixelAt (100, 100));
    }

    void KnobRepaintCached (benchmark::State& state) { paintKnob (state, false); }
    void KnobRepaintRebuilt (benchmark::State& state) { paintKnob (state, true); }
}

BENCHMARK (KnobRepaintCached)->Arg (10)->Arg (20);
BENCHMARK (KnobRepaintRebuilt)->Arg (10)->Arg (20);
