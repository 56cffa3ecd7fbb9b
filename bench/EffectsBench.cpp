/*
 * Times hosted effects, created by name from a table of settings, on 512-frame stereo blocks in
 * float and in double. The first benchmark argument picks the table row and the second the sample
 * rate; the functions that supply these pairs sit just above the registrations. Setup is done
 * before the timed loop, which restores the input, processes it and keeps the result alive for the
 * optimiser.
 */
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>
#include <juce_audio_basics/juce_audio_basics.h>
#include "effects/Registry.h"

// Nanoseconds per stereo frame of the hosted algorithms at the engine's settings, both
// paths, against juce::Reverb on the same input in the same run as a yardstick. Each
// block is copied in from a fixed input and processed in place, as the engine does.
namespace
{
constexpr int blockFrames = 512;

// The buffers are allocated once, before timing starts, so the measured loop does no allocation of
// its own here.
template <typename Sample>
struct Block
{
    std::vector<Sample> inL, inR, left, right;

    Block() : inL (blockFrames), inR (blockFrames), left (blockFrames), right (blockFrames)
    {
        // The peaks stay within 0.8 on the left and 0.75 on the right, below full scale.
        for (int i = 0; i < blockFrames; ++i)
        {
            inL[(size_t) i] = (Sample) (0.6 * std::sin (i * 0.031) + 0.2 * std::sin (i * 0.173));
            inR[(size_t) i] = (Sample) (0.5 * std::cos (i * 0.027) - 0.25 * std::sin (i * 0.211));
        }
    }

    // Without this, each pass would process the output of the one before and the signal would
    // drift away from the fixed input. The copy is timed too, equally for the effects and the
    // yardstick.
    void refill()
    {
        std::memcpy (left.data(), inL.data(), sizeof (Sample) * blockFrames);
        std::memcpy (right.data(), inR.data(), sizeof (Sample) * blockFrames);
    }
};

// Call it after the timed loop, when the iteration count is final. For example, 1000 iterations
// are 512000 frames; in 5.12 ms that reads as 10 ns per frame.
void perFrame (benchmark::State& state)
{
    // An inverted rate of frames counted in billions reads as nanoseconds per frame.
    state.counters["ns/frame"] = benchmark::Counter ((double) state.iterations() * blockFrames * 1e-9,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

struct Setting
{
    const char* name;
    const char* path;
    std::vector<std::pair<int, float>> parameters;
};

// Rows are picked by position and each pair is a parameter index with its value. The loop in
// arguments() must cover exactly these rows.
const Setting settings[] = {
    { "TapeFlutter", "loop.wobble", { { 0, 0.35f }, { 1, 0.5f }, { 2, 1.0f } } },
    { "DensitySaturator", "loop.saturation", { { 0, 0.325f }, { 1, 0.0f }, { 2, 1.0f / 1.3606f }, { 3, 1.0f } } },
    { "Drive", "send.drive", { { 0, 0.25f }, { 1, 0.0f }, { 2, 0.8f }, { 3, 1.0f } } },
};

template <typename Sample>
void hosted (benchmark::State& state)
{
    const auto& setting = settings[state.range (0)];
    const double rate = (double) state.range (1);
    auto effect = kelvara::hosted::create (setting.name, { "Skelder", setting.path });
    effect->setSampleRate (rate);
    for (const auto& [index, value] : setting.parameters)
        effect->setParameter (index, value);

    Block<Sample> block;
    for (auto _ : state)
    {
        block.refill();
        Sample* channels[] = { block.left.data(), block.right.data() };
        effect->process (channels, channels, blockFrames);
        // The pointer escapes here, and the clobber then counts as a read of the memory behind it,
        // so the writes cannot be dropped as unused.
        benchmark::DoNotOptimize (block.left.data());
        benchmark::ClobberMemory();
    }
    state.SetLabel (setting.name);
    perFrame (state);
}

void juceReverb (benchmark::State& state)
{
    juce::Reverb reverb;
    reverb.setSampleRate ((double) state.range (1));
    Block<float> block;
    for (auto _ : state)
    {
        block.refill();
        reverb.processStereo (block.left.data(), block.right.data(), blockFrames);
        benchmark::DoNotOptimize (block.left.data());
        benchmark::ClobberMemory();
    }
    state.SetLabel ("juce::Reverb");
    perFrame (state);
}

void arguments (benchmark::internal::Benchmark* b)
{
    for (int algorithm = 0; algorithm < 3; ++algorithm)
        for (int rate : { 44100, 48000, 96000 })
            b->Args ({ algorithm, rate });
    b->ArgNames ({ "algorithm", "rate" });
}

void yardstickArguments (benchmark::internal::Benchmark* b)
{
    // The leading 0 is a placeholder: it keeps the rate in the second argument, where juceReverb
    // reads it.
    for (int rate : { 44100, 48000, 96000 })
        b->Args ({ 0, rate });
    b->ArgNames ({ "-", "rate" });
}
}

BENCHMARK (juceReverb)->Apply (yardstickArguments);
BENCHMARK (hosted<float>)->Name ("EffectFloat")->Apply (arguments);
BENCHMARK (hosted<double>)->Name ("EffectDouble")->Apply (arguments);
