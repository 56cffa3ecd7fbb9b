/*
 * Pins down the layout and the painted pixels of tesk::DarkKey and tesk::PresetField, and the
 * strokes that tesk::drawIcon makes. The layout tests compare the boxes, fonts and inks that
 * layout() reports, without painting. The paint tests render an image and sample single pixels or
 * count inked ones, with tolerances that allow for antialiasing and blending. Where a test also
 * runs at scale 2, the areas to count in are multiplied by the scale, because they are given in
 * image pixels.
 */
#include "LookTestSupport.h"
#include "kit/HeaderKeys.h"

#include <gtest/gtest.h>

using namespace looktest;

namespace
{
const auto& P = tesk::palette();

// Body sample away from the icon and caption, and the outline pixel at the middle of the left edge.
constexpr float bodyX = 3.0f, bodyY = 14.0f;

// Forces the button state directly, so hover and pressed looks can be painted without a pointer.
juce::Image paintKey (tesk::DarkKey& key, juce::Button::ButtonState state, float scale = 1.0f)
{
    key.setState (state);
    return snapshot (key, scale);
}

// Counts the pixels close to ink, with the right and bottom edges of area excluded. Fully
// transparent pixels are skipped, since they read as black and could pass for dark ink. The area
// is in image pixels, so callers must scale it themselves.
int inked (const juce::Image& image, juce::Colour ink, juce::Rectangle<int> area, int tolerance = 40)
{
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            if (c.getAlpha() > 0 && near (c, ink, tolerance))
                ++n;
        }
    return n;
}
} // namespace

TEST (DarkKey, ConstructionAndLayout)
{
    tesk::DarkKey key (dmSans(), "Undo", tesk::Icon::undo, {});
    key.setBounds (0, 0, 30, 28);
    EXPECT_EQ (key.getName(), "Undo");
    EXPECT_EQ (key.getTitle(), "Undo");
    EXPECT_FALSE (key.lit);
    EXPECT_FALSE (key.getWantsKeyboardFocus());
    EXPECT_EQ (key.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));

    // With an empty caption the layout has no text item at all, rather than an empty one.
    const auto iconOnly = key.layout();
    EXPECT_TRUE (iconOnly.texts.isEmpty());
    ASSERT_EQ (iconOnly.shapes.size(), 1);
    EXPECT_EQ (iconOnly.shapes[0].area, juce::Rectangle<float> (0, 0, 30, 28));
    EXPECT_FALSE (iconOnly.shapes[0].round);

    tesk::DarkKey a (dmSans(), "A", tesk::Icon::none, "A");
    a.setBounds (0, 0, 30, 28);
    auto captioned = a.layout();
    ASSERT_EQ (captioned.texts.size(), 1);
    const auto& item = captioned.texts[0];
    EXPECT_EQ (item.text, "A");
    EXPECT_EQ (item.font.getTypefacePtr(), dmSans().bold);
    EXPECT_FLOAT_EQ (item.font.getHeight(), 12.0f);
    EXPECT_FLOAT_EQ (item.font.getExtraKerningFactor(), 0.06f);
    EXPECT_EQ (item.area, juce::Rectangle<float> (0, 0, 30, 28));
    EXPECT_EQ (item.justification, juce::Justification (juce::Justification::centred));
    EXPECT_EQ (item.ink, P[4]);
    EXPECT_TRUE (item.flag);
    // The layout is worked out on each call, so a change of lit shows in the next one without a
    // repaint.
    a.lit = true;
    EXPECT_EQ (a.layout().texts[0].ink, P[6]);
}

