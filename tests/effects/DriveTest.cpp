/*
 * Pins down the transfer curve, high-pass, level and mix of the Drive effect by rendering known
 * double-precision signals and comparing samples. Each render gets a new effect from drive, so no
 * filter or dither state carries over between cases. Sweeps expose the curve, a constant exposes
 * the filter, and programme covers level and mix. Where the exact input is expected back, samples
 * below 1.18e-23 are skipped, because the effect replaces them with tiny dither values.
 */
#include <gtest/gtest.h>

#include "EffectTestSupport.h"

using namespace effecttest;

namespace
{
std::unique_ptr<Effect> drive (float amount, float highpass = 0.0f, float level = 1.0f, float wet = 1.0f)
{
    return makeWith ("Drive", "send.drive", 44100.0, { amount, highpass, level, wet });
}

// A straight ramp from -peak to peak, with the right channel negated. It needs at least two
// frames, since the step divides by frames - 1, and an odd count puts an exact zero in the middle.
Stereo<double> sweep (size_t frames, double peak)
{
    Stereo<double> s (frames);
    for (size_t i = 0; i < frames; ++i)
    {
        s.left[i] = peak * (2.0 * (double) i / (double) (frames - 1) - 1.0);
        s.right[i] = -s.left[i];
    }
    return s;
}
}

TEST (Drive, NoDriveIsAHardLimit)
{
    const auto in = sweep (1001, 3.0);
    const auto out = render (*drive (0.0f), in);
    for (size_t i = 0; i < in.size(); ++i)
        if (std::fabs (in.left[i]) >= 1.18e-23)
        {
            ASSERT_EQ (out.left[i], std::clamp (in.left[i], -1.0, 1.0)) << i;
        }
}

TEST (Drive, DriveSoftClipsSymmetricallyAndSaturates)
{
    for (const float amount : { 0.25f, 0.5f, 1.0f })
    {
        SCOPED_TRACE (amount);
        const auto in = sweep (2001, 2.0);
        const auto out = render (*drive (amount), in);
        double previous = -1e9;
        for (size_t i = 0; i < in.size(); ++i)
        {
            const double x = in.left[i];
            // Odd: the right channel carries the negated input (zero is guarded apart).
            if (x != 0.0)
            {
                ASSERT_EQ (out.right[i], -out.left[i]) << i;
            }
            // The clipped ends are flat.
            if (std::fabs (x) >= 1.0)
            {
                ASSERT_EQ (std::fabs (out.left[i]), std::fabs (out.left[0])) << i;
            }
            if (x > 0.01 && x < 0.25)
            {
                ASSERT_GT (out.left[i], x) << "small signals gain " << i;
            }
            if (std::fabs (x) < 0.02)
            {
                ASSERT_GT (out.left[i], previous) << "rising through the middle " << i;
            }
            previous = out.left[i];
        }
    }

    // Drive 0.5: one stage, then the final stage with gain 1.4 near zero.
    Stereo<double> small (1);
    // An input this small stays on the straight part of the curve, so output over input is the
    // gain: 1.6 * 1.4 = 2.24 at drive 0.5, and 1.6^6 * 1.4, about 23.49, at drive 1.
    small.left[0] = small.right[0] = 1e-4;
    EXPECT_NEAR (render (*drive (0.5f), small).left[0] / 1e-4, 1.6 * 1.4, 1e-6);
    EXPECT_NEAR (render (*drive (1.0f), small).left[0] / 1e-4, std::pow (1.6, 6) * 1.4, 1e-4);
}

TEST (Drive, HighPassRunsAsTwoInterleavedFilters)
{
    Stereo<double> dc (400);
    std::fill (dc.left.begin(), dc.left.end(), 0.5);
    std::fill (dc.right.begin(), dc.right.end(), 0.5);
    const auto out = render (*drive (0.0f, 0.5f), dc);
    for (size_t i = 0; i + 1 < out.size(); i += 2)
        ASSERT_EQ (out.left[i], out.left[i + 1]) << i;
    // iir 0.125 per slot update: the DC falls by 7/8 every two samples.
    EXPECT_NEAR (out.left[0], 0.5 * 0.875, 1e-15);
    // Frames 0, 2, ..., 20 are eleven updates of the same slot, hence the eleventh power.
    EXPECT_NEAR (out.left[20], 0.5 * std::pow (0.875, 11), 1e-12);
    EXPECT_LT (std::fabs (out.left[398]), 1e-10);
}

TEST (Drive, LevelAndMixAtOrAboveOneHaveNoEffect)
{
    const auto in = Stereo<double>::from (programme());
    const auto reference = render (*drive (0.6f, 0.1f), in);
    EXPECT_TRUE (render (*drive (0.6f, 0.1f, 1.5f, 2.0f), in).identical (reference));

    // Halving these doubles is exact, so the comparison needs no tolerance.
    const auto quieter = render (*drive (0.6f, 0.1f, 0.5f), in);
    for (size_t i = 0; i < in.size(); ++i)
        ASSERT_EQ (quieter.left[i], reference.left[i] * 0.5) << i;

    const auto dry = render (*drive (0.6f, 0.1f, 1.0f, 0.0f), in);
    for (size_t i = 0; i < in.size(); ++i)
        if (std::fabs (in.left[i]) >= 1.18e-23)
        {
            ASSERT_EQ (dry.left[i], in.left[i]) << i;
        }
}
