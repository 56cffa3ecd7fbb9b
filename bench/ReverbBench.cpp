// Cost per stereo frame of the six-type reverb at the spring return's settings, on both
// paths and at three rates, beside juce::Reverb on the same input as a yardstick.

#include "effects/AllpassReverbCore.h"

#include <benchmark/benchmark.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <vector>

namespace
{
using namespace kelvara::hosted::fx_AllpassReverb;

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

template <typename Sample>
void springReverb (benchmark::State& state)
{
    const int rate = (int) state.range (0);
    auto core = std::make_unique<ReverbCore>();
    const Parameters engine { 0.25f, 0.5f, 0.25f, 1.0f };
    std::uint32_t dl = 0x12345678u, dr = 0x9abcdef0u;
    const auto inL = testSignal<Sample> (rate, 1), inR = testSignal<Sample> (rate, 2);
    std::vector<Sample> left (blockSize), right (blockSize);
    size_t at = 0;

    for (auto _ : state)
    {
        if (at + blockSize > inL.size())
            at = 0;
        std::copy_n (inL.begin() + (long) at, blockSize, left.begin());
        std::copy_n (inR.begin() + (long) at, blockSize, right.begin());
        Sample* io[2] = { left.data(), right.data() };
        core->process (engine, io, io, blockSize, dl, dr);
        benchmark::DoNotOptimize (left.data());
        at += blockSize;
    }
    state.counters["ns/frame"] = benchmark::Counter ((double) state.iterations() * blockSize,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void juceReverb (benchmark::State& state)
{
    const int rate = (int) state.range (0);
    juce::Reverb reverb;
    reverb.setSampleRate (rate);
    const auto inL = testSignal<float> (rate, 1), inR = testSignal<float> (rate, 2);
    std::vector<float> left (blockSize), right (blockSize);
    size_t at = 0;

    for (auto _ : state)
    {
        if (at + blockSize > inL.size())
            at = 0;
        std::copy_n (inL.begin() + (long) at, blockSize, left.begin());
        std::copy_n (inR.begin() + (long) at, blockSize, right.begin());
        reverb.processStereo (left.data(), right.data(), blockSize);
        benchmark::DoNotOptimize (left.data());
        at += blockSize;
    }
    state.counters["ns/frame"] = benchmark::Counter ((double) state.iterations() * blockSize,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
} // namespace

BENCHMARK (juceReverb)->Arg (44100)->Arg (48000)->Arg (96000);
BENCHMARK (springReverb<float>)->Arg (44100)->Arg (48000)->Arg (96000);
BENCHMARK (springReverb<double>)->Arg (44100)->Arg (48000)->Arg (96000);
