/*
 * Checks the drawing kit's inks, text layout, keys, segmented rows and icon shapes. Colours, fonts
 * and paths are compared directly as values, while painted output goes through kittest::render
 * into an image whose pixels are then sampled, counted or compared. Several tests render the same
 * thing twice with one input changed, so that a difference in pixels can be put down to that
 * input. The shared kittest::accent has to stay below the brightness limit and red enough for the
 * redness checks to hold.
 */
#include "KitTestSupport.h"

#include "kit/KitDraw.h"

using namespace teskkit;
using kittest::accent;

namespace
{
    State with (bool over, bool disabled)
    {
        // The remaining fields keep their defaults, so a table row differs from a plain {} state
        // just in these two flags.
        State s;
        s.over = over;
        s.disabled = disabled;
        return s;
    }
}

TEST (KitInks, TableHoldsTheEightInks)
{
    // In ARGB order, so 0x24ffffff is white at alpha 36 of 255, about 14 %; the other seven inks
    // are opaque. The order matters as well, since inks are looked up by index.
    const juce::uint32 expected[] = { 0xfff4f4f5, 0xffa7a9b0, 0xff6c6e76, 0xff0c0d0f,
                                      0xff1b1c20, 0xff2a2c31, 0x24ffffff, 0xff0b0b0d };
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (inks()[i].getARGB(), expected[i]) << i;
    // Equal addresses show that each call hands out the same table rather than a fresh copy.
    EXPECT_EQ (&inks(), &inks());
}

TEST (KitInks, KeyInkFollowsFinishAndState)
{
    const juce::Colour pale (0xffe0f0ff);
    // The table below needs one accent on each side of 0.62. If either colour is changed past that
    // limit, the test stops here instead of failing later in rows that look unrelated.
    ASSERT_GT (pale.getPerceivedBrightness(), 0.62f);
    ASSERT_LT (accent.getPerceivedBrightness(), 0.62f);

    struct Case { Finish finish; bool on; State state; juce::Colour accent; juce::uint32 argb; };
    // Disabled outranks on: pearl that is on and disabled gets its off ink at 0.45 alpha, not
    // white. Hover lifts graphite's off ink from 0.86 alpha to opaque but leaves pearl's as it is.
    // With a pale accent, pearl and matte switch from white to a dark ink, which keeps the caption
    // readable.
    const Case cases[] = {
        { pearl, true, {}, accent, 0xffffffff },
        { pearl, true, {}, pale, 0xff15171b },
        { pearl, false, {}, accent, 0xff24262c },
        { pearl, false, with (true, false), accent, 0xff24262c },
        { pearl, true, with (false, true), accent, juce::Colour (0xff24262c).withAlpha (0.45f).getARGB() },
        { graphite, true, {}, accent, 0xff0b0b0d },
        { graphite, false, {}, accent, juce::Colour (0xfff4f4f5).withAlpha (0.86f).getARGB() },
        { graphite, false, with (true, false), accent, 0xfff4f4f5 },
        { matte, true, {}, accent, 0xffffffff },
        { matte, true, {}, pale, 0xff0b0b0d },
        { smoke, true, {}, accent, accent.interpolatedWith (juce::Colours::white, 0.25f).getARGB() },
        { glass, true, {}, accent, 0xffffffff },
        { glass, false, {}, accent, juce::Colour (0xfff4f4f5).withAlpha (0.92f).getARGB() },
        { pearlGlass, true, {}, accent, Draw::accentOnWhite (accent).getARGB() },
        { glass, true, with (false, true), accent, 0xff6c6e76 },
    };
    // The message leaves out state and accent, so rows such as the three with pearl on have to be
    // told apart by their expected ARGB value.
    for (const auto& c : cases)
        EXPECT_EQ (Draw::keyInk (c.finish, c.on, c.state, c.accent).getARGB(), c.argb)
            << "finish " << c.finish << " on " << c.on;
}

