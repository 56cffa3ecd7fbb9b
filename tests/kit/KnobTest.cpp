/*
 * The tests check three layers: the measures that KnobGeometry derives from finish, diameter and
 * size; the Knob component, driven by made-up mouse, wheel and key events; and knobLayout(), whose
 * list of texts and rings is compared without drawing. Component tests call the handlers directly,
 * so they need no window and hit testing does not filter their events. The fixture places a large
 * pearl knob as a host would, with bounds from boundsFor() and a centre relative to those bounds.
 * Order matters in the layout checks, because texts are found by index and empty ones are left
 * out.
 */
#include "KitTestSupport.h"

#include "kit/Knob.h"

using namespace teskkit;
using kittest::accent;

TEST (KnobGeometry, PearlMeasuresForTheProductSizes)
{
    struct Case { float d; KnobSize size; float arcWidth, glow, arcRadius, bodyRadius, pointerWidth, shadow; };
    // The arc is 2.5 % of the diameter at 150 (3.75), but 56 and 22 would give 1.4 and 0.55 and
    // are expected at 2. The pointer is three quarters of the arc width in each row, and the glow
    // twice the arc width except for mini, which has none.
    const Case cases[] = {
        { 150, large, 3.75f, 7.5f, 70.3125f, 60.9375f, 2.8125f, 15.0f },
        { 56, small, 2.0f, 4.0f, 25.95f, 21.65f, 1.5f, 5.6f },
        { 22, mini, 2.0f, 0.0f, 9.5f, 6.5f, 1.5f, 3.0f },
    };
    for (const auto& c : cases)
    {
        const auto g = KnobGeometry::make (pearl, c.d, c.size);
        EXPECT_FLOAT_EQ (g.diameter, c.d);
        EXPECT_NEAR (g.arcWidth, c.arcWidth, 1e-4f) << c.d;
        EXPECT_NEAR (g.trackWidth, c.arcWidth, 1e-4f) << c.d;
        EXPECT_NEAR (g.glowWidth, c.glow, 1e-4f) << c.d;
        EXPECT_NEAR (g.arcRadius, c.arcRadius, 0.01f) << c.d;
        EXPECT_NEAR (g.bodyRadius, c.bodyRadius, 0.01f) << c.d;
        EXPECT_NEAR (g.pointerWidth, c.pointerWidth, 1e-4f) << c.d;
        EXPECT_NEAR (g.shadowSize, c.shadow, 1e-4f) << c.d;
        EXPECT_FLOAT_EQ (g.pointerFrom, 0.72f);
        EXPECT_FLOAT_EQ (g.pointerTo, 0.91f);
        EXPECT_EQ (g.windowRadius, 0.0f);
    }
}

TEST (KnobGeometry, EveryFinishStaysInsideItsDisc)
{
    for (int f = 0; f <= 5; ++f)
        for (int s = 0; s <= 2; ++s)
            for (float d : { 4.0f, 22.0f, 56.0f, 150.0f })
            {
                const auto g = KnobGeometry::make ((Finish) f, d, (KnobSize) s);
                EXPECT_GE (g.bodyRadius, 0.0f);
                EXPECT_GE (g.arcRadius, 0.0f);
                // One unit of slack lets the arc of a very small knob, such as diameter 4, reach
                // slightly past the rim.
                EXPECT_LE (g.arcRadius + g.arcWidth / 2, d / 2 + 1.0f) << f << " " << s << " " << d;
                EXPECT_LE (g.bodyRadius, d / 2) << f;
                EXPECT_GT (g.arcWidth, 0.0f);
            }

    // The glass window takes 70 % of the body radius on a large knob but only 55 % on a mini one.
    const auto pg = KnobGeometry::make (pearlGlass, 150, large);
    EXPECT_NEAR (pg.windowRadius, pg.bodyRadius * 0.7f, 1e-4f);
    EXPECT_NEAR (KnobGeometry::make (pearlGlass, 22, mini).windowRadius,
                 KnobGeometry::make (pearlGlass, 22, mini).bodyRadius * 0.55f, 1e-4f);
    EXPECT_GT (KnobGeometry::make (matte, 150, large).dotRadius, 0.0f);
    EXPECT_EQ (KnobGeometry::make (smoke, 150, large).shadowSize, 0.0f);

    // A finish outside 0 to 5 keeps its diameter and gets zero for the other measures checked, so
    // callers receive an empty knob and no error.
    const auto unknown = KnobGeometry::make ((Finish) 9, 150, large);
    EXPECT_EQ (unknown.diameter, 150.0f);
    EXPECT_EQ (unknown.arcWidth, 0.0f);
    EXPECT_EQ (unknown.bodyRadius, 0.0f);
}

