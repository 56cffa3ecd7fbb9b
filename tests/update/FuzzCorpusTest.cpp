#include "FuzzCorpus.h"

#include <gtest/gtest.h>

// The seed corpus of the openManifest fuzz target is made here: signed lists (with the test
// key the fuzz target verifies against) and broken ones. With SKELDER_WRITE_FUZZ_CORPUS set
// the files are written; otherwise the committed files must equal what is made here, and
// every signed seed must open, so the fuzzer starts past the signature check.

namespace kelvara::update
{
    TEST (UpdateFuzzCorpus, CommittedSeedsAreTheGeneratedOnes)
    {
        const auto dir = juce::File (SKELDER_TEST_DATA_DIR).getParentDirectory().getParentDirectory().getChildFile ("fuzz/corpus/openManifest");
        const auto seeds = testing::openManifestSeeds();
        const testing::TestSigner signer;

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

            const auto opened = openManifest (seed.bytes.data(), seed.bytes.size(), signer.publicKey, false);
            EXPECT_EQ (opened.refusal == Refusal::none, seed.accepted) << opened.why;
            accepted += seed.accepted ? 1 : 0;
        }

        EXPECT_GE (accepted, 3);
        EXPECT_EQ (dir.getNumberOfChildFiles (juce::File::findFiles), (int) seeds.size());
    }
}
