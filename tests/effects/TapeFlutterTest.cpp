#include <gtest/gtest.h>

#include <algorithm>
#include "EffectTestSupport.h"

using namespace effecttest;

namespace
{
std::unique_ptr<Effect> flutter (double rate, float amount, float speed, float wet = 1.0f)
{
    return makeWith ("TapeFlutter", "loop.wobble", rate, { amount, speed, wet });
}

// A ramp through linear interpolation comes back exactly as it went in, `delay` samples
// late: the delay can be read off every output sample.
std::pair<double, double> delayRange (Effect& effect, size_t frames)
{
    Stereo<double> ramp (frames);
    for (size_t i = 0; i < frames; ++i)
        ramp.left[i] = ramp.right[i] = (double) i * 0.001;
    const auto out = render (effect, ramp);
    double lowest = 1e9, highest = -1e9;
    for (size_t i = 1200; i < frames; ++i)
        for (double y : { out.left[i], out.right[i] })
        {
            const double delay = (double) i - y / 0.001;
            lowest = std::min (lowest, delay);
            highest = std::max (highest, delay);
        }
    return { lowest, highest };
}
}

TEST (TapeFlutter, NoFlutterOrNoWetPassesTheGuardedInput)
{
    const auto in = Stereo<double>::from (programme());
    for (const auto& [amount, wet] : { std::pair { 0.0f, 1.0f }, std::pair { 0.7f, 0.0f } })
    {
        auto effect = flutter (48000.0, amount, 0.8f, wet);
        const auto out = render (*effect, in);
        for (size_t i = 0; i < in.size(); ++i)
            if (std::fabs (in.left[i]) >= 1.18e-23)
            {
                ASSERT_EQ (out.left[i], in.left[i]) << i;
            }
    }
}

TEST (TapeFlutter, DelaySwingsBetweenZeroAndTwiceTheDepth)
{
    // 44.1 kHz, Flutter 1: depth 90, the delay sweeps 0 to 180 samples.
    auto [low, high] = delayRange (*flutter (44100.0, 1.0f, 1.0f), 40000);
    EXPECT_GE (low, -1e-6);
    EXPECT_LT (low, 0.5);
    EXPECT_LE (high, 180.0 + 1e-6);
    EXPECT_GT (high, 179.5);

    // The depth grows with the rate and stops at 498 samples (996 at most).
    std::tie (low, high) = delayRange (*flutter (384000.0, 1.0f, 1.0f), 200000);
    EXPECT_LE (high, 996.0 + 1e-6);
    EXPECT_GT (high, 995.0);
}

TEST (TapeFlutter, SpeedZeroIsAFixedDelayOfTheDepth)
{
    auto effect = flutter (44100.0, 1.0f, 0.0f);
    Stereo<double> impulse (400);
    impulse.left[0] = 1.0;
    impulse.right[0] = -1.0;
    const auto out = render (*effect, impulse);
    for (size_t i = 0; i < out.size(); ++i)
    {
        const double expected = i == 90 ? 1.0 : 0.0;
        // Silence comes back as its guard values, below 5.1e-8.
        ASSERT_NEAR (out.left[i], expected, 1e-7) << i;
        ASSERT_NEAR (out.right[i], -expected, 1e-7) << i;
    }
}

TEST (TapeFlutter, ChannelsDriftApartAfterTheFirstCycle)
{
    // Both channels start at phase pi with rate factor 0.5; once the phase passes 2 pi
    // each draws its next rate from its own dither state.
    auto effect = flutter (44100.0, 0.8f, 1.0f);
    Stereo<double> in (30000);
    for (size_t i = 0; i < in.size(); ++i)
        in.left[i] = in.right[i] = std::sin ((double) i * 0.01) * 0.5 + 0.1;
    const auto out = render (*effect, in);

    // speed 0.02, factor 0.5: the phase moves 0.01 per sample and passes 2 pi at about
    // sample 314.
    size_t firstDifference = 0;
    while (firstDifference < in.size() && out.left[firstDifference] == out.right[firstDifference])
        ++firstDifference;
    EXPECT_GT (firstDifference, 300u);
    EXPECT_LT (firstDifference, 330u);

    double apart = 0.0;
    for (size_t i = 20000; i < in.size(); ++i)
        apart = std::max (apart, std::fabs (out.left[i] - out.right[i]));
    EXPECT_GT (apart, 1e-3);
}