TEST (KnobBounds, BoundsForEachSize)
{
    // The box reaches 40 past the rim on both sides: 168 - 75 - 40 = 53, and 150 + 80 = 230 wide.
    // That is the width of the title area in the layout tests.
    EXPECT_EQ (Knob::boundsFor (large, { 168, 318 }, 150), juce::Rectangle<int> (53, 215, 230, 224));
    EXPECT_EQ (Knob::boundsFor (small, { 100, 100 }, 56), juce::Rectangle<int> (32, 49, 136, 101));
    // The half-unit centre checks the rounding to whole pixels. The box reaches further right (to
    // 174) than left (to 35), since the value stands on the right.
    EXPECT_EQ (Knob::boundsFor (mini, { 100.5f, 100 }, 22), juce::Rectangle<int> (35, 88, 139, 24));
}

namespace
{
    struct KnobFixture : ::testing::Test
    {
        Knob knob { kittest::fonts(), pearl, large, "Echo", accent };
        void SetUp() override
        {
            // An interval of 0 makes the value continuous, so drag results are not snapped to
            // steps.
            knob.setRange (0.0, 1.0, 0.0);
            knob.setValue (0.0, juce::dontSendNotification);
            knob.diameter = 150;
            const auto b = Knob::boundsFor (large, { 168, 318 }, 150);
            // The centre is kept in the knob's own coordinates: 168 - 53 = 115 and 318 - 215 =
            // 103. The bounds therefore have to be computed first.
            knob.centre = juce::Point<float> (168, 318) - b.getPosition().toFloat();
            knob.setBounds (b);
        }

        // Presses at the centre, moves once and releases. A positive dy moves up, which raises the
        // value; 130 is half the range for this large knob.
        void drag (float dy, juce::ModifierKeys mods = kittest::leftButton())
        {
            const auto c = knob.centre;
            knob.mouseDown (kittest::mouse (knob, c, mods, c));
            knob.mouseDrag (kittest::mouse (knob, { c.x, c.y - dy }, mods, c, 50, 1, true));
            knob.mouseUp (kittest::mouse (knob, { c.x, c.y - dy }, mods, c, 60, 1, true));
        }
    };
}

TEST_F (KnobFixture, ConstructionSetsTheRotaryRangeAndTexts)
{
    const auto rp = knob.getRotaryParameters();
    // The same start and end angles as the painter's arc, so the slider's rotary range and the
    // drawing agree.
    EXPECT_FLOAT_EQ (rp.startAngleRadians, 1.25f * juce::MathConstants<float>::pi);
    EXPECT_FLOAT_EQ (rp.endAngleRadians, 2.75f * juce::MathConstants<float>::pi);
    EXPECT_TRUE (rp.stopAtEnd);
    EXPECT_EQ (knob.getName(), "Echo");
    EXPECT_EQ (knob.getTitle(), "Echo");
    EXPECT_EQ (knob.texts.title, "Echo");
    EXPECT_EQ (knob.getTextBoxPosition(), juce::Slider::NoTextBox);
    EXPECT_TRUE (knob.getWantsKeyboardFocus());
    // Velocity mode must stay off: the drag tests need a value that depends on distance alone and
    // not on speed.
    EXPECT_FALSE (knob.getVelocityBasedMode());
}

