/*
 * Checks the effects at two levels: through the adapter that create returns, with bounds-checked
 * indices and string results, and directly on the algorithm, with raw character buffers and
 * parameter blocks. The rest covers the output dither, whose fast form has to match a plainly
 * written reference bit for bit, in both the sample and the state it leaves behind. The random
 * inputs come from fixed starting values, so a failure can be repeated.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include "effects/AlgorithmBase.h"
#include "effects/Drive.h"
#include "effects/Random.h"
#include "effects/Registry.h"

using namespace kelvara::hosted;

TEST (EffectAdapter, ParameterTextsRatesAndValues)
{
    const auto effect = create ("Drive", { "Skelder", "adapter" });
    ASSERT_NE (effect, nullptr);
    ASSERT_EQ (effect->numParameters(), 4);

    EXPECT_EQ (effect->parameterName (0), "Drive");
    EXPECT_EQ (effect->parameterName (1), "Highpass"); // fills its 8 bytes
    EXPECT_EQ (effect->parameterName (2), "OutLevel");
    // One below the range, the first index past it and one far beyond; each has to give an empty
    // text or zero.
    for (int bad : { -1, 4, 1000 })
    {
        EXPECT_EQ (effect->parameterName (bad), "");
        EXPECT_EQ (effect->parameterDisplay (bad), "");
        EXPECT_EQ (effect->getParameter (bad), 0.0f);
    }

    effect->setParameter (0, 1.0f);
    EXPECT_EQ (effect->parameterDisplay (0), "100.00");
    effect->setParameter (0, 123.456f); // 12345.60 is cut to 8 characters
    EXPECT_EQ (effect->parameterDisplay (0), "12345.60");

    // An index outside the parameters is ignored rather than written past the values.
    effect->setParameter (4, 0.5f);
    effect->setParameter (-1, 0.5f);
    EXPECT_EQ (effect->getParameter (4), 0.0f);
    // The last real parameter still has its default, so the write to index 4 did not land on its
    // neighbour.
    EXPECT_EQ (effect->getParameter (3), 1.0f);

    // Values are stored as given; the rate as the nearest float; reset keeps both.
    effect->setParameter (2, 1.5f);
    effect->setSampleRate (44100.5);
    effect->reset();
    EXPECT_EQ (effect->getParameter (2), 1.5f);
    EXPECT_EQ (effect->getParameter (0), 123.456f);
    EXPECT_EQ (effect->parameterDisplay (2), "1.50");

    const auto saturator = create ("DensitySaturator", { "Skelder", "adapter" });
    ASSERT_NE (saturator, nullptr);
    EXPECT_EQ (saturator->parameterDisplay (0), "0.00"); // 5 x 0.2f - 1, about 1.5e-8
    saturator->setParameter (0, 1.0f);
    // By the same formula, 5 x 1 - 1 = 4.
    EXPECT_EQ (saturator->parameterDisplay (0), "4.00");
    EXPECT_EQ (saturator->parameterName (3), "Dry/Wet");
}

TEST (EffectAlgorithmBase, DescriptiveTextsAndParameterBlocks)
{
    const auto drive = fx_Drive::makeInstance (nullptr);
    char text[80];
    // Filled with a visible character so that the terminating zero has to come from the call
    // itself.
    std::memset (text, 'x', sizeof (text));
    drive->writeParamLabel (0, text);
    EXPECT_STREQ (text, "%");
    drive->writeParamLabel (1, text);
    EXPECT_STREQ (text, " ");

    std::memset (text, 'x', sizeof (text));
    EXPECT_TRUE (drive->writeProductText (text));
    EXPECT_STREQ (text, "kelvara Drive");
    EXPECT_EQ (text[64], 0);
    // The product text may use bytes 0 to 64; this one lies just past them and has to keep its
    // filler.
    EXPECT_EQ (text[65], 'x');
    EXPECT_TRUE (drive->writeEffectName (text));
    EXPECT_STREQ (text, "Drive");
    EXPECT_TRUE (drive->writeMakerText (text));
    EXPECT_STREQ (text, "kelvara");
    EXPECT_EQ (drive->makerVersion(), 1000);
    EXPECT_EQ (drive->categoryCode(), 1);

    drive->writeProgramName (text);
    EXPECT_STREQ (text, "Default");
    char longName[] = "A program name longer than twenty-four";
    drive->storeProgramName (longName);
    drive->writeProgramName (text);
    // Names are cut to 24 characters, which ends this one after "th".
    EXPECT_STREQ (text, "A program name longer th");

    char insert[] = "insertSlot", stereo[] = "stereoInOut", other[] = "midiIn";
    EXPECT_EQ (drive->supports (insert), 1);
    EXPECT_EQ (drive->supports (stereo), 1);
    EXPECT_EQ (drive->supports (other), -1);

    drive->setParameter (0, 1.5f);
    void* block = nullptr;
    // Four floats of 4 bytes each. The block is allocated for the caller, who releases it with
    // free.
    ASSERT_EQ (drive->packParameters (&block, false), 16);
    float packed[4];
    std::memcpy (packed, block, sizeof (packed));
    std::free (block);
    // Packing hands out the stored value as it is, 1.5 included; the limit to 0..1 applies on the
    // way in.
    EXPECT_EQ (packed[0], 1.5f);
    EXPECT_EQ (packed[2], 1.0f);

    // Unpacking clamps to 0..1 and never reads past a short block.
    const float values[4] = { 1.5f, -0.5f, 0.25f, 0.75f };
    EXPECT_EQ (drive->unpackParameters ((void*) values, 16, true), 0);
    EXPECT_EQ (drive->getParameter (0), 1.0f);
    EXPECT_EQ (drive->getParameter (1), 0.0f);
    EXPECT_EQ (drive->getParameter (3), 0.75f);

    // Exactly two floats long, so reading a third would run past the allocation.
    auto* shortBlock = static_cast<float*> (std::malloc (2 * sizeof (float)));
    shortBlock[0] = 0.5f;
    shortBlock[1] = 0.125f;
    drive->unpackParameters (shortBlock, 8, true);
    std::free (shortBlock);
    EXPECT_EQ (drive->getParameter (0), 0.5f);
    EXPECT_EQ (drive->getParameter (1), 0.125f);
    // Parameters that the short block does not reach keep their values from the unpacking before.
    EXPECT_EQ (drive->getParameter (2), 0.25f);
    EXPECT_EQ (drive->getParameter (3), 0.75f);
    // Seven bytes hold just one whole float, so the first parameter changes and the second keeps
    // 0.125.
    drive->unpackParameters ((void*) values, 7, true);
    EXPECT_EQ (drive->getParameter (0), 1.0f);
    EXPECT_EQ (drive->getParameter (1), 0.125f);
}

TEST (EffectAlgorithmBase, DitherStatesFollowTheSeed)
{
    // Each state is the first draw times 4294967295 that reaches 16386, left first.
    detail::Random source (42);
    std::uint32_t l, r;
    {
        // While the scope lives, the dither states are drawn from this source, which makes them
        // repeatable.
        const detail::RandomScope scope (source);
        l = drawDitherState();
        r = drawDitherState();
    }
    // The same seed replays the same draws. Both states match the first two directly, so neither
    // draw was low enough to be repeated here.
    detail::Random check (42);
    EXPECT_EQ (l, check.next() * 4294967295u);
    EXPECT_EQ (r, check.next() * 4294967295u);
    EXPECT_GE (l, 16386u);
}

namespace
{
// The dither written out: frexpf's exponent, one advance, extended-precision noise and sum.
float ditherByTheRule (double y, std::uint32_t& state)
{
    int e = 0;
    // The exponent is taken from the value as a float, because that decides the size of the steps
    // being dithered. For 1.0 it is 1.
    std::frexp ((float) y, &e);
    advanceDither (state);
    // The state is centred on zero first, so the noise goes both ways. At exponent 0 it peaks near
    // 2147483647 x 5.5e-36 x 2^62, about 5.4e-8, and it doubles with each exponent.
    const long double noise = ((long double) ((double) state - 2147483647.0) * 5.5e-36L) * std::ldexp (1.0L, e + 62);
    // The sum is rounded to double first and then to float. That order is part of the rule, since
    // rounding twice can differ from rounding once in the last bit.
    return (float) (double) ((long double) y + noise);
}
} // namespace

TEST (EffectAlgorithmBase, OutputDitherAddsUnderOneFloatStep)
{
    std::uint32_t state = 0x12345678u;
    for (const double y : { 0.0, 1.0, -0.3, 1e-20, 3.0e38 })
    {
        std::uint32_t advanced = state;
        advanceDither (advanced);
        const float out = ditherToFloat (y, state);
        EXPECT_EQ (state, advanced);
        const float base = (float) y;
        // The distance between neighbouring floats at this size, 2^-23 for 1.0. Zero has no such
        // exponent, so it gets 2^-24 as its limit.
        const double step = y == 0.0 ? 5.96e-8 : std::ldexp (1.0, std::ilogb (base) - 23);
        EXPECT_LE (std::fabs ((double) out - (double) base), step) << y;
    }

    // The written-out rule, over the whole range of exponents.
    std::uint32_t fast = 0x9e3779b9u, slow = fast;
    std::uint32_t pick = 1;
    for (int i = 0; i < 200000; ++i)
    {
        pick = pick * 1664525u + 1013904223u;
        // The first factor lies between -0.5 and 0.5 and the exponent between -170 and 129, so the
        // samples run from below the smallest float to the top of its range.
        const double y = std::ldexp ((double) pick / 4294967296.0 - 0.5, (int) (pick % 300) - 170);
        const float expected = ditherByTheRule (y, slow);
        const float got = ditherToFloat (y, fast);
        // Compares the bits, which also tells 0 from -0.
        ASSERT_EQ (std::memcmp (&got, &expected, sizeof (float)), 0) << y;
    }

    // Zero receives at most about 5.4e-8.
    std::uint32_t extreme = 0xffffffffu; // advances to a large state
    for (int i = 0; i < 1000; ++i)
        EXPECT_LE (std::fabs (ditherToFloat (0.0, extreme)), 5.5e-8f);

    // A non-finite sample keeps its value; its dither still advances the state once.
    std::uint32_t s = 99, expected = 99;
    advanceDither (expected);
    EXPECT_TRUE (std::isnan (ditherToFloat (std::nan (""), s)));
    EXPECT_EQ (s, expected);
    EXPECT_EQ (ditherToFloat (HUGE_VAL, s), HUGE_VALF);
    // 1e300 is finite as a double but becomes infinite as a float, and the dither must not change
    // that.
    EXPECT_EQ (ditherToFloat (1e300, s), HUGE_VALF);
}

TEST (EffectAlgorithmBase, OutputDitherFollowsTheRuleWhereTheSumLandsNearlyHalfwayBetweenFloats)
{
    // Samples whose dithered sum falls within a few units of a double of a point halfway
    // between two floats: there the rounding is decided in the last bits of the sum.
    std::uint32_t pick = 7;
    for (int trial = 0; trial < 3000; ++trial)
    {
        pick = pick * 1664525u + 1013904223u;
        const std::uint32_t state = pick ^ 0x5bd1e995u;
        std::uint32_t advanced = state;
        advanceDither (advanced);

        const int e = (int) (pick % 200) - 120; // floats from 2^-121 to 2^79
        // The top 23 bits of the pick become the fraction, so the value is exactly a float between
        // 2^(e-1) and 2^e.
        const float f = (float) std::ldexp (1.0 + (double) (pick >> 9) / 8388608.0, e - 1);
        // Floats of this size are 2^(e-24) apart, so half a step is 2^(e-25). For e = 1 that is
        // 2^-24 above a value between 1 and 2.
        const double halfway = (double) f + std::ldexp (1.0, e - 25);
        // Subtracts the noise that the next advance will produce, so that adding it back lands
        // almost on the halfway point.
        const double y0 = halfway - ((double) advanced - 2147483647.0) * 5.5e-36 * std::ldexp (1.0, e + 62);
        // One unit in the last place of the double; the loop then tries 40 of them on either side.
        const double unit = std::ldexp (1.0, std::ilogb (y0) - 52);
        for (int k = -40; k <= 40; ++k)
        {
            const double y = y0 + k * unit;
            std::uint32_t byRule = state, byUs = state;
            const float expected = ditherByTheRule (y, byRule);
            const float got = ditherToFloat (y, byUs);
            ASSERT_EQ (std::memcmp (&got, &expected, sizeof (float)), 0) << y << " " << k;
            ASSERT_EQ (byUs, byRule);
        }
    }
}

TEST (EffectAlgorithmBase, FloatExponentIsFrexpsForEveryFiniteFloat)
{
    // Every exponent field, with mantissas at both ends and in between, and all signs.
    for (std::uint32_t field = 0; field < 255; ++field)
        for (std::uint32_t mantissa : { 0u, 1u, 2u, 3u, 0x1234u, 0x400000u, 0x7ffffeu, 0x7fffffu })
            for (std::uint32_t sign : { 0u, 0x80000000u })
            {
                // Puts the float together from its bits. The fields stop at 254 because 255 marks
                // infinities and NaN, and field 0 covers zero and the subnormals.
                const std::uint32_t bits = sign | (field << 23) | mantissa;
                float value;
                std::memcpy (&value, &bits, sizeof (value));
                int expected = 0;
                std::frexp (value, &expected);
                ASSERT_EQ (floatExponent (value), expected) << std::hex << bits;
            }
    // Runs through 1, 3, 7 and so on up to 2^23 - 1, so the highest set bit of a subnormal takes
    // each position once. The smallest is 2^-149, for which frexp gives -148.
    for (std::uint32_t m = 1; m < (1u << 23); m = m * 2 + 1)
    {
        float value;
        std::memcpy (&value, &m, sizeof (value));
        int expected = 0;
        std::frexp (value, &expected);
        EXPECT_EQ (floatExponent (value), expected);
    }
    // The C standard leaves frexp's exponent open for non-finite values, so the expected 0 is
    // written out here instead of being compared.
    EXPECT_EQ (floatExponent (HUGE_VALF), 0);
    EXPECT_EQ (floatExponent (-HUGE_VALF), 0);
    EXPECT_EQ (floatExponent (std::nanf ("")), 0);
}
