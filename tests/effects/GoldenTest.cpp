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

// Digests of the loud programme through each stage at settings that reach every branch of
// its block and sample loops (folds, the cosine curve, partial wet and output, stage
// counts, depth limits), on both paths, in blocks of odd length at two rates. The stage
// loops are tuned for speed; these hold their output to the bit.
namespace
{
struct SettingsCase
{
    const char* name;
    std::vector<float> values;
    double rate;
    std::uint64_t floatDigest;
    std::uint64_t doubleDigest;
};

template <typename Sample>
std::uint64_t programmeDigest (const SettingsCase& c)
{
    auto effect = makeWith (c.name, "settings.case", c.rate, {});
    for (size_t i = 0; i < c.values.size(); ++i)
        effect->setParameter ((int) i, c.values[i]);
    warmUp<Sample> (*effect);
    const auto out = render (*effect, Stereo<Sample>::from (programme (5000)), 389);
    std::vector<double> interleaved;
    for (size_t i = 0; i < out.size(); ++i)
    {
        interleaved.push_back ((double) out.left[i]);
        interleaved.push_back ((double) out.right[i]);
    }
    return skld::test::digestOf (interleaved);
}

const SettingsCase settingsCases[] = {
    { "DensitySaturator", { 0.0f, 0.0f, 1.0f, 1.0f }, 48000.0, 0xb697cf4065fe07dbull, 0x4778bd4cb29f5289ull },
    { "DensitySaturator", { 0.1f, 0.2f, 0.9f, 0.6f }, 44100.0, 0x4bc0780ba2f2aef2ull, 0x310963c8e02ab54aull },
    { "DensitySaturator", { 0.325f, 0.0f, 0.735f, 1.0f }, 48000.0, 0x88f621bb1da3df04ull, 0x4ac8a1fb1014bd83ull },
    { "DensitySaturator", { 0.6f, 0.3f, 0.8f, 0.9f }, 96000.0, 0xd9079bcf87c786d6ull, 0xbedd0d6444422c32ull },
    { "DensitySaturator", { 1.0f, 0.7f, 1.0f, 0.0f }, 48000.0, 0x22537ba8d1d8c738ull, 0x802acbd7d01a1bb2ull },
    { "TapeFlutter", { 0.35f, 0.5f, 1.0f }, 48000.0, 0x70e1d2a6c9dd3004ull, 0xc06d605267b13bc7ull },
    { "TapeFlutter", { 0.8f, 0.9f, 0.7f }, 192000.0, 0x9ef1b1a3b535329cull, 0xd51db5294ea8c8f1ull },
    { "TapeFlutter", { 1.0f, 0.1f, 0.0f }, 44100.0, 0x63231cbe8cb04f4aull, 0xc066679fdeb802c7ull },
    { "Drive", { 0.0f, 0.0f, 1.0f, 1.0f }, 48000.0, 0xd4f4d8e5b4052780ull, 0x580ad6cfa1b924aeull },
    { "Drive", { 0.25f, 0.0f, 0.8f, 1.0f }, 48000.0, 0xd3a50092768133b3ull, 0xc04389d38cded1ddull },
    { "Drive", { 0.7f, 0.2f, 0.9f, 0.8f }, 96000.0, 0x7b6b9e8b11c870b5ull, 0xc37bb322f8d9ab77ull },
    { "Drive", { 1.0f, 0.9f, 1.0f, 0.3f }, 44100.0, 0x6fe212911dd7dfa0ull, 0x8fec4f46475bf0d4ull },
};
}

TEST (EffectGolden, ProgrammeAtSettingsOnBothPaths)
{
    for (const auto& c : settingsCases)
    {
        const auto f = programmeDigest<float> (c);
        const auto d = programmeDigest<double> (c);
        if (skld::test::writingGoldens())
            std::printf ("%s 0x%016llxull, 0x%016llxull\n", c.name, (unsigned long long) f, (unsigned long long) d);
        EXPECT_EQ (f, c.floatDigest) << c.name << " float path, first value " << c.values[0] << " at " << c.rate;
        EXPECT_EQ (d, c.doubleDigest) << c.name << " double path, first value " << c.values[0] << " at " << c.rate;
    }
}