TEST (KnobDrag, HalfTheRangeForEachSensitivity)
{
    struct Case { KnobSize size; float pixels; };
    // Each distance is half the range, so a full sweep takes 260, 220 or 160 pixels for large,
    // small and mini.
    for (const auto& c : { Case { large, 130 }, Case { small, 110 }, Case { mini, 80 } })
    {
        Knob knob (kittest::fonts(), pearl, c.size, "K", accent);
        knob.setRange (0.0, 1.0, 0.0);
        knob.setValue (0.0);
        knob.setBounds (0, 0, 300, 300);
        const juce::Point<float> p (150, 200);
        knob.mouseDown (kittest::mouse (knob, p, kittest::leftButton(), p));
        // One single move covers the whole distance; the result depends on the offset from the
        // press and not on the number of drag events.
        knob.mouseDrag (kittest::mouse (knob, { 150, 200 - c.pixels }, kittest::leftButton(), p, 20, 1, true));
        knob.mouseUp (kittest::mouse (knob, { 150, 200 - c.pixels }, kittest::leftButton(), p, 30, 1, true));
        EXPECT_NEAR (knob.getValue(), 0.5, 1e-6) << "size " << c.size;
    }
}

TEST_F (KnobFixture, WheelArrowKeysAndDoubleClick)
{
    knob.setValue (0.5);
    const auto c = knob.centre;
    knob.mouseWheelMove (kittest::at (knob, c.x, c.y, {}, 100), kittest::wheelUp());
    const double afterOne = knob.getValue();
    EXPECT_GT (afterOne, 0.5);
    // The size of a wheel step is left open; the test only asks that one notch down undoes one
    // notch up.
    knob.mouseWheelMove (kittest::at (knob, c.x, c.y, {}, 200), kittest::wheelUp (-1));
    EXPECT_NEAR (knob.getValue(), 0.5, 1e-9);

    // With an interval of 0.01 each arrow key moves one step: up gives 0.51, left 0.50, down 0.49.
    knob.setRange (0.0, 1.0, 0.01);
    knob.setValue (0.5);
    EXPECT_TRUE (knob.keyPressed (juce::KeyPress (juce::KeyPress::upKey)));
    EXPECT_NEAR (knob.getValue(), 0.51, 1e-9);
    EXPECT_TRUE (knob.keyPressed (juce::KeyPress (juce::KeyPress::leftKey)));
    EXPECT_TRUE (knob.keyPressed (juce::KeyPress (juce::KeyPress::downKey)));
    EXPECT_NEAR (knob.getValue(), 0.49, 1e-9);

    knob.setDoubleClickReturnValue (true, 0.25);
    knob.mouseDoubleClick (kittest::mouse (knob, c, kittest::leftButton(), c, 0, 2));
    EXPECT_NEAR (knob.getValue(), 0.25, 1e-9);
}

TEST_F (KnobFixture, PopupClickOnlyCallsTheHook)
{
    // The return value 0.9 differs from the 0.2 set below, so a popup double-click that slipped
    // through to the slider would show.
    knob.setDoubleClickReturnValue (true, 0.9);
    int calls = 0;
    knob.popupHook = [&] { ++calls; };
    for (const auto mods : { kittest::rightButton(), kittest::ctrlLeft() })
    {
        knob.setValue (0.2);
        // As a plain drag this would add 0.5 and end at 0.7, as the last check in this test shows.
        drag (130, mods);
        EXPECT_NEAR (knob.getValue(), 0.2, 1e-9);
        EXPECT_FALSE (knob.swallow) << "the release ends the popup click";
        knob.mouseDoubleClick (kittest::mouse (knob, knob.centre, mods, knob.centre, 0, 2));
        EXPECT_NEAR (knob.getValue(), 0.2, 1e-9) << "a popup double-click keeps the value";
    }
    // One call for each of the two presses; the popup double-clicks in the loop do not call the
    // hook again.
    EXPECT_EQ (calls, 2);

    // Without a hook the popup click still does nothing, and the next plain drag works.
    knob.popupHook = nullptr;
    drag (130, kittest::rightButton());
    EXPECT_NEAR (knob.getValue(), 0.2, 1e-9);
    drag (130);
    EXPECT_NEAR (knob.getValue(), 0.7, 1e-6);
}

TEST_F (KnobFixture, StateHidesHoverAndPressDuringAPopupClick)
{
    // There is no release, so the popup click is still under way for all the checks below,
    // including armed and disabled, which it must not hide.
    knob.mouseDown (kittest::at (knob, knob.centre.x, knob.centre.y, kittest::rightButton()));
    const auto s = knob.state();
    EXPECT_FALSE (s.over);
    EXPECT_FALSE (s.down);
    knob.armed = true;
    knob.setEnabled (false);
    EXPECT_TRUE (knob.state().armed);
    EXPECT_TRUE (knob.state().disabled);
}

