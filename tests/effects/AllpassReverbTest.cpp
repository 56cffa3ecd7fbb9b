// The six-type reverb as the registry hands it out: texts, settling, and the golden
// impulse response of the spring return's settings.

#include "effects/AllpassReverb.h"
#include "effects/Registry.h"

#include <gtest/gtest.h>
#include "support/GoldenResponse.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

namespace
{
using namespace kelvara::hosted;

// How the engine's spring return creates and drives it.
std::unique_ptr<Effect> springReturnReverb()
{
    auto fx = create ("AllpassReverb", { "Skelder", "spring" });
    if (fx != nullptr)
    {
        fx->reset();
        fx->setSampleRate (48000.0);
        const float engine[4] = { 0.25f, 0.5f, 0.25f, 1.0f };
        for (int i = 0; i < 4; ++i)
            fx->setParameter (i, engine[i]);
        for (int i = 0; i < 32; ++i)
        {
            double l = 0.0, r = 0.0;
            double* io[2] = { &l, &r };
            fx->process (io, io, 1);
        }
    }
    return fx;
}

TEST (AllpassReverb, NamesDefaultsAndDisplayTexts)
{
    const auto fx = create ("AllpassReverb", { "Skelder", "texts" });
    ASSERT_NE (fx, nullptr);
    EXPECT_STREQ (fx->name(), "AllpassReverb");
    ASSERT_EQ (fx->numParameters(), 4);

    const char* names[] = { "Type", "Size", "Gating", "Dry/Wet" };
    const float defaults[] = { 0.0f, 0.5f, 0.0f, 0.5f };
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (fx->parameterName (i), names[i]);
        EXPECT_EQ (fx->getParameter (i), defaults[i]);
    }
    EXPECT_EQ (fx->parameterDisplay (0), "Chamber");
    EXPECT_EQ (fx->parameterDisplay (1), "0.50");
    EXPECT_EQ (fx->parameterName (4), "");

    const std::pair<float, const char*> types[] = { { 0.16f, "Chamber" }, { 0.1667f, "Spring" }, { 0.25f, "Spring" },
                                                    { 0.5f, "Tiled" },    { 0.6f, "Room" },      { 0.8f, "Stretch" },
                                                    { 1.0f, "Cavern" },   { 1.2f, "" },          { -0.5f, "" } };
    for (const auto& [value, text] : types)
    {
        fx->setParameter (0, value);
        EXPECT_EQ (fx->parameterDisplay (0), text) << value;
    }

    fx->setParameter (2, 0.123456f);
    EXPECT_EQ (fx->parameterDisplay (2), "0.12");
    fx->setParameter (3, 1234.5f);
    EXPECT_EQ (fx->parameterDisplay (3), "1234.50");
}

// After the spring return's reset and its 32 silent one-sample calls every line carries
// its tuned delay, so the first audible block already sounds as designed.
TEST (AllpassReverb, SilentSettlingTunesEveryLineBeforeTheFirstAudibleBlock)
{
    const auto reverb = fx_AllpassReverb::makeInstance (nullptr);
    const float engine[4] = { 0.25f, 0.5f, 0.25f, 1.0f };
    for (int i = 0; i < 4; ++i)
        reverb->setParameter (i, engine[i]);

    double l = 0.0, r = 0.0;
    double* io[2] = { &l, &r };
    for (int call = 0; call < 32; ++call)
    {
        reverb->processDouble (io, io, 1);
        const int tuned = std::min (call + 1, 26);
        EXPECT_EQ (reverb->core().lines().tuningCountdown(), 26 - tuned);
    }
    for (int k = 0; k < fx_AllpassReverb::lineCount; ++k)
        EXPECT_EQ (reverb->core().lines().delayOf (k), fx_AllpassReverb::tunedDelay (fx_AllpassReverb::maxDelays[k], 0.575));
}

//==============================================================================
// Golden impulse response of the double path at the spring return's settings, for this
// toolchain (the network runs through the C library's sin and cos). When the digest
// changes, the test reports how far the response moved against the stored one.

constexpr int goldenFrames = 16384;
constexpr std::uint64_t goldenDigest = 0x339e04763b706277ull;
const char* const goldenFile = SKELDER_TEST_DATA_DIR "/AllpassReverbSpringImpulse.f64";

// Interleaved left, right; unit impulse on the left, half on the right, in 512-frame calls.
std::vector<double> springImpulseResponse()
{
    const auto fx = springReturnReverb();
    std::vector<double> left (goldenFrames, 0.0), right (goldenFrames, 0.0);
    left[0] = 1.0;
    right[0] = -0.5;
    for (int start = 0; start < goldenFrames; start += 512)
    {
        double* io[2] = { left.data() + start, right.data() + start };
        fx->process (io, io, 512);
    }

    std::vector<double> interleaved;
    for (int i = 0; i < goldenFrames; ++i)
    {
        interleaved.push_back (left[(size_t) i]);
        interleaved.push_back (right[(size_t) i]);
    }
    return interleaved;
}

TEST (AllpassReverb, SpringImpulseResponseMatchesItsGoldenDigest)
{
    const auto failure = skld::test::checkGolden ("spring impulse", springImpulseResponse(), goldenDigest, goldenFile);
    if (! failure.empty())
        ADD_FAILURE() << failure;
}

} // namespace
