#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Golden responses for this toolchain: a digest of an interleaved stereo response, and
// its stored copy, so that a changed response says how far it moved (RMS and peak
// difference, first differing frame). SKELDER_WRITE_GOLDEN=1 rewrites the stored copies
// and prints the new digests.
namespace skld::test
{
    inline std::uint64_t digestOf (const std::vector<double>& samples)
    {
        std::uint64_t h = 0xcbf29ce484222325ull;
        const auto* bytes = reinterpret_cast<const unsigned char*> (samples.data());
        for (size_t i = 0; i < samples.size() * sizeof (double); ++i)
            h = (h ^ bytes[i]) * 0x100000001b3ull;
        return h;
    }

    inline bool writingGoldens() { return std::getenv ("SKELDER_WRITE_GOLDEN") != nullptr; }

    // Empty when the response matches its digest (or was rewritten); otherwise what changed.
    inline std::string checkGolden (const char* name, const std::vector<double>& response,
                                    std::uint64_t expected, const std::string& storedFile)
    {
        const auto digest = digestOf (response);
        if (writingGoldens())
        {
            std::ofstream (storedFile, std::ios::binary)
                .write (reinterpret_cast<const char*> (response.data()), (std::streamsize) (response.size() * sizeof (double)));
            std::printf ("%s digest 0x%016llxull\n", name, (unsigned long long) digest);
            return {};
        }
        if (digest == expected)
            return {};

        std::ostringstream failure;
        failure << name << " response changed: digest 0x" << std::hex << digest << " (golden 0x" << expected << std::dec << ")";

        std::vector<double> stored (response.size());
        std::ifstream file (storedFile, std::ios::binary);
        file.read (reinterpret_cast<char*> (stored.data()), (std::streamsize) (stored.size() * sizeof (double)));
        if (! file)
        {
            failure << ", and no stored response to compare with at " << storedFile;
            return failure.str();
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
        failure << ", RMS difference " << std::sqrt (sumSquares / (double) response.size())
                << ", peak difference " << peak << ", first at frame " << first / 2
                << (first % 2 ? " (right)" : " (left)");
        return failure.str();
    }
}