TEST_F (KnobFixture, HitTestReachesExactlyFourPastTheRim)
{
    const int cx = (int) knob.centre.x, cy = (int) knob.centre.y;
    // The probes use whole pixels. A fractional centre would be cut by the casts and shift the 79
    // / 80 limit, so the test stops here if that ever happens.
    ASSERT_EQ ((float) cx, knob.centre.x);
    // 79 is the radius 75 plus 4.
    EXPECT_TRUE (knob.hitTest (cx + 79, cy));
    EXPECT_FALSE (knob.hitTest (cx + 80, cy));
    EXPECT_TRUE (knob.hitTest (cx, cy - 79));
    // Each offset of 57 alone would be inside, so this shows that the area is a circle and not a
    // square.
    EXPECT_FALSE (knob.hitTest (cx + 57, cy + 57)); // 80.6 away
    EXPECT_FALSE (knob.hitTest (0, 0));
}

TEST (KnobLayout, PearlValueInsideWithUnitAndMeaningBelow)
{
    KnobTexts t;
    t.title = "Echo";
    t.value = "62 %";
    t.meaning = "dub";
    const juce::Point<float> c (100, 100);
    const auto layout = knobLayout (kittest::fonts(), pearl, large, c, 150, t, {}, accent, juce::Colour (0xff1d1f24));
    // The value is split at its blank, which gives four entries in the order title, number, unit,
    // meaning. The last argument is the ink for text inside the knob.
    ASSERT_EQ (layout.texts.size(), 4u);
    EXPECT_EQ (layout.texts[0].text, "ECHO");
    EXPECT_FLOAT_EQ (layout.texts[0].font.getHeight(), 12.5f);
    EXPECT_EQ (layout.texts[0].area, juce::Rectangle<float> (100 - 75 - 40, 100 - 75 - 26, 230, 16.5f));
    EXPECT_TRUE (layout.texts[0].halo);

    const auto& number = layout.texts[1];
    const float ir = KnobGeometry::make (pearl, 150, large).bodyRadius;
    EXPECT_EQ (number.text, "62");
    EXPECT_NEAR (number.font.getHeight(), 0.40f * ir, 1e-3f);
    // With a body radius of 60.94 the number is 24.4 high, and it starts 0.75 of that above the
    // centre, at y = 81.7, which leaves room for the unit under it.
    EXPECT_NEAR (number.area.getY(), 100 - 0.75f * 0.40f * ir, 1e-3f);
    EXPECT_EQ (number.ink, juce::Colour (0xff1d1f24));
    EXPECT_EQ (number.haloInk, juce::Colours::white.withAlpha (0.35f)) << "light inside: light halo";

    EXPECT_EQ (layout.texts[2].text, "%");
    EXPECT_FLOAT_EQ (layout.texts[2].font.getHeight(), 10.0f);
    EXPECT_EQ (layout.texts[3].text, "DUB");
    EXPECT_EQ (layout.texts[3].ink, inks()[1]);
    EXPECT_NEAR (layout.texts[3].area.getY(), 100 + 75 + 6, 1e-4f);
    ASSERT_EQ (layout.rings.size(), 1u);
    EXPECT_EQ (layout.rings[0], juce::Rectangle<float> (25, 25, 150, 150));

    // Without a blank: one centred number at f = 0.6.
    t.value = "3.2";
    const auto single = knobLayout (kittest::fonts(), pearl, large, c, 150, t, {}, accent, juce::Colour (0xff1d1f24));
    // No unit entry this time: title, number and meaning. The number now starts at 100 - 0.6 *
    // 24.4 = 85.4.
    ASSERT_EQ (single.texts.size(), 3u);
    EXPECT_NEAR (single.texts[1].area.getY(), 100 - 0.6f * 0.40f * ir, 1e-3f);
}

