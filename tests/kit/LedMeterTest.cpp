/*
 * The tests feed peaks and elapsed seconds to push(), which turns them into decibel levels that
 * rise at once and fall at a steady rate. From those levels come the number of lit LEDs, the
 * readout text, the layout and the picture. changedAreas() compares earlier levels with the
 * current ones and returns the parts to repaint. Many tests read or write the level fields
 * directly, and positions hold for the 130 x 60 size set in the fixture.
 */
#include "LookTestSupport.h"
#include "kit/LedMeter.h"

#include <gtest/gtest.h>

#include <limits>

using namespace looktest;

namespace
{
// The tests address palette entries by index: P[4] is a lit LED, P[7] the last LED of a row, P[0]
// the field behind them and P[5] the readout ink.
const auto& P = tesk::palette();
constexpr float inf = std::numeric_limits<float>::infinity();
const float notANumber = std::numeric_limits<float>::quiet_NaN();

struct LedMeterTest : ::testing::Test
{
    tesk::LedMeter meter { dmSans(), "IN" };
    void SetUp() override { meter.setBounds (0, 0, 130, 60); }
};
} // namespace

TEST_F (LedMeterTest, StartsSilent)
{
    EXPECT_EQ (meter.dbLeft, -100.0f);
    EXPECT_EQ (meter.dbRight, -100.0f);
    EXPECT_EQ (meter.readoutDb, -100.0f);
    EXPECT_TRUE (meter.isOpaque());
    // Both start as true, so the checks fail if the call leaves them untouched.
    bool children = true, self = true;
    meter.getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self);
    EXPECT_FALSE (children);
    EXPECT_EQ (meter.layout().texts[1].text, "-INF DB");
}

TEST_F (LedMeterTest, LitCountAndReadoutText)
{
    // Sixteen LEDs of 3 dB cover -48 to 0. Halves round to the even count: -46.5 is 0.5 steps and
    // gives 0, -43.5 is 1.5 steps and gives 2. Plus infinity lights nothing, although a mere clamp
    // would give 16.
    const std::pair<float, int> counts[] = {
        { -100, 0 }, { -48, 0 }, { -46.5f, 0 }, { -45, 1 }, { -43.5f, 2 }, { -3, 15 }, { 0, 16 },
        { 6, 16 }, { notANumber, 0 }, { inf, 0 }, { -inf, 0 },
    };
    for (const auto& [db, n] : counts)
        EXPECT_EQ (tesk::LedMeter::litCount (db), n) << db;

    // The readout gives up at -48.5, half a decibel below the bottom of the LED scale. Positive
    // levels carry no plus sign.
    const std::pair<float, const char*> texts[] = {
        { -6, "-6.0 DB" }, { 2.5f, "2.5 DB" }, { 0, "0.0 DB" }, { -48.4f, "-48.4 DB" },
        { -48.5f, "-INF DB" }, { -100, "-INF DB" }, { notANumber, "-INF DB" }, { inf, "-INF DB" },
    };
    for (const auto& [db, text] : texts)
        EXPECT_EQ (tesk::LedMeter::readoutText (db), text) << db;
}

TEST_F (LedMeterTest, RisesAtOnceAndFallsAt26DbPerSecond)
{
    // A peak of 0.1 is 20 * log10(0.1) = -20 dB, and zero elapsed seconds do not hold back a rise.
    meter.push (0.1f, 0.1f, 0.0);
    EXPECT_NEAR (meter.dbLeft, -20.0f, 1e-4);
    EXPECT_NEAR (meter.dbRight, -20.0f, 1e-4);
    // Ten steps of 0.1 s make one second, so the level drops by 26 dB to -46, which is 0.67 of a
    // step and still lights one LED.
    for (int i = 0; i < 10; ++i)
        meter.push (0.0f, 0.0f, 0.1);
    EXPECT_NEAR (meter.dbLeft, -46.0f, 1e-3);
    EXPECT_EQ (tesk::LedMeter::litCount (meter.dbLeft), 1);
    EXPECT_EQ (meter.layout().texts[1].text, "-46.0 DB");
    meter.push (0.0f, 0.0f, 0.1);
    EXPECT_NEAR (meter.dbLeft, -48.6f, 1e-3);
    EXPECT_EQ (tesk::LedMeter::litCount (meter.dbLeft), 0);
    EXPECT_EQ (meter.layout().texts[1].text, "-INF DB");

    meter.push (1.0f, 0.0f, 0.0);
    EXPECT_FLOAT_EQ (meter.dbLeft, 0.0f);
    // The right channel also got a silent peak, but with no time elapsed it stays at -48.6. The
    // readout follows the louder left side.
    EXPECT_EQ (tesk::LedMeter::litCount (meter.dbRight), 0);
    EXPECT_EQ (tesk::LedMeter::litCount (meter.dbLeft), 16);
    EXPECT_EQ (meter.layout().texts[1].text, "0.0 DB");

    // A fall never goes below the new peak.
    meter.push (0.25f, 0.25f, 10.0);
    EXPECT_NEAR (meter.dbLeft, 20 * std::log10 (0.25f), 1e-4);

    // Levels above 0 dB are kept and shown in the readout, while the LED count stays at 16.
    meter.push (2.0f, 0.0f, 0.0);
    EXPECT_NEAR (meter.dbLeft, 6.0206f, 1e-3);
    EXPECT_EQ (tesk::LedMeter::litCount (meter.dbLeft), 16);
    EXPECT_EQ (meter.layout().texts[1].text, "6.0 DB");
}