TEST (DarkKey, FillsAndOutlinesInEachState)
{
    tesk::DarkKey key (dmSans(), "B", tesk::Icon::none, "B");
    key.setBounds (0, 0, 30, 28);
    key.setVisible (true);

    struct Case
    {
        const char* what;
        bool lit, enabled;
        juce::Button::ButtonState state;
        juce::Colour body;
        bool outlined;
    };
    const Case cases[] = {
        { "plain", false, true, juce::Button::buttonNormal, P[1], true },
        { "hover", false, true, juce::Button::buttonOver, P[2], true },
        { "pressed", false, true, juce::Button::buttonDown, P[2].darker (0.15f), true },
        { "lit", true, true, juce::Button::buttonNormal, P[4], false },
        { "lit pressed", true, true, juce::Button::buttonDown, P[4].darker (0.15f), false },
        { "disabled", false, false, juce::Button::buttonNormal, P[1].withAlpha (0.6f), true },
        // Disabled wins over lit: the dark disabled body, outlined, with dim light ink.
        { "lit disabled", true, false, juce::Button::buttonNormal, P[1].withAlpha (0.6f), true },
    };
    for (const auto& c : cases)
        for (float scale : { 1.0f, 2.0f })
        {
            // Each case sets lit, enabled and state anew, because the one key is reused and would
            // otherwise carry over the look of the case before.
            key.lit = c.lit;
            key.setEnabled (c.enabled);
            const auto image = paintKey (key, c.enabled ? c.state : juce::Button::buttonNormal, scale);
            const auto body = at (image, bodyX, bodyY, scale);
            EXPECT_TRUE (near (body, c.body)) << c.what << " @" << scale;
            // Alpha is checked apart from the colour: a disabled body at 0.6 should read about 153
            // of 255.
            EXPECT_NEAR (body.getAlpha(), c.body.getAlpha(), 3) << c.what;
            const auto edge = at (image, 0, bodyY, scale);
            // The outline stays opaque even on a disabled key, whose body is translucent. Without
            // an outline, the leftmost column is at most partly covered, hence the upper limit of
            // 200.
            if (c.outlined)
                EXPECT_TRUE (near (edge, P[3], 4) && edge.getAlpha() > 240) << c.what << " @" << scale;
            else
                EXPECT_LT (edge.getAlpha(), 200) << c.what << " @" << scale;

            // Caption ink: black on a lit key, light otherwise (dimmed when disabled).
            const auto captionArea = juce::Rectangle<int> (9, 7, 12, 14) * (int) scale;
            const bool blackInk = c.lit && c.enabled;
            // Dimmed ink blends with the dark body and ends up far from P[4], so the disabled
            // cases need the wide tolerance of 160. More than 5 matching pixels is enough to show
            // that the caption was drawn.
            EXPECT_GT (inked (image, blackInk ? P[6] : P[4], captionArea, blackInk ? 40 : (c.enabled ? 40 : 160)), 5)
                << c.what << " @" << scale;
            if (! blackInk)
            {
                // The tolerance is tight because the area also takes in the dark body, which must
                // not count as black.
                EXPECT_EQ (inked (image, P[6], captionArea, 8), 0) << c.what;
            }
        }
}

TEST (DarkKey, DisabledInkIsDimmed)
{
    tesk::DarkKey key (dmSans(), "Redo", tesk::Icon::redo, {});
    key.setBounds (0, 0, 30, 28);
    // The brightest light the icon puts out, premultiplied by coverage.
    auto brightest = [&]
    {
        const auto image = snapshot (key);
        int best = 0;
        // The ranges stay inside the 30 by 28 key's border, so that the outline cannot be taken
        // for the icon's brightest pixel.
        for (int y = 2; y < 26; ++y)
            for (int x = 4; x < 26; ++x)
            {
                const auto c = image.getPixelAt (x, y);
                // Green stands in for brightness. Weighting by alpha lets a translucent pixel
                // count for what it contributes: green 240 at alpha 153 gives 240 * 153 / 255 =
                // 144.
                best = std::max (best, c.getGreen() * c.getAlpha() / 255);
            }
        return best;
    };
    EXPECT_GT (brightest(), 0xe8);
    key.setEnabled (false);
    // 35 % of near-white over the 60 % dark body: about 96, up to about 140 where the
    // arc and the arrow head overlap.
    const int disabled = brightest();
    // The limits bracket the estimate on both sides: undimmed ink would exceed 160, and a missing
    // icon would leave only the dark body, below 80.
    EXPECT_GT (disabled, 80);
    EXPECT_LT (disabled, 160);
}

