// Cost per stereo frame of the six-type reverb at the spring return's settings, on both
// paths and at three rates, beside juce::Reverb on the same input as a yardstick.

#include "effects/AllpassReverbLines.h"
#include "effects/Registry.h"

#include <benchmark/benchmark.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <vector>

namespace
{
using namespace kelvara::hosted;
using fx_AllpassReverb::Lines;
using fx_AllpassReverb::Pair;

constexpr int blockSize = 512;

// A second of decaying noise bursts, the same for every contender.
template <typename Sample>
std::vector<Sample> testSignal (int rate, unsigned seed)
{
    std::vector<Sample> v ((size_t) rate);
    std::uint32_t s = seed;
    for (size_t i = 0; i < v.size(); ++i)
    {
        s = s * 1664525u + 1013904223u;
        const double envelope = 1.0 - (double) (i % 4096) / 4096.0;
        v[i] = (Sample) (((double) s / 4294967296.0 * 2.0 - 1.0) * 0.5 * envelope);
    }
    return v;
}

void perFrame (benchmark::State& state, int framesPerIteration)
{
    state.counters["ns/frame"] = benchmark::Counter ((double) state.iterations() * framesPerIteration,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Feeds the test signal in blocks of `blockSize` stereo frames to `process (left, right)`
// for as long as the benchmark runs, the same way for every contender.
template <typename Sample, typename Process>
void runBlocks (benchmark::State& state, int rate, Process&& process)
{
    const auto inL = testSignal<Sample> (rate, 1), inR = testSignal<Sample> (rate, 2);
    std::vector<Sample> left (blockSize), right (blockSize);
    size_t at = 0;

    for (auto _ : state)
    {
        if (at + blockSize > inL.size())
            at = 0;
        std::copy_n (inL.begin() + (long) at, blockSize, left.begin());
        std::copy_n (inR.begin() + (long) at, blockSize, right.begin());
        process (left.data(), right.data());
        benchmark::DoNotOptimize (left.data());
        at += blockSize;
    }
    perFrame (state, blockSize);
}

// The reverb as the spring return drives it: created through the registry, reset, set to
// Spring / Size 0.5 / Gating 0.25 / Dry/Wet 1.0, settled by 32 silent calls, in place.
template <typename Sample>
void springReverb (benchmark::State& state)
{
    const int rate = (int) state.range (0);
    auto fx = create ("AllpassReverb", { "Skelder", "spring" });
    fx->reset();
    fx->setSampleRate (rate);
    const float engine[4] = { 0.25f, 0.5f, 0.25f, 1.0f };
    for (int i = 0; i < 4; ++i)
        fx->setParameter (i, engine[i]);
    for (int i = 0; i < 32; ++i)
    {
        Sample l = 0, r = 0;
        Sample* io[2] = { &l, &r };
        fx->process (io, io, 1);
    }

    runBlocks<Sample> (state, rate, [&] (Sample* left, Sample* right)
    {
        Sample* io[2] = { left, right };
        fx->process (io, io, blockSize);
    });
}

// The Spring network alone, sample by sample (form -1) and line by line in each of its
// forms (same output bit for bit); a form this processor lacks is skipped.
void springNetwork (benchmark::State& state)
{
    const int form = (int) state.range (0);
    if (form >= 0 && ! Lines::supports ((Lines::Form) form))
    {
        state.SkipWithError ("form not supported here");
        return;
    }
    auto lines = std::make_unique<Lines>();
    lines->requestTuning (0.575);
    for (int i = 0; i < 26; ++i)
        lines->tuningStep();

    const auto inL = testSignal<double> (48000, 1), inR = testSignal<double> (48000, 2);
    Pair xy[Lines::chunk];
    size_t at = 0;

    for (auto _ : state)
    {
        if (at + Lines::chunk > inL.size())
            at = 0;
        for (int i = 0; i < Lines::chunk; ++i)
            xy[i] = Pair::of (inL[at + (size_t) i], inR[at + (size_t) i]);
        if (form >= 0)
            lines->runSpringAs ((Lines::Form) form, xy, Lines::chunk);
        else
            for (auto& p : xy)
                p = lines->runSample (fx_AllpassReverb::spring, p, p, 0.0, 1.0);
        benchmark::DoNotOptimize (xy);
        at += Lines::chunk;
    }
    perFrame (state, Lines::chunk);
}

void juceReverb (benchmark::State& state)
{
    const int rate = (int) state.range (0);
    juce::Reverb reverb;
    reverb.setSampleRate (rate);
    runBlocks<float> (state, rate, [&] (float* left, float* right) { reverb.processStereo (left, right, blockSize); });
}
} // namespace

BENCHMARK (juceReverb)->Arg (44100)->Arg (48000)->Arg (96000);
BENCHMARK (springReverb<float>)->Arg (44100)->Arg (48000)->Arg (96000);
BENCHMARK (springReverb<double>)->Arg (44100)->Arg (48000)->Arg (96000);
BENCHMARK (springNetwork)->ArgName ("form")->Arg (-1)->Arg (0)->Arg (1);
