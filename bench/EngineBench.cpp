#include <benchmark/benchmark.h>

#include <optional>
#include <vector>
#include <juce_audio_basics/juce_audio_basics.h>
#include "engine/LoudnessFollower.h"
#include "engine/SirenEngine.h"

// CPU time of the siren engine per second of audio: 48 kHz stereo in host blocks of 512, with
// the engine asleep over a track and with FIRE held, and the loudness follower on its own.
namespace
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    constexpr int second = 48000;

    // The fixed seed gives every benchmark the same noise, within 0.2 of zero and different in the
    // two channels.
    juce::AudioBuffer<float> track()
    {
        juce::AudioBuffer<float> t (2, second);
        juce::Random random (42);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < second; ++i)
                t.setSample (ch, i, 0.2f * (random.nextFloat() * 2.0f - 1.0f));
        return t;
    }

    void renderSeconds (benchmark::State& state, bool fire)
    {
        SirenEngine engine;
        engine.prepare (rate, block, 2);
        SirenSettings settings;
        settings.fire = fire;
        const auto source = track();
        juce::AudioBuffer<float> io (2, block);

        for (auto _ : state)
        {
            // 48000 is not a multiple of 512: 93 full blocks are followed by one of 384 frames.
            for (int start = 0; start < second; start += block)
            {
                const int n = std::min (block, second - start);
                for (int ch = 0; ch < 2; ++ch)
                    io.copyFrom (ch, 0, source, ch, start, n);
                // The view refers to the samples of io without copying them and is only n long, so
                // the short last block does not include leftovers of the previous one. The source
                // itself stays unchanged for the next iteration.
                juce::AudioBuffer<float> view (io.getArrayOfWritePointers(), 2, n);
                engine.process (view, settings, nullptr, 0);
            }
            benchmark::DoNotOptimize (io.getReadPointer (0)[0]);
        }
        // A result of 4200 microseconds therefore means 0.42 percent of one core.
        state.SetLabel ("one iteration = one second of audio");
    }

    void EngineIdle (benchmark::State& state) { renderSeconds (state, false); }
    void EngineFireHeld (benchmark::State& state) { renderSeconds (state, true); }

    // The follower over a second in host blocks of `length`, with the thread's flush-to-zero
    // off (as a plain caller has it) or on (as hosts and the processor run it).
    void followSeconds (benchmark::State& state, int length, bool flushToZero)
    {
        skld::LoudnessFollower follower;
        follower.prepare (rate);
        const auto source = track();
        std::vector<float> gain ((size_t) length);
        auto oneSecond = [&] {
            std::optional<juce::ScopedNoDenormals> ftz;
            if (flushToZero)
                ftz.emplace();
            for (int start = 0; start < second; start += length)
                follower.process (source.getReadPointer (0, start), source.getReadPointer (1, start), gain.data(),
                                  std::min (length, second - start));
        };
        // Warmed up over the first second, so that the momentary window is full.
        oneSecond();
        for (auto _ : state)
        {
            oneSecond();
            benchmark::DoNotOptimize (gain[0]);
        }
        state.SetLabel ("one iteration = one second of audio");
    }

    void LoudnessFollowerAlone (benchmark::State& state) { followSeconds (state, block, false); }

    void LoudnessFollowerFlushingToZero (benchmark::State& state) { followSeconds (state, (int) state.range (0), true); }
}

BENCHMARK (EngineIdle)->Unit (benchmark::kMicrosecond);
BENCHMARK (EngineFireHeld)->Unit (benchmark::kMicrosecond);
BENCHMARK (LoudnessFollowerAlone)->Unit (benchmark::kMicrosecond);
BENCHMARK (LoudnessFollowerFlushingToZero)->ArgName ("block")->Arg (64)->Arg (512)->Unit (benchmark::kMicrosecond);
