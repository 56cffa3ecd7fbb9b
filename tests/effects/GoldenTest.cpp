#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include "EffectTestSupport.h"

using namespace effecttest;

// Digests of the double-path impulse responses at the engine's settings and seed keys,
// for this toolchain (x86-64, GCC, no contraction). A change prints how far the new
// response lies from the stored one. SKELDER_WRITE_GOLDEN=1 rewrites the stored
// responses and prints the new digests.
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

std::uint64_t digestOf (const std::vector<double>& samples)
{
    std::uint64_t h = 0xcbf29ce484222325ull;
    const auto* bytes = reinterpret_cast<const unsigned char*> (samples.data());
    for (size_t i = 0; i < samples.size() * sizeof (double); ++i)
        h = (h ^ bytes[i]) * 0x100000001b3ull;
    return h;
}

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
    const bool write = std::getenv ("SKELDER_WRITE_GOLDEN") != nullptr;
    for (const auto& golden : goldens)
    {
        SCOPED_TRACE (golden.name);
        const auto response = impulseResponse (golden);
        const auto digest = digestOf (response);

        if (write)
        {
            std::ofstream (referenceFile (golden.name), std::ios::binary)
                .write (reinterpret_cast<const char*> (response.data()), (std::streamsize) (response.size() * sizeof (double)));
            std::printf ("%s digest 0x%016llxull\n", golden.name, (unsigned long long) digest);
            continue;
        }

        if (digest == golden.digest)
            continue;

        std::vector<double> stored (response.size());
        std::ifstream file (referenceFile (golden.name), std::ios::binary);
        file.read (reinterpret_cast<char*> (stored.data()), (std::streamsize) (stored.size() * sizeof (double)));
        if (! file)
        {
            ADD_FAILURE() << "digest 0x" << std::hex << digest << " differs and no stored response to compare";
            continue;
        }

        double sumSquares = 0.0, peak = 0.0;
        size_t first = response.size();
        for (size_t i = 0; i < response.size(); ++i)
        {
            const double d = response[i] - stored[i];
            sumSquares += d * d;
            peak = std::max (peak, std::fabs (d));
            if (response[i] != stored[i] && first == response.size())
                first = i;
        }
        ADD_FAILURE() << "impulse response changed: digest 0x" << std::hex << digest << std::dec
                      << ", RMS difference " << std::sqrt (sumSquares / (double) response.size())
                      << ", peak difference " << peak << ", first at frame " << first / 2
                      << (first % 2 ? " (right)" : " (left)");
    }
}