TEST (DrawIcon, StrokesOnTheEighteenUnitGrid)
{
    // Drawn into 36 × 36, so one grid unit is 2 pixels around the centre (18, 18).
    struct Case
    {
        // Points are offsets from the icon's centre in grid units, with y pointing down.
        tesk::Icon icon;
        std::vector<juce::Point<float>> inked, clear;
    };
    // Previous and next are mirror images, as are undo and redo, so a change to one table row
    // should be mirrored in the other. The clear point (2.87, -6.93) of settings lies 7.5 units
    // from the centre at 22.5 degrees, halfway between an axis and a diagonal, where the shape has
    // a gap.
    const Case cases[] = {
        { tesk::Icon::menu, { { 0, -5 }, { 0, 0 }, { 0, 5 }, { -6.5f, 0 }, { 6.5f, 5 } }, { { 0, -2.5f }, { 0, 2.5f }, { 8.5f, 0 } } },
        { tesk::Icon::save, { { 7, 7 }, { -7, -7 }, { 5.5f, -5.5f }, { 0, -3 }, { 0, 2 } }, { { 0, 0 }, { 6.5f, -6.5f }, { 0, 4.5f } } },
        { tesk::Icon::previous, { { -3, 0 }, { 2.5f, -6 }, { 2.5f, 6 } }, { { 3, 0 }, { -3, -5 } } },
        { tesk::Icon::next, { { 3, 0 }, { -2.5f, -6 }, { -2.5f, 6 } }, { { -3, 0 }, { 3, -5 } } },
        { tesk::Icon::undo, { { -6, -3.6f }, { -6, -7.2f }, { 0, -6 }, { 6.5f, 0.5f }, { -6.5f, 0.5f } }, { { 0, 0.5f }, { 0, 7 } } },
        { tesk::Icon::redo, { { 6, -3.6f }, { 6, -7.2f }, { 0, -6 }, { -6.5f, 0.5f }, { 6.5f, 0.5f } }, { { 0, 0.5f }, { 0, 7 } } },
        { tesk::Icon::settings, { { 0, -6.5f }, { 6.5f, 0 }, { 4.6f, 4.6f }, { 5.5f, 0 }, { 2.2f, 0 } }, { { 0, 0 }, { 2.87f, -6.93f }, { 0, -9.5f } } },
        { tesk::Icon::help, { { 0, -8 }, { 8, 0 }, { 0, 5 }, { 0, 1.5f }, { 0, -4.8f } }, { { 0, 3.3f }, { 3.5f, 3.5f }, { -4, 0 } } },
        { tesk::Icon::power, { { 0, -7 }, { 0, -1 }, { 0, 7.3f }, { -6.5f, 0.8f } }, { { 2.4f, -5.3f }, { 0, 2 } } },
    };
    for (const auto& c : cases)
    {
        juce::Image image (juce::Image::ARGB, 36, 36, true);
        {
            // The inner scope ends the Graphics object before any pixel is read.
            juce::Graphics g (image);
            tesk::drawIcon (g, c.icon, { 0, 0, 36, 36 }, juce::Colours::white);
        }
        // A point maps to 18 + 2 * p, cut to a whole pixel: menu's (6.5, 5) is read at (31, 28).
        // Ink must exceed alpha 100 and gaps stay below 40, and the space between the two limits
        // leaves room for antialiased edges.
        for (auto p : c.inked)
            EXPECT_GT (image.getPixelAt ((int) (18 + 2 * p.x), (int) (18 + 2 * p.y)).getAlpha(), 100)
                << "icon " << (int) c.icon << " should ink (" << p.x << ", " << p.y << ")";
        for (auto p : c.clear)
            EXPECT_LT (image.getPixelAt ((int) (18 + 2 * p.x), (int) (18 + 2 * p.y)).getAlpha(), 40)
                << "icon " << (int) c.icon << " should leave (" << p.x << ", " << p.y << ")";
    }
}