TEST (KnobLayout, WideNumberShrinksToNoLessThanFiftyFivePercent)
{
    KnobTexts t;
    // Twelve digits are far too wide for a small knob, so the height falls from 0.56 * 21.65 =
    // 12.1 to the lower limit of 6.7.
    t.value = "888888888888";
    const auto layout = knobLayout (kittest::fonts(), pearl, small, { 50, 50 }, 56, t, {}, accent, juce::Colour (0xff1d1f24));
    ASSERT_EQ (layout.texts.size(), 1u);
    const float ir = KnobGeometry::make (pearl, 56, small).bodyRadius;
    EXPECT_NEAR (layout.texts[0].font.getHeight(), 0.56f * ir * 0.55f, 1e-3f);
}

TEST (KnobLayout, MiniHasTitleLeftAndValueRightWithoutHalo)
{
    KnobTexts t;
    t.title = "Mix";
    t.value = "50 %";
    t.meaning = "ignored";
    t.low = "L";
    State down;
    down.down = true;
    const auto layout = knobLayout (kittest::fonts(), pearl, mini, { 100, 100 }, 22, t, down, accent, {});
    // Meaning and low caption are dropped for mini, and the value keeps its unit in a single
    // entry.
    ASSERT_EQ (layout.texts.size(), 2u);
    EXPECT_EQ (layout.texts[0].text, "MIX");
    EXPECT_EQ (layout.texts[0].justification, juce::Justification::centredRight);
    // The area ends at 37 + 46 = 83, 6 left of the rim at 89, and is centred on the knob's height.
    EXPECT_EQ (layout.texts[0].area, juce::Rectangle<float> (100 - 11 - 52, 93, 46, 14));
    EXPECT_EQ (layout.texts[1].text, "50 %");
    EXPECT_EQ (layout.texts[1].justification, juce::Justification::centredLeft);
    // While pressed, the value takes the accent mixed 35 % towards white.
    EXPECT_EQ (layout.texts[1].ink, accent.interpolatedWith (juce::Colours::white, 0.35f));
    EXPECT_FALSE (layout.texts[0].halo);
    EXPECT_FALSE (layout.texts[1].halo);
}

TEST (KnobLayout, GraphiteValueBelowAndRangeCaptions)
{
    KnobTexts t;
    t.value = "120 hz";
    t.meaning = "rate";
    t.low = "slow";
    t.high = "fast";
    State off;
    off.disabled = true;
    const auto layout = knobLayout (kittest::fonts(), graphite, large, { 100, 100 }, 150, t, off, accent, {});
    // With no title the value comes first, and graphite keeps number and unit together.
    ASSERT_EQ (layout.texts.size(), 4u);
    EXPECT_EQ (layout.texts[0].text, "120 HZ");
    EXPECT_FLOAT_EQ (layout.texts[0].font.getHeight(), 17.0f);
    EXPECT_EQ (layout.texts[0].ink, inks()[2]);
    EXPECT_NEAR (layout.texts[1].area.getY(), 100 + 75 + 3 + 17 + 2, 1e-4f);
    // dx is 58.5, so the low caption ends at 41.5 and its box of 12 is centred on y = 164.5,
    // beside the lower end of the arc.
    const float dx = 0.7f * 75 + 6;
    EXPECT_EQ (layout.texts[2].area, juce::Rectangle<float> (100 - dx - 56, 100 + 0.86f * 75 - 6, 56, 12));
    EXPECT_FLOAT_EQ (layout.texts[2].font.getHeight(), 9.5f);
    EXPECT_EQ (layout.texts[3].text, "FAST");
}

TEST_F (KnobFixture, LayoutUsesTheFormatters)
{
    // A stored text that must not appear: a set formatter wins over it.
    knob.texts.value = "stored";
    knob.valueFormatter = [] (double v) { return juce::String (juce::roundToInt (v * 100)) + " %"; };
    knob.meaningFormatter = [] (double v) { return v > 0.5 ? "wet" : "dry"; };
    knob.setValue (0.75);
    const auto layout = knob.layout();
    ASSERT_GE (layout.texts.size(), 4u);
    // The formatted "75 %" is split at the blank just like a stored value. Entry 0 is the title
    // from the constructor.
    EXPECT_EQ (layout.texts[1].text, "75");
    EXPECT_EQ (layout.texts[2].text, "%");
    EXPECT_EQ (layout.texts[3].text, "WET");
}