TEST (KitInks, AccentOnWhiteDarkensOnlyBrightColours)
{
    // White needs three darkenings to fall to 0.55 or below.
    auto expected = juce::Colours::white;
    for (int i = 0; i < 3; ++i)
        expected = expected.darker (0.25f);
    EXPECT_EQ (Draw::accentOnWhite (juce::Colours::white), expected);
    EXPECT_LE (expected.getPerceivedBrightness(), 0.55f);
    // Each darker (0.25f) divides the channels by 1.25, so white goes 1.0, 0.8, 0.64, 0.51. Two
    // steps are still above 0.55, which proves that the third is needed and that the loop above
    // does not overshoot.
    EXPECT_GT (juce::Colours::white.darker (0.25f).darker (0.25f).getPerceivedBrightness(), 0.55f);

    // A colour already dark enough comes back bit for bit, without a single darkening step.
    EXPECT_EQ (Draw::accentOnWhite (accent), accent);
    EXPECT_EQ (Draw::accentOnWhite (juce::Colours::black), juce::Colours::black);

    // Painted on white, the result is what was asked for.
    const auto img = kittest::render (10, 10, 1.0f, [] (juce::Graphics& g) {
        g.setColour (Draw::accentOnWhite (juce::Colour (0xffffee88)));
        g.fillRect (0, 0, 10, 10);
    }, juce::Colours::white);
    // The limit is 0.01 looser than the 0.55 above, which leaves room for 8-bit rounding in the
    // painted pixel.
    EXPECT_LE (img.getPixelAt (5, 5).getPerceivedBrightness(), 0.56f);
}

TEST (KitText, CaptionShrinksButNeverBelowSeventyTwoPercent)
{
    const auto& f = kittest::fonts();
    const auto fits = Draw::captionFont (f, "ON", 100, 12);
    EXPECT_FLOAT_EQ (fits.getHeight(), 12.0f);
    EXPECT_FLOAT_EQ (fits.getExtraKerningFactor(), 0.14f);

    const auto wide = f.get (true, 12, 0.14f).getStringWidthFloat ("ECHO TIME");
    // Of the width passed in, 8 units are margin and the rest is room for the text. With 0.9 of
    // the needed width left, the size falls to 12 * 0.9 = 10.8, and the kerning tightens from 0.14
    // to 0.1.
    const auto some = Draw::captionFont (f, "ECHO TIME", wide * 0.9f + 8, 12);
    EXPECT_LT (some.getHeight(), 12.0f);
    EXPECT_NEAR (some.getHeight(), 12.0f * 0.9f, 0.01f);
    EXPECT_FLOAT_EQ (some.getExtraKerningFactor(), 0.1f);

    // Here 12 units of room would call for a far smaller font, but the size stops at 12 * 0.72 =
    // 8.64 and the caption may overrun.
    const auto floor = Draw::captionFont (f, "A VERY LONG CAPTION INDEED", 20, 12);
    EXPECT_NEAR (floor.getHeight(), 12.0f * 0.72f, 0.001f);

    // Zero or negative room still gives a drawable font.
    EXPECT_NEAR (Draw::captionFont (f, "X", 0, 10).getHeight(), 7.2f, 0.001f);
    // An empty caption needs no width, so it counts as fitting even with no room and keeps its
    // full size.
    EXPECT_FLOAT_EQ (Draw::captionFont (f, "", 0, 10).getHeight(), 10.0f);
}

TEST (KitText, LineBreakSplitsAtTheVerticalCentre)
{
    const auto rowsWithInk = [] (const juce::String& s) {
        const auto img = kittest::render (120, 60, 1.0f, [&] (juce::Graphics& g) {
            Draw::text (g, kittest::fonts(), s, { 0, 0, 120, 60 }, juce::Colours::white, 12);
        });
        std::vector<bool> rows (60, false);
        // A row counts as inked from one pixel with alpha above 100, so faint antialiased fringes
        // don't register.
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 120; ++x)
                if (img.getPixelAt (x, y).getAlpha() > 100)
                    rows[(size_t) y] = true;
        return rows;
    };

    const auto one = rowsWithInk ("SYNC");
    const auto two = rowsWithInk ("SYNC\nFREE");
    EXPECT_TRUE (one[30]) << "a single line sits on the centre";
    bool above = false, below = false;
    // Rows 29 and 30 next to the centre are left out of both scans, so ink there cannot pass for a
    // line above or below.
    for (int y = 0; y < 29; ++y) above = above || two[(size_t) y];
    for (int y = 31; y < 60; ++y) below = below || two[(size_t) y];
    EXPECT_TRUE (above);
    EXPECT_TRUE (below);
    EXPECT_FALSE (two[30]) << "the first line ends at the centre, the second starts there";
}

