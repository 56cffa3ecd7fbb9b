#include "FuzzCorpus.h"

#include <gtest/gtest.h>

#include <functional>

// The seed corpora of the update list fuzz targets are made here: for openManifest signed
// lists (with the test key the fuzz target verifies against) and broken ones, for
// openSignedManifest payloads that the target signs itself. With SKELDER_WRITE_FUZZ_CORPUS
// set the files are written; otherwise the committed files must equal what is made here,
// and each seed must open or be refused as it says.

namespace kelvara::update
{
    namespace
    {
        // Writes or compares one target's seeds; `open` opens a seed as that target does.
        void checkCorpus (const char* target, const std::vector<testing::Seed>& seeds,
                          const std::function<Opened (const std::string&)>& open)
        {
            const auto dir = juce::File (SKELDER_TEST_DATA_DIR).getParentDirectory().getParentDirectory()
                                 .getChildFile ("fuzz/corpus").getChildFile (target);

            if (getenv ("SKELDER_WRITE_FUZZ_CORPUS") != nullptr)
            {
                dir.deleteRecursively();
                dir.createDirectory();

                for (const auto& seed : seeds)
                    dir.getChildFile (seed.name).replaceWithData (seed.bytes.data(), seed.bytes.size());
            }

            int accepted = 0;

            for (const auto& seed : seeds)
            {
                SCOPED_TRACE (seed.name);
                juce::MemoryBlock committed;
                ASSERT_TRUE (dir.getChildFile (seed.name).loadFileAsData (committed));
                EXPECT_TRUE (committed.matches (seed.bytes.data(), seed.bytes.size()));

                const auto opened = open (seed.bytes);
                EXPECT_EQ (opened.refusal == Refusal::none, seed.accepted) << opened.why;
                accepted += seed.accepted ? 1 : 0;
            }

            EXPECT_GE (accepted, 2);
            EXPECT_EQ (dir.getNumberOfChildFiles (juce::File::findFiles), (int) seeds.size());
        }
    }

    TEST (UpdateFuzzCorpus, CommittedSeedsAreTheGeneratedOnes)
    {
        const testing::TestSigner signer;

        checkCorpus ("openManifest", testing::openManifestSeeds(), [&] (const std::string& bytes)
        {
            return openManifest (bytes.data(), bytes.size(), signer.publicKey, false);
        });

        // Signed here as the fuzz target signs them.
        checkCorpus ("openSignedManifest", testing::openSignedManifestSeeds(), [&] (const std::string& bytes)
        {
            return openManifest (signer.envelope (juce::String::fromUTF8 (bytes.data(), (int) bytes.size())), signer.publicKey, false);
        });
    }
}