TEST (DrawIcon, UsesTheSmallerSideAndStaysCentred)
{
    juce::Image image (juce::Image::ARGB, 36, 18, true);
    {
        juce::Graphics g (image);
        tesk::drawIcon (g, tesk::Icon::menu, { 0, 0, 36, 18 }, juce::Colours::white);
    }
    // u = 1: lines at y 4, 9, 14 from x 11 to 25.
    for (int y : { 4, 9, 14 })
    {
        // The unit is min(36, 18) / 18 = 1 and the centre is (18, 9), so the lines lie at 9 - 5, 9
        // and 9 + 5. Had the wider side set the unit to 2, the strokes would run from x 4 to 32
        // and ink the pixels at 9 and 27 that must stay clear.
        EXPECT_GT (image.getPixelAt (18, y).getAlpha(), 100) << y;
        EXPECT_GT (image.getPixelAt (12, y).getAlpha(), 100) << y;
        EXPECT_EQ (image.getPixelAt (9, y).getAlpha(), 0) << y;
        EXPECT_EQ (image.getPixelAt (27, y).getAlpha(), 0) << y;
    }
    EXPECT_EQ (image.getPixelAt (18, 6).getAlpha(), 0);
}

TEST (DrawIcon, NoneAndOutOfRangeDrawNothing)
{
    // 0 and 10 are the values on either side of the nine icons in the grid test, so an added icon
    // that takes the value 10 means changing this list.
    for (int value : { 0, 10, -1, 99 })
    {
        juce::Image image (juce::Image::ARGB, 18, 18, true);
        {
            juce::Graphics g (image);
            tesk::drawIcon (g, (tesk::Icon) value, { 0, 0, 18, 18 }, juce::Colours::white);
            // The colour is still set: a later fill uses it.
            g.fillRect (0, 0, 1, 1);
        }
        // The white pixel comes from the fill after drawIcon, which sets no colour itself. The
        // loops start at 1 to keep clear of it, and ASSERT stops at the first stray pixel instead
        // of reporting up to 289.
        EXPECT_EQ (image.getPixelAt (0, 0), juce::Colours::white) << value;
        for (int y = 1; y < 18; ++y)
            for (int x = 1; x < 18; ++x)
                ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 0) << value;
    }
}