// Every break: the line before it goes just above the middle of the area, the rest into
// the half below at 0.92 of the size. Drawn here line by line from that rule.
TEST (KitText, LinesOfManyBreaksStackAsEachBreakHalvesTheRest)
{
    const juce::Rectangle<float> area (0, 0, 140, 90);
    const auto drawn = [&] (const juce::String& s) {
        return kittest::render (140, 90, 2.0f, [&] (juce::Graphics& g) {
            Draw::text (g, kittest::fonts(), s, area, juce::Colours::white, 12);
        });
    };
    const auto byRule = [&] (const juce::String& s) {
        return kittest::render (140, 90, 2.0f, [&] (juce::Graphics& g) {
            auto box = area;
            float size = 12;
            // Empty tokens are kept: "HIGH\n" yields "HIGH" and "", and "ONE\n\nTHREE" yields
            // three lines. Each break therefore still shrinks and moves what follows.
            auto lines = juce::StringArray::fromTokens (s, "\n", "");
            for (int i = 0; i + 1 < lines.size(); ++i)
            {
                // For "a\nb\nc" the first break gives size 11.04 and line height 13.04, so "a"
                // fills y 31.96 to 45 and the rest gets 45 to 58.04. The second gives size 10.16
                // around a middle of 51.52. The pieces hold no breaks themselves, so this path
                // relies on single-line drawing alone.
                size *= 0.92f;
                const float lh = size + 2, mid = box.getCentreY();
                Draw::text (g, kittest::fonts(), lines[i], { box.getX(), mid - lh, box.getWidth(), lh }, juce::Colours::white, size);
                box = { box.getX(), mid, box.getWidth(), lh };
            }
            Draw::text (g, kittest::fonts(), lines[lines.size() - 1], box, juce::Colours::white, size);
        });
    };

    for (const char* s : { "SYNC\nFREE", "A>B\nCOPY\nSWAP", "\nLOW", "HIGH\n", "ONE\n\nTHREE", "a\nb\nc\nd\ne" })
    {
        const auto a = drawn (s), b = byRule (s);
        int differing = 0, inked = 0;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
            {
                differing += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
                inked += a.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;
            }
        EXPECT_EQ (differing, 0) << s;
        // Two blank images would also match, so this makes sure that something was drawn.
        EXPECT_GT (inked, 20) << s;
    }
}

TEST (KitText, HundredThousandBreaksDrawOnceEachLine)
{
    // At 0.92 per break the size is about 0.003 after a hundred lines, so nearly all of these
    // lines are too small to see. What is tested is that such a count is worked through at all;
    // one nested call per break would go 100,000 deep.
    const auto draw = [] (const juce::String& s) {
        return kittest::render (120, 60, 1.0f, [&] (juce::Graphics& g) {
            Draw::text (g, kittest::fonts(), s, { 0, 0, 120, 60 }, juce::Colours::white, 12);
        });
    };
    const auto countDiffering = [] (const juce::Image& a, const juce::Image& b) {
        int n = 0;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                n += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
        return n;
    };

    // Empty lines after the second draw nothing and leave the first two where they were.
    const auto two = draw ("SYNC\nFREE\n");
    // The reference ends in a break too, because a break after FREE is what lifts it above the
    // middle of its box and shrinks it again. Without that break FREE would sit elsewhere and the
    // images would differ.
    EXPECT_EQ (countDiffering (draw ("SYNC\nFREE" + juce::String::repeatedString ("\n", 100000)), two), 0);
    EXPECT_GT (countDiffering (two, draw ("")), 40);

    // As many short lines: each drawn once, smaller and lower than the one before.
    const auto lines = draw (juce::String::repeatedString ("X\n", 100000));
    EXPECT_GT (countDiffering (lines, draw ("")), 10);
}

