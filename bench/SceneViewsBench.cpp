#include "editor/MotionViews.h"
#include "kit/LookPalette.h"

#include <benchmark/benchmark.h>

// An animation frame of the siren and logo views is one blit of a cached image; a frame
// drawn for the first time at a scale composes the scene, the lit layer and the beams.
// The gap between the two is what the caches buy at 30 frames per second.
namespace
{
    template <typename View>
    void paintView (benchmark::State& state, View& view, bool dropCachesEachTime, int (*step) (View&, int))
    {
        const float scale = (float) state.range (0) / 10.0f;
        juce::Image target (juce::Image::RGB, (int) ((float) view.getWidth() * scale), (int) ((float) view.getHeight() * scale), true);
        int frame = 0;
        for (auto _ : state)
        {
            if (dropCachesEachTime)
                view.cachedScale = -1.0f;
            step (view, frame++);
            juce::Graphics g (target);
            g.addTransform (juce::AffineTransform::scale (scale));
            view.paint (g);
        }
        benchmark::DoNotOptimize (target.getPixelAt (1, 1));
    }

    int beamStep (motion::SubjectView& v, int frame) { return v.beamFrame = frame % motion::beamFrameCount; }
    int glowStep (motion::LogoView& v, int frame) { return v.glowStep = frame % 9; }

    void subject (benchmark::State& state, bool rebuild)
    {
        SceneArt art;
        motion::SubjectView view (art);
        view.setBounds (290, 150, 380, 282);
        paintView<motion::SubjectView> (state, view, rebuild, beamStep);
    }

    void logo (benchmark::State& state, bool rebuild)
    {
        SceneArt art;
        const tesk::Fonts fonts;
        motion::LogoView view (art, fonts, "Dub siren effect");
        view.setBounds (280, 44, 400, 104);
        paintView<motion::LogoView> (state, view, rebuild, glowStep);
    }

    void SubjectFrameCached (benchmark::State& state) { subject (state, false); }
    void SubjectFrameComposed (benchmark::State& state) { subject (state, true); }
    void LogoFrameCached (benchmark::State& state) { logo (state, false); }
    void LogoFrameRebuilt (benchmark::State& state) { logo (state, true); }

    // The scene behind the panel at an odd scale, once its copy exists.
    void SceneDrawAtOddScale (benchmark::State& state)
    {
        SceneArt art;
        const float scale = (float) state.range (0) / 10.0f;
        juce::Image target (juce::Image::RGB, (int) (960 * scale), (int) (600 * scale), true);
        for (auto _ : state)
        {
            juce::Graphics g (target);
            g.addTransform (juce::AffineTransform::scale (scale));
            art.draw (g, {});
        }
        benchmark::DoNotOptimize (target.getPixelAt (1, 1));
    }
}

BENCHMARK (SubjectFrameCached)->Arg (10)->Arg (20)->Unit (benchmark::kMicrosecond);
BENCHMARK (SubjectFrameComposed)->Arg (10)->Arg (20)->Unit (benchmark::kMicrosecond);
BENCHMARK (LogoFrameCached)->Arg (10)->Arg (20)->Unit (benchmark::kMicrosecond);
BENCHMARK (LogoFrameRebuilt)->Arg (10)->Arg (20)->Unit (benchmark::kMicrosecond);
BENCHMARK (SceneDrawAtOddScale)->Arg (10)->Arg (15)->Unit (benchmark::kMicrosecond);