TEST (PresetField, NameAndTagBoxes)
{
    tesk::PresetField field (dmSans());
    EXPECT_EQ (field.getName(), "Preset");
    EXPECT_EQ (field.getTitle(), "Preset");
    EXPECT_FALSE (field.getWantsKeyboardFocus());
    field.setBounds (0, 0, 300, 28);
    field.presetName = "Dub / Wail";
    field.tag = "factory";

    // The tag's width is measured here with the same font and the upper-case text, so the expected
    // boxes hold whatever the font's metrics are.
    const auto tagFont = dmSans().get (true, 9.0f, 0.18f);
    const float tagWidth = tagFont.getStringWidthFloat ("FACTORY");
    const auto layout = field.layout();
    ASSERT_EQ (layout.texts.size(), 2);
    const auto& name = layout.texts[0];
    const auto& tag = layout.texts[1];
    EXPECT_EQ (name.text, "DUB / WAIL");
    EXPECT_FLOAT_EQ (name.font.getHeight(), 13.0f);
    EXPECT_FLOAT_EQ (name.font.getExtraKerningFactor(), 0.06f);
    // With a tag 40 wide, the name runs from 12 to 230 and the tag box from 244 to 288.
    EXPECT_EQ (name.area, juce::Rectangle<float> (12, 0, 288 - (tagWidth + 30), 28));
    EXPECT_EQ (name.justification, juce::Justification (juce::Justification::centredLeft));
    EXPECT_EQ (name.ink, P[4]);
    EXPECT_EQ (tag.text, "FACTORY");
    EXPECT_EQ (tag.area, juce::Rectangle<float> (284 - tagWidth, 0, tagWidth + 4, 28));
    EXPECT_EQ (tag.justification, juce::Justification (juce::Justification::centredRight));
    EXPECT_EQ (tag.ink, P[5]);
    EXPECT_FALSE (name.flag || tag.flag);
    ASSERT_EQ (layout.shapes.size(), 1);
    EXPECT_EQ (layout.shapes[0].area, juce::Rectangle<float> (0, 0, 300, 28));

    // The tag box ends 12 from the right edge; the name box stops 14 before it.
    EXPECT_FLOAT_EQ (tag.area.getRight(), 288.0f);
    EXPECT_FLOAT_EQ (tag.area.getX() - name.area.getRight(), 14.0f);

    field.tag = {};
    const auto untagged = field.layout();
    // An empty tag keeps its place in texts, with a box of only the 4 extra units. The name then
    // gets 288 - 30 = 258.
    EXPECT_EQ (untagged.texts[1].area, juce::Rectangle<float> (284, 0, 4, 28));
    EXPECT_FLOAT_EQ (untagged.texts[0].area.getWidth(), 258.0f);
}

TEST (PresetField, PaintsNameTagAndStates)
{
    tesk::PresetField field (dmSans());
    field.setBounds (0, 0, 300, 28);
    field.setVisible (true);
    field.presetName = "Dub / Wail";
    field.tag = "USER";
    for (float scale : { 1.0f, 2.0f })
    {
        const auto image = snapshot (field, scale);
        // The sample at (6, 4) lies left of the text, which starts at x 12, and inside the
        // outline.
        EXPECT_TRUE (near (at (image, 6, 4, scale), P[1])) << scale;
        EXPECT_TRUE (near (at (image, 0, 14, scale), P[3], 4)) << scale;
        EXPECT_GT (inked (image, P[4], juce::Rectangle<int> (12, 6, 100, 16) * (int) scale, 30), 20) << scale;
        // The tag is aligned right and ends at 288, so its ink is sought in the 48 units before
        // that.
        EXPECT_GT (inked (image, P[5], juce::Rectangle<int> (240, 8, 48, 12) * (int) scale, 30), 5) << scale;
    }
    field.setState (juce::Button::buttonOver);
    EXPECT_TRUE (near (at (snapshot (field), 6, 4), P[2]));
    field.setState (juce::Button::buttonDown);
    // Pressed darkens the plain body P[1], whereas a pressed DarkKey darkens its hover body P[2].
    EXPECT_TRUE (near (at (snapshot (field), 6, 4), P[1].darker (0.15f)));
}

TEST (PresetField, TooNarrowForTheNameDrawsNoName)
{
    tesk::PresetField field (dmSans());
    field.setBounds (0, 0, 40, 28);
    field.presetName = "Long name";
    // An untagged name gets the field's width less 42 (300 gave 258), so here it would be 40 - 42
    // = -2, which is held at 0.
    EXPECT_FLOAT_EQ (field.layout().texts[0].area.getWidth(), 0.0f);
    const auto image = snapshot (field);
    // The area is inset by 2 to leave out the outline, and the tolerance is wider than in the
    // paint test so that faint remains of a squeezed name would count too.
    EXPECT_EQ (inked (image, P[4], { 2, 2, 36, 24 }, 60), 0);

    // A field of no size must also give a width of 0 and not a negative one.
    field.setBounds (0, 0, 0, 0);
    EXPECT_FLOAT_EQ (field.layout().texts[0].area.getWidth(), 0.0f);
}