TEST (KitText, KitFontsSkipZeroAndNonFiniteKerning)
{
    const KitFonts empty;
    EXPECT_FLOAT_EQ (empty.get (true, 12, 0).getExtraKerningFactor(), 0.0f);
    EXPECT_TRUE (empty.get (true, 12, 0).isBold());
    EXPECT_FALSE (empty.get (false, 12, 0).isBold());
    EXPECT_FLOAT_EQ (empty.get (false, 12, -0.1f).getExtraKerningFactor(), -0.1f);
    // NaN compares unequal to zero, so a plain test for non-zero kerning would let it through to
    // the font. Negative kerning is valid and passes unchanged, as the line above shows.
    EXPECT_FLOAT_EQ (empty.get (false, 12, std::numeric_limits<float>::quiet_NaN()).getExtraKerningFactor(), 0.0f);
    EXPECT_FLOAT_EQ (empty.get (false, 12, std::numeric_limits<float>::infinity()).getExtraKerningFactor(), 0.0f);
}

TEST (KitText, HaloDrawsBehindTheText)
{
    TextItem item { "MIX", juce::Font (14.0f, juce::Font::bold), { 0, 0, 60, 20 }, juce::Justification::centred,
                    juce::Colours::white, false, juce::Colours::red };
    const auto paint = [&] (bool halo) {
        // Both renders use the same item, so the halo flag is their sole difference.
        item.halo = halo;
        return kittest::render (60, 20, 1.0f, [&] (juce::Graphics& g) { item.draw (g); });
    };
    const auto plain = paint (false), haloed = paint (true);
    int redPlain = 0, redHalo = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 60; ++x)
        {
            redPlain += kittest::redness (plain.getPixelAt (x, y)) > 60;
            redHalo += kittest::redness (haloed.getPixelAt (x, y)) > 60;
        }
    // The white text must not register as red, otherwise the count for the halo below would prove
    // nothing.
    EXPECT_EQ (redPlain, 0);
    EXPECT_GT (redHalo, 10);
}

TEST (KitKeys, PressedBodyMovesDownHalfAUnitAndDisabledFades)
{
    // Column 10 of a pearl key: the first opaque row of the body shadow and body.
    const auto topRow = [] (bool down, float scale) {
        State s;
        s.down = down;
        const auto img = kittest::render (40, 30, scale, [&] (juce::Graphics& g) {
            Draw::keyBody (g, pearl, { 0.5f, 4, 39, 20 }, false, s, accent);
        });
        for (int y = 0; y < img.getHeight(); ++y)
            if (img.getPixelAt ((int) (20 * scale), y).getAlpha() > 200)
                return y;
        // A blank render gives -1 for both states, which fails the + 1 comparison below instead of
        // passing unnoticed.
        return -1;
    };
    // At scale 2 half a unit is exactly one pixel row; at scale 1 the shift would fall between
    // rows.
    EXPECT_EQ (topRow (true, 2.0f), topRow (false, 2.0f) + 1);

    const auto alphaAt = [] (bool disabled) {
        State s;
        s.disabled = disabled;
        const auto img = kittest::render (40, 30, 1.0f, [&] (juce::Graphics& g) {
            Draw::keyBody (g, pearl, { 0, 4, 40, 20 }, true, s, accent);
        });
        // The centre of the key, which spans x 0 to 40 and y 4 to 24, well away from its rounded
        // edges.
        return img.getPixelAt (20, 14).getFloatAlpha();
    };
    EXPECT_NEAR (alphaAt (false), 1.0f, 0.01f);
    EXPECT_LT (alphaAt (true), 0.75f);
}

TEST (KitKeys, CaptionSizeIsClamped)
{
    EXPECT_FLOAT_EQ (Draw::captionSize (10), 9.0f);
    // 25 falls between the limits and gives 10.5, which is 0.42 of it. 10 and 60 land on the lower
    // and upper ends.
    EXPECT_FLOAT_EQ (Draw::captionSize (25), 10.5f);
    EXPECT_FLOAT_EQ (Draw::captionSize (60), 12.0f);
}

