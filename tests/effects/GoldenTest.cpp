#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include "EffectTestSupport.h"
#include "support/GoldenResponse.h"

using namespace effecttest;

// Digests of the double-path impulse responses at the engine's settings and seed keys,
// for this toolchain (x86-64, GCC, no contraction). A change prints how far the new
// response lies from the stored one.
namespace
{
struct Golden
{
    const char* name;
    const char* path;
    std::uint64_t digest;
};

const Golden goldens[] = {
    { "TapeFlutter", "loop.wobble", 0x4271c06b2cc8eefdull },
    { "DensitySaturator", "loop.saturation", 0x892cd58a4760df8full },
    { "Drive", "send.drive", 0xdf33af068bef3323ull },
};

constexpr size_t responseFrames = 4096;

std::string referenceFile (const char* name)
{
    return std::string (SKELDER_TEST_DATA_DIR) + "/effects/" + name + "-impulse.f64";
}

// Left 0.5 and right -0.25 at frame 0, then silence; channels interleaved.
std::vector<double> impulseResponse (const Golden& golden)
{
    auto effect = create (golden.name, { "Skelder", golden.path });
    configure (*effect, 48000.0, engineSettings());
    Stereo<double> impulse (responseFrames);
    impulse.left[0] = 0.5;
    impulse.right[0] = -0.25;
    const auto out = render (*effect, impulse);
    std::vector<double> interleaved;
    for (size_t i = 0; i < out.size(); ++i)
    {
        interleaved.push_back (out.left[i]);
        interleaved.push_back (out.right[i]);
    }
    return interleaved;
}
}

TEST (EffectGolden, ImpulseResponsesAtEngineSettings)
{
    for (const auto& golden : goldens)
    {
        const auto failure = skld::test::checkGolden (golden.name, impulseResponse (golden),
                                                      golden.digest, referenceFile (golden.name));
        if (! failure.empty())
            ADD_FAILURE() << failure;
    }
}