TEST_F (LedMeterTest, InputThatIsNotFiniteNeverSticks)
{
    // Peaks that are not finite count as silence.
    meter.push (inf, notANumber, 0.0);
    EXPECT_EQ (meter.dbLeft, -100.0f);
    EXPECT_EQ (meter.dbRight, -100.0f);
    EXPECT_EQ (meter.layout().texts[1].text, "-INF DB");
    meter.push (-inf, -0.5f, 0.0);
    EXPECT_EQ (meter.dbLeft, -100.0f);

    // A time that is negative or not a number makes nothing rise or fall.
    meter.push (0.1f, 0.1f, 0.0);
    // Multiplied into the fall rate, a negative time would raise the level and NaN would spoil it,
    // so such times must count as no time at all.
    for (double seconds : { -1.0, -1e300, std::nan ("") })
    {
        meter.push (0.0f, 0.0f, seconds);
        EXPECT_NEAR (meter.dbLeft, -20.0f, 1e-4) << seconds;
        EXPECT_NEAR (meter.readoutDb, -20.0f, 1e-4) << seconds;
    }
    // An endless time drops to the new peak.
    meter.push (0.0f, 0.0f, std::numeric_limits<double>::infinity());
    EXPECT_EQ (meter.dbLeft, -100.0f);

    // A level written from outside that is not finite lights nothing and recovers.
    meter.dbLeft = notANumber;
    const auto image = snapshot (meter);
    EXPECT_TRUE (near (at (image, 14, 25), P[0].overlaidWith (P[4].withAlpha (0.22f))));
    meter.push (0.5f, 0.0f, 0.1);
    EXPECT_NEAR (meter.dbLeft, 20 * std::log10 (0.5f), 1e-4);
}

TEST_F (LedMeterTest, LedsAndRowsAtTheirPlaces)
{
    // -20 dB is 28 / 3 = 9.33 steps above the bottom, hence 9 LEDs.
    meter.push (1.0f, 0.1f, 0.0); // left 16 lit, right −20 dB: 9 lit
    const auto unlit = P[0].overlaidWith (P[4].withAlpha (0.22f));
    for (float scale : { 1.0f, 2.0f })
    {
        const auto image = snapshot (meter, scale);
        const float leftY = 25.0f, rightY = 34.0f;
        for (int i = 0; i < 16; ++i)
        {
            // LED centres are 6.6 apart, from 14 for the first to 113 for the last. Half that
            // distance, used below, hits the gap after each LED.
            const float x = 14.0f + 6.6f * (float) i;
            const auto left = at (image, x, leftY, scale);
            EXPECT_TRUE (near (left, i == 15 ? P[7] : P[4], 20)) << "left " << i << " @" << scale;
            const auto right = at (image, x, rightY, scale);
            EXPECT_TRUE (near (right, i < 9 ? P[4] : unlit, 20)) << "right " << i << " @" << scale;
            // Between LEDs and between rows: the black field.
            EXPECT_TRUE (near (at (image, x + 3.3f, leftY, scale), P[0], 2)) << i;
        }
        // Halfway between the row centres at 25 and 34.
        EXPECT_TRUE (near (at (image, 60, 29.5f, scale), P[0], 2));
        // Label on top, readout at the bottom, row letters at the left.
        int labelInk = 0, readoutInk = 0, letterInk = 0;
        // Walks device pixels and divides by the scale, so the same logical bands apply at both
        // scales. The brightness limits keep the dark field from counting as ink.
        for (int y = 0; y < (int) (60 * scale); ++y)
            for (int x = 0; x < (int) (130 * scale); ++x)
            {
                const auto c = image.getPixelAt (x, y);
                const float ly = (float) y / scale, lx = (float) x / scale;
                if (ly < 16 && near (c, P[4], 60) && c.getBrightness() > 0.5f)
                    ++labelInk;
                if (ly >= 45 && near (c, P[5], 60) && c.getBrightness() > 0.4f)
                    ++readoutInk;
                if (lx < 8 && ly > 19 && ly < 39 && c.getBrightness() > 0.3f)
                    ++letterInk;
            }
        EXPECT_GT (labelInk, 5) << scale;
        EXPECT_GT (readoutInk, 5) << scale;
        EXPECT_GT (letterInk, 3) << scale;
    }
}