TEST (KitSegmented, EmptyRowDrawsTrackAndOneSegment)
{
    const auto img = kittest::render (100, 30, 1.0f, [] (juce::Graphics& g) {
        // With no labels the row still counts as one segment, and selected index 0 fills it with
        // the accent.
        Draw::segmented (g, kittest::fonts(), pearl, { 0, 0, 100, 30 }, {}, 0, -1, {}, accent, {});
    });
    EXPECT_GT (kittest::redness (img.getPixelAt (50, 15)), 100) << "the one segment is drawn selected";
    // Degenerate areas draw nothing harmful.
    kittest::render (10, 10, 1.0f, [] (juce::Graphics& g) {
        Draw::segmented (g, kittest::fonts(), pearl, { 0, 0, 0, 0 }, { "A", "B" }, 0, 1, {}, accent, {});
        Draw::button (g, kittest::fonts(), pearl, { 0, 0, 0, 0 }, "X", true, {}, accent, play, true);
    });
}

TEST (KitSegmented, DividersSeparateUnselectedSegmentsExceptOnMatte)
{
    // Three segments 50 wide from x = 2.5; their dividers fall on pixels 52 and 102.
    const auto shadeAt = [] (Finish finish, int selected, int x) {
        const auto img = kittest::render (155, 30, 1.0f, [&] (juce::Graphics& g) {
            // The labels are empty so that no glyph can colour a sampled pixel.
            Draw::segmented (g, kittest::fonts(), finish, { 0, 0, 155, 30 }, { "", "", "" }, selected, -1, {}, accent, {});
        });
        return img.getPixelAt (x, 15).getBrightness();
    };
    // Pixel 77 is the middle of the second segment, so with nothing selected it shows the bare
    // track.
    const float track = shadeAt (pearl, -1, 77);
    EXPECT_LT (shadeAt (pearl, -1, 52), track - 0.03f);
    EXPECT_LT (shadeAt (pearl, -1, 102), track - 0.03f);
    // With segment 0 selected, pixel 102 still lies between two unselected segments and keeps its
    // divider. Pixel 52 borders the selection and is not checked.
    EXPECT_LT (shadeAt (pearl, 0, 102), track - 0.03f);
    EXPECT_NEAR (shadeAt (matte, -1, 52), shadeAt (matte, -1, 77), 0.01f);
    EXPECT_NEAR (shadeAt (matte, -1, 102), shadeAt (matte, -1, 77), 0.01f);
}

TEST (KitIcons, EveryIconHasAShapeAndUnknownOnesAreEmpty)
{
    const juce::Rectangle<float> box (0, 0, 40, 40);
    EXPECT_TRUE (iconPath (none, box).isEmpty());
    EXPECT_TRUE (iconPath ((Icon) 15, box).isEmpty());
    EXPECT_TRUE (iconPath ((Icon) -1, box).isEmpty());
    // Valid icons run from 1 to 14. Adding one means raising this limit and the out-of-range value
    // 15 above together.
    for (int i = 1; i <= 14; ++i)
    {
        const auto p = iconPath ((Icon) i, box);
        ASSERT_FALSE (p.isEmpty()) << i;
        const auto b = p.getBounds();
        EXPECT_TRUE (box.expanded (1).contains (b)) << i;
        // A bounding box of more than 20 square units rules out a path that is not empty but
        // collapsed to a dot or line.
        EXPECT_GT (b.getWidth() * b.getHeight(), 20.0f) << i;
    }
    // The play triangle and the sine's first half (above the centre line).
    EXPECT_NEAR (iconPath (play, box).getBounds().getX(), 20 - 0.22f * 40, 0.01f);
    const auto sine = iconPath (sineWave, box).getBounds();
    // The crest is 0.3 of the box above the centre, plus half of the 0.07 stroke: 20 - 12 - 1.4 =
    // 6.6. Y grows downwards, so the top of the bounds is the crest.
    EXPECT_NEAR (sine.getY(), 20 - 0.3f * 40 - 0.07f * 40 / 2, 0.3f);
}
