#include <gtest/gtest.h>

#include "EffectTestSupport.h"

using namespace effecttest;

namespace
{
std::unique_ptr<Effect> saturator (float density, float highpass = 0.0f, float output = 1.0f, float wet = 1.0f)
{
    return makeWith ("DensitySaturator", "loop.saturation", 48000.0, { density, highpass, output, wet });
}

Stereo<double> sine (size_t frames, double amplitude)
{
    Stereo<double> s (frames);
    for (size_t i = 0; i < frames; ++i)
        s.left[i] = s.right[i] = amplitude * std::sin ((double) i * 0.02);
    return s;
}

double peak (const std::vector<double>& v, size_t from)
{
    double p = 0.0;
    for (size_t i = from; i < v.size(); ++i)
        p = std::max (p, std::fabs (v[i]));
    return p;
}
}

TEST (DensitySaturator, DefaultDensityLeavesTheSignalAlmostUnchanged)
{
    const auto in = sine (4000, 0.8);
    const auto out = render (*saturator (0.2f), in);
    for (size_t i = 0; i < in.size(); ++i)
        ASSERT_NEAR (out.left[i], in.left[i], 1e-6) << i;

    // Output scales the wet part only.
    const auto half = render (*saturator (0.2f, 0.0f, 0.5f), in);
    const auto mixed = render (*saturator (0.2f, 0.0f, 0.5f, 0.5f), in);
    for (size_t i = 0; i < in.size(); ++i)
    {
        ASSERT_NEAR (half.left[i], 0.5 * in.left[i], 1e-6) << i;
        ASSERT_NEAR (mixed.left[i], 0.75 * in.left[i], 1e-6) << i;
    }
}

TEST (DensitySaturator, NoWetReturnsTheGuardedInput)
{
    const auto in = Stereo<double>::from (programme());
    const auto out = render (*saturator (0.9f, 0.4f, 0.7f, 0.0f), in);
    for (size_t i = 0; i < in.size(); ++i)
        if (std::fabs (in.left[i]) >= 1.18e-23)
        {
            ASSERT_EQ (out.left[i], in.left[i]) << i;
        }
}

TEST (DensitySaturator, FullDensityFoldsLoudSignalsIntoRange)
{
    // Fifteen folds then the sine curve: a loud input comes out near unit level.
    const auto loud = sine (4000, 4.0);
    const auto folded = render (*saturator (1.0f), loud);
    EXPECT_LT (peak (folded.left, 500), 2.0);
    EXPECT_GT (peak (folded.left, 500), 0.5);

    // Without folding (density 0.25: a quarter of the sine curve), large inputs pass in
    // proportion.
    const auto passed = render (*saturator (0.25f), loud);
    EXPECT_GT (peak (passed.left, 500), 3.0);
}

TEST (DensitySaturator, NegativeDensityExpands)
{
    // Density 0: the signed 1 - cos curve alone, which shrinks small values and keeps
    // the top of the range.
    const auto quiet = sine (4000, 0.1);
    const auto out = render (*saturator (0.0f), quiet);
    EXPECT_LT (peak (out.left, 500), 0.5 * 0.1);
    const auto full = render (*saturator (0.0f), sine (4000, 1.0));
    EXPECT_GT (peak (full.left, 500), 0.7);
}

TEST (DensitySaturator, HighPassRemovesSlowComponentsBeforeShaping)
{
    // With a high-pass the curve sees no DC, and the smoothed difference it makes
    // cancels the DC of the dry part: the output settles near 0. Without, the DC comes
    // out shaped.
    Stereo<double> dc (20000);
    std::fill (dc.left.begin(), dc.left.end(), 0.6);
    std::fill (dc.right.begin(), dc.right.end(), 0.6);
    const auto filtered = render (*saturator (0.8f, 0.5f), dc);
    const auto unfiltered = render (*saturator (0.8f, 0.0f), dc);
    EXPECT_LT (std::fabs (filtered.left.back()), 0.01);
    EXPECT_GT (unfiltered.left.back(), 0.5);
}