TEST_F (LedMeterTest, LayoutItems)
{
    const auto layout = meter.layout();
    // The order is label, readout, then the row letters L and R; other tests rely on the readout
    // being entry 1.
    ASSERT_EQ (layout.texts.size(), 4);
    EXPECT_EQ (layout.texts[0].text, "IN");
    EXPECT_EQ (layout.texts[0].area, juce::Rectangle<float> (0, 2, 130, 14));
    EXPECT_FLOAT_EQ (layout.texts[0].font.getExtraKerningFactor(), 0.16f);
    EXPECT_TRUE (layout.texts[0].flag);
    EXPECT_EQ (layout.texts[1].area, juce::Rectangle<float> (0, 45, 130, 13));
    EXPECT_EQ (layout.texts[1].font.getTypefacePtr(), dmSans().regular);
    EXPECT_EQ (layout.texts[1].ink, P[5]);
    EXPECT_EQ (layout.texts[2].text, "L");
    EXPECT_EQ (layout.texts[2].area, juce::Rectangle<float> (0, 20, 8, 10));
    EXPECT_EQ (layout.texts[3].text, "R");
    EXPECT_EQ (layout.texts[3].area, juce::Rectangle<float> (0, 29, 8, 10));
    EXPECT_FALSE (layout.texts[3].flag);
    ASSERT_EQ (layout.shapes.size(), 1);
    // The field reaches 2.5 beyond the outermost LED centres on each side: 14 - 2.5 = 11.5, and 99
    // + 5 = 104 wide.
    EXPECT_EQ (layout.shapes[0].area, juce::Rectangle<float> (11.5f, 22.5f, 104, 14));

    tesk::LedMeter lower (dmSans(), "out");
    // The label keeps its case, unlike knob titles.
    EXPECT_EQ (lower.layout().texts[0].text, "out");
}

TEST_F (LedMeterTest, RepaintsOnlyWhatChanged)
{
    // Writes the levels without the rise and fall of push(), with the readout at the louder side,
    // as push() leaves it.
    auto setLevels = [this] (float left, float right)
    {
        meter.dbLeft = left;
        meter.dbRight = right;
        meter.readoutDb = std::max (left, right);
    };

    // Same counts and text: nothing.
    meter.push (0.1f, 0.1f, 0.0);
    // The arguments are the earlier left, right and readout levels; the current ones come from the
    // fields.
    EXPECT_TRUE (meter.changedAreas (meter.dbLeft, meter.dbRight, meter.readoutDb).isEmpty());
    meter.push (0.1f, 0.1f, 0.0);
    // What counts is LED counts and text, not the raw floats, so a level that differs from -20 by
    // a rounding error repaints nothing.
    EXPECT_TRUE (meter.changedAreas (-20.0f, -20.0f, -20.0f).isEmpty());

    // Left row from 9 to 16 LEDs and a new readout; right row unchanged.
    setLevels (0.0f, -20.0f);
    const auto areas = meter.changedAreas (-20.0f, -20.0f, -20.0f);
    ASSERT_EQ (areas.getNumRectangles(), 2);
    // LEDs 9 to 15: x from floor(14 + 59.4 − 3) = 70 to ceil(14 + 99 + 3) = 116; y 22 to 28.
    EXPECT_EQ (areas.getRectangle (0), juce::Rectangle<int> (70, 22, 46, 6));
    EXPECT_EQ (areas.getRectangle (1), juce::Rectangle<int> (0, 45, 130, 13));

    // Only the readout's text changes (−20.5 to −20.0 keeps 9 LEDs).
    setLevels (-20.0f, -20.0f);
    const auto textOnly = meter.changedAreas (-20.5f, -20.5f, -20.5f);
    ASSERT_EQ (textOnly.getNumRectangles(), 1);
    EXPECT_EQ (textOnly.getRectangle (0), juce::Rectangle<int> (0, 45, 130, 13));

    // The right row falling from 9 LEDs to none: LEDs 0 to 8, x 11 to ceil(14 + 52.8 + 3) = 70,
    // on the row at y 34.
    setLevels (-20.0f, -100.0f);
    const auto right = meter.changedAreas (-20.0f, -20.0f, -20.0f);
    ASSERT_EQ (right.getNumRectangles(), 1);
    EXPECT_EQ (right.getRectangle (0), juce::Rectangle<int> (11, 31, 59, 6));
}
