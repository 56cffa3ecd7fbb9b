/*
 * The tests call the look's drawing and measuring methods directly, mostly on small transparent
 * images, and compare pixels with entries of the shared palette. Pixels left untouched keep alpha
 * 0, which shows where nothing was drawn. Fonts are checked by typeface pointer and height, menu
 * sizes against the look's scale, and tooltips by layout and placement. Only the last test opens a
 * real window, and it skips itself without a display.
 */
#include "LookTestSupport.h"
#include "kit/LookAndFeel.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace looktest;

namespace juce
{
// Declared by hand so that the focus test can pump single messages without running a full message
// loop. The parameter list has to match JUCE's own definition, or linking fails.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
const auto& P = tesk::palette();

// An empty DISPLAY counts as no display, the same as an unset one.
bool hasDisplay()
{
    const auto* d = std::getenv ("DISPLAY");
    return d != nullptr && *d != 0;
}

struct LookAndFeelTest : ::testing::Test
{
    // Each test gets a fresh look, so a changed scale does not reach the next test.
    tesk::LookAndFeel look { dmSans() };
};

// Paints one text button through the look into a 120 x 32 image.
juce::Image paintButton (tesk::LookAndFeel& look, juce::TextButton& button, bool highlighted = false, bool down = false)
{
    // Attached only while painting and taken off again below, so the button keeps no link to the
    // look afterwards.
    button.setLookAndFeel (&look);
    button.setBounds (0, 0, 120, 32);
    juce::Image image (juce::Image::ARGB, 120, 32, true);
    juce::Graphics g (image);
    // Background first, since it fills the button and would cover the text. Hover and press come
    // in as plain flags, so no mouse is involved.
    look.drawButtonBackground (g, button, {}, highlighted, down);
    look.drawButtonText (g, button, highlighted, down);
    button.setLookAndFeel (nullptr);
    return image;
}

// Counts pixels close to a colour inside an area.
int countNear (const juce::Image& image, juce::Colour c, juce::Rectangle<int> area, int tolerance = 10)
{
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (near (image.getPixelAt (x, y), c, tolerance) && image.getPixelAt (x, y).getAlpha() > 200)
                ++n;
    return n;
}
} // namespace

TEST_F (LookAndFeelTest, ColourIdsComeFromThePalette)
{
    const std::pair<int, juce::Colour> table[] = {
        { 0x1000700, P[9] }, { 0x1000600, P[4] }, { 0x1000601, P[5] }, { 0x1000900, P[4] },
        { 0x1000800, P[6] }, { 0x1001800, P[9] }, { 0x1001810, P[4] }, { 0x1001820, P[10] },
        { 0x1000100, P[1] }, { 0x1000101, P[4] }, { 0x1000102, P[4] }, { 0x1000103, P[6] },
        { 0x1000200, P[1] }, { 0x1000201, P[4] }, { 0x1000205, P[10] }, { 0x1000206, P[7] },
        { 0x1000202, P[7].withAlpha (0.3f) }, { 0x1000204, P[7] }, { 0x1000400, P[5].withAlpha (0.5f) },
        { 0x1005700, P[9] }, { 0x1000281, P[4] }, { 0x1001b00, P[9] }, { 0x1001c00, P[4] },
        { 0x1001c10, P[10] },
    };
    for (const auto& [id, colour] : table)
    {
        // Checked first because findColour() falls back to black for an unknown id, which would
        // let an entry that is meant to be black pass by accident.
        ASSERT_TRUE (look.isColourSpecified (id)) << std::hex << id;
        EXPECT_EQ (look.findColour (id).getARGB(), colour.getARGB()) << std::hex << id;
    }
    EXPECT_EQ (look.scale, 1.0f);
    // The taskbar flag stands alone: no drop shadow and no native title bar are asked for.
    EXPECT_EQ (look.getAlertBoxWindowFlags(), juce::ComponentPeer::windowAppearsOnTaskbar);
}

TEST_F (LookAndFeelTest, FontsGoThroughTheLookTypefaces)
{
    EXPECT_EQ (look.getAlertWindowTitleFont().getTypefacePtr(), dmSans().bold);
    EXPECT_FLOAT_EQ (look.getAlertWindowTitleFont().getHeight(), 17.0f);
    EXPECT_EQ (look.getAlertWindowMessageFont().getTypefacePtr(), dmSans().regular);
    EXPECT_FLOAT_EQ (look.getAlertWindowMessageFont().getHeight(), 15.0f);
    EXPECT_FLOAT_EQ (look.getAlertWindowFont().getHeight(), 14.0f);

    juce::TextButton button ("OK");
    // The font does not grow in step with the button: height 20 gives 11, but twice the height
    // gives 15 and not 22.
    EXPECT_FLOAT_EQ (look.getTextButtonFont (button, 20).getHeight(), 11.0f);
    EXPECT_FLOAT_EQ (look.getTextButtonFont (button, 40).getHeight(), 15.0f);
    EXPECT_EQ (look.getTextButtonFont (button, 40).getTypefacePtr(), dmSans().bold);

    juce::Label plain;
    // This font names no typeface, so the look swaps in its own bold face and keeps the height of
    // 18.
    plain.setFont (juce::Font (18.0f, juce::Font::bold));
    const auto mapped = look.getLabelFont (plain);
    EXPECT_EQ (mapped.getTypefacePtr(), dmSans().bold);
    EXPECT_FLOAT_EQ (mapped.getHeight(), 18.0f);

    juce::Label chosen;
    // A typeface chosen by name is left alone.
    chosen.setFont (juce::Font ("DejaVu Serif", 12.0f, juce::Font::plain));
    EXPECT_EQ (look.getLabelFont (chosen).getTypefaceName(), "DejaVu Serif");
}

TEST_F (LookAndFeelTest, PrimaryButtons)
{
    juce::TextButton ok ("OK"), save ("Save"), cancel ("Cancel"), marked ("Update"), toggled ("Other");
    // "Update" and "Other" stand for ordinary captions, so these two buttons can only be primary
    // through the component ID and the toggle state.
    marked.setComponentID ("primary");
    toggled.setToggleState (true, juce::dontSendNotification);
    for (auto* b : { &ok, &save, &marked, &toggled })
        EXPECT_TRUE (tesk::LookAndFeel::isPrimary (*b)) << b->getButtonText();
    EXPECT_FALSE (tesk::LookAndFeel::isPrimary (cancel));

    // "OK" draws white with black text; "Cancel" dark with white text.
    const auto okImage = paintButton (look, ok);
    // x = 10 lies left of the centred caption, so the probe reads pure background.
    EXPECT_TRUE (near (at (okImage, 10, 16), P[4]));
    EXPECT_GT (countNear (okImage, P[6], { 40, 8, 40, 16 }, 30), 10);

    const auto cancelImage = paintButton (look, cancel);
    EXPECT_TRUE (near (at (cancelImage, 10, 16), P[1]));
    EXPECT_GT (countNear (cancelImage, P[4], { 30, 8, 60, 16 }, 30), 10);

    // Hover and press shades.
    EXPECT_TRUE (near (at (paintButton (look, cancel, true), 10, 16), P[2]));
    // With both flags set, the press shade wins over the hover shade.
    EXPECT_TRUE (near (at (paintButton (look, cancel, true, true), 10, 16), P[1].darker (0.15f)));
    EXPECT_TRUE (near (at (paintButton (look, ok, true), 10, 16), P[4].darker (0.08f)));
    EXPECT_TRUE (near (at (paintButton (look, ok, false, true), 10, 16), P[4].darker (0.15f)));
}

TEST_F (LookAndFeelTest, PopupMenuSizesFollowScale)
{
    // Base sizes are multiplied by the scale: font 15 gives 22.5 and border 6 gives 9.
    look.scale = 1.5f;
    EXPECT_FLOAT_EQ (look.getPopupMenuFont().getHeight(), 22.5f);
    EXPECT_EQ (look.getPopupMenuBorderSize(), 9);

    int w = 0, h = 0;
    // The flag marks a separator; its height is 9 * 1.5 = 13.5.
    look.getIdealPopupMenuItemSize ({}, true, 20, w, h);
    EXPECT_EQ (w, 50);
    EXPECT_EQ (h, 14); // 13.5 rounds to even

    look.getIdealPopupMenuItemSize ("Load preset", false, 20, w, h);
    // 28 * 1.5 = 42: the standard height of 20 passed in has no effect on the result.
    EXPECT_EQ (h, 42);
    // Measured in the bold face even though the item may not be ticked. Ticked items are drawn
    // bold, so a width taken from the regular face could be too small.
    const auto text = dmSans().get (true, 22.5f, 0.0f).getStringWidthFloat ("Load preset");
    EXPECT_EQ (w, (int) std::nearbyint (text + 105.0f));

    // A standard height of -1 is how JUCE asks for a section header. The title is measured in
    // capitals with wider spacing, as it is drawn.
    look.getIdealPopupMenuItemSize ("Factory", false, -1, w, h);
    EXPECT_EQ (h, 24);
    const auto header = dmSans().get (true, 17.25f, 0.12f).getStringWidthFloat ("FACTORY");
    // JUCE's header item adds a quarter to the width it gets back, so the factor 0.8 evens that
    // out: 0.8 * 1.25 = 1.
    EXPECT_EQ (w, (int) std::nearbyint ((header + 45.0f) * 0.8f));

    look.scale = 1.0f;
    EXPECT_EQ (look.getPopupMenuBorderSize(), 6);
    look.getIdealPopupMenuItemSize ({}, true, 20, w, h);
    EXPECT_EQ (h, 9);
}

TEST_F (LookAndFeelTest, PopupMenuItemStates)
{
    // The image is filled with the menu background first, so a row that paints no highlight of its
    // own shows up as P[9].
    auto paint = [this] (bool active, bool highlighted, bool ticked, bool sub = false)
    {
        juce::Image image (juce::Image::ARGB, 200, 28, true);
        juce::Graphics g (image);
        g.fillAll (P[9]);
        look.drawPopupMenuItem (g, { 0, 0, 200, 28 }, false, active, highlighted, ticked, sub,
                                "Item", {}, nullptr, nullptr);
        return image;
    };
    // Highlighted and active: white row; a tick is a black dot centred in the 22-unit strip.
    auto lit = paint (true, true, true);
    EXPECT_TRUE (near (at (lit, 100, 14), P[4]));
    // The tick strip starts at x = 3 and is 22 wide, so its middle is at 14.
    EXPECT_TRUE (near (at (lit, 3.0f + 11.0f, 14), P[6]));
    // Not highlighted: red tick over the menu background.
    auto plain = paint (true, false, true);
    EXPECT_TRUE (near (at (plain, 100, 14), P[9]));
    EXPECT_TRUE (near (at (plain, 14, 14), P[7]));
    // A disabled item never gets the highlight fill.
    auto disabled = paint (false, true, false);
    EXPECT_TRUE (near (at (disabled, 100, 14), P[9]));
    EXPECT_EQ (countNear (disabled, P[4], { 0, 0, 200, 28 }, 20), 0);

    // Separator: one line of entry 11 in the middle, 10 units in from each end.
    juce::Image sep (juce::Image::ARGB, 200, 9, true);
    {
        juce::Graphics g (sep);
        look.drawPopupMenuItem (g, { 0, 0, 200, 9 }, true, true, false, false, false, {}, {}, nullptr, nullptr);
    }
    EXPECT_TRUE (near (at (sep, 100, 4), P[11]));
    EXPECT_EQ (at (sep, 5, 4).getAlpha(), 0);
    EXPECT_EQ (at (sep, 100, 2).getAlpha(), 0);

    // A submenu arrow sits at the right of the row in the item ink.
    auto sub = paint (true, false, false, true);
    // The area starts at x = 170, far right of the short caption, so the ink found there belongs
    // to the arrow.
    EXPECT_GT (countNear (sub, P[4], { 170, 4, 30, 20 }, 40), 3);
}

TEST_F (LookAndFeelTest, TickedItemTextIsBold)
{
    // The same text inks more pixels in the bold face.
    auto inked = [this] (bool ticked)
    {
        juce::Image image (juce::Image::ARGB, 200, 28, true);
        {
            juce::Graphics g (image);
            look.drawPopupMenuItem (g, { 0, 0, 200, 28 }, false, true, false, ticked, false,
                                    "Dub Siren", {}, nullptr, nullptr);
        }
        // Counting from x = 30 leaves the tick itself out, so only the caption is compared.
        return countNear (image, P[4], { 30, 0, 170, 28 }, 60);
    };
    // The margin of 10 pixels keeps tiny differences in edge smoothing from deciding the result.
    EXPECT_GT (inked (true), inked (false) + 10);
}

TEST_F (LookAndFeelTest, TooltipLayoutSplitsTitleAndBody)
{
    const auto titleOnly = look.tooltipLayout ("ECHO");
    // Without a line break the whole text is the title.
    ASSERT_EQ (titleOnly.getNumLines(), 1);
    const auto& run = *titleOnly.getLine (0).runs.getFirst();
    EXPECT_EQ (run.font.getTypefacePtr(), dmSans().bold);
    EXPECT_EQ (run.colour, P[4]);

    // The first line break ends the title; what follows is set in the smaller regular face and
    // wrapped to at most 320.
    const auto both = look.tooltipLayout ("ECHO\nHow much of the siren comes back from the tape loop.");
    EXPECT_GE (both.getNumLines(), 2);
    EXPECT_LE (both.getWidth(), 320.0f);
    const auto& bodyRun = *both.getLine (1).runs.getFirst();
    EXPECT_EQ (bodyRun.font.getTypefacePtr(), dmSans().regular);
    EXPECT_FLOAT_EQ (bodyRun.font.getHeight(), 13.5f);
    EXPECT_EQ (bodyRun.colour, P[5]);
}

TEST_F (LookAndFeelTest, TooltipPlacement)
{
    const juce::String tip = "SPEED\nHow fast the siren sweeps.";
    const auto layout = look.tooltipLayout (tip);
    // Rounded up, so that the last glyph or line is not cut. The box adds 24 to the width and 16
    // to the height as padding.
    const int w = (int) std::ceil (layout.getWidth()), h = (int) std::ceil (layout.getHeight());
    const juce::Rectangle<int> area (0, 0, 960, 600);

    // Upper-left quarter: right of and below the mouse.
    EXPECT_EQ (look.getTooltipBounds (tip, { 100, 100 }, area), juce::Rectangle<int> (124, 106, w + 24, h + 16));
    // Near the right edge the box opens to the left, ending 12 left of the mouse.
    const auto right = look.getTooltipBounds (tip, { 900, 100 }, area);
    EXPECT_EQ (right.getRight(), 888);
    // Lower half: the box ends 6 above the mouse.
    EXPECT_EQ (look.getTooltipBounds (tip, { 100, 500 }, area).getBottom(), 494);
    // Kept inside the area, and never bigger than it.
    const auto clipped = look.getTooltipBounds (tip, { 10, 595 }, { 0, 560, 960, 40 });
    EXPECT_EQ (clipped.getY(), 560);
    EXPECT_EQ (clipped.getHeight(), std::min (h + 16, 40));
    // The box is larger than this area in both directions, so the result is the area itself.
    const auto tiny = look.getTooltipBounds (tip, { 5, 5 }, { 0, 0, 20, 20 });
    EXPECT_EQ (tiny, juce::Rectangle<int> (0, 0, 20, 20));
}

TEST_F (LookAndFeelTest, TooltipAndTextEditorPainting)
{
    juce::Image tip (juce::Image::ARGB, 200, 40, true);
    {
        juce::Graphics g (tip);
        look.drawTooltip (g, "MIX", 200, 40);
    }
    EXPECT_TRUE (near (at (tip, 150, 30), P[9]));
    EXPECT_TRUE (near (at (tip, 100, 0), P[10], 8));
    EXPECT_GT (countNear (tip, P[4], { 12, 8, 40, 24 }, 60), 5);

    // Without focus the text editor's outline is grey.
    juce::TextEditor editor;
    editor.setBounds (0, 0, 100, 30);
    juce::Image image (juce::Image::ARGB, 100, 30, true);
    {
        juce::Graphics g (image);
        // Fill before outline, as the fill covers the whole box and would hide the edge.
        look.fillTextEditorBackground (g, 100, 30, editor);
        look.drawTextEditorOutline (g, 100, 30, editor);
    }
    EXPECT_TRUE (near (at (image, 50, 15), P[1]));
    EXPECT_TRUE (near (at (image, 50, 0), P[10], 12));
}

TEST_F (LookAndFeelTest, SectionHeaderAndScrollArrows)
{
    look.scale = 1.0f;
    juce::Image image (juce::Image::ARGB, 200, 24, true);
    {
        juce::Graphics g (image);
        g.fillAll (P[9]);
        look.drawPopupMenuSectionHeader (g, { 0, 0, 200, 24 }, "factory");
    }
    // The title starts at x = 21, so the strip before it must hold no ink.
    EXPECT_EQ (countNear (image, P[5], { 0, 0, 21, 24 }, 40), 0);
    EXPECT_GT (countNear (image, P[5], { 21, 6, 120, 16 }, 40), 5);

    juce::Image arrows (juce::Image::ARGB, 40, 20, true);
    {
        // The last argument picks the direction; false gives the arrow that scrolls down.
        juce::Graphics g (arrows);
        look.drawPopupMenuUpDownArrow (g, 40, 20, false);
    }
    // Down arrow: wide at the top (y = 7.5), pointed at the bottom (y = 12.5).
    EXPECT_TRUE (near (at (arrows, 20, 8.5f), P[5], 20));
    // x = 16 is 4 left of the tip's axis: inside the triangle near its wide top, outside it at y =
    // 12 near the tip.
    EXPECT_TRUE (near (at (arrows, 16, 8), P[5], 40));
    EXPECT_TRUE (near (at (arrows, 16, 12), P[9], 10));
    EXPECT_TRUE (near (at (arrows, 2, 2), P[9]));
}

TEST_F (LookAndFeelTest, HandCursorOverControls)
{
    juce::TextButton button;
    juce::Slider slider;
    juce::ComboBox combo;
    juce::Label label;
    // The list type is spelled out because the three pointers have different types, from which no
    // common type could be deduced.
    for (juce::Component* c : std::initializer_list<juce::Component*> { &button, &slider, &combo })
        EXPECT_EQ (look.getMouseCursorFor (*c), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
    EXPECT_EQ (look.getMouseCursorFor (label), juce::MouseCursor (juce::MouseCursor::NormalCursor));
}

// Needs a real window: alert boxes cannot be built without a display, focus needs a peer.
TEST_F (LookAndFeelTest, AlertBoxAndFocusedEditorUnderDisplay)
{
    // GTEST_SKIP returns from the test, so it has to come before the alert window is built.
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";

    juce::AlertWindow alert ("Preset saved", "The preset was written.", juce::MessageBoxIconType::NoIcon);
    alert.setLookAndFeel (&look);
    alert.addButton ("OK", 1);
    alert.setSize (360, 160);
    // Text starts at y = 40, so the accent bar is expected from y = 34; the probes at y = 35 find
    // it at x = 30 but no longer at x = 60.
    const juce::Rectangle<int> textArea (20, 40, 320, 60);
    juce::TextLayout text;
    juce::AttributedString s;
    s.append ("The preset was written.", look.getAlertWindowMessageFont(), P[4]);
    text.createLayout (s, 320.0f);
    juce::Image image (juce::Image::ARGB, 360, 160, true);
    {
        juce::Graphics g (image);
        look.drawAlertBox (g, alert, textArea, text);
    }
    EXPECT_TRUE (near (at (image, 300, 130), P[9]));
    EXPECT_TRUE (near (at (image, 180, 0), P[10], 10));
    EXPECT_TRUE (near (at (image, 30, 35), P[7]));   // accent bar at text top − 6
    EXPECT_TRUE (near (at (image, 60, 35), P[9]));
    EXPECT_GT (countNear (image, P[4], textArea, 60), 20);
    // Detached before the look goes away, since JUCE expects no component to use a look that is
    // being destroyed.
    alert.setLookAndFeel (nullptr);

    juce::TextEditor editor;
    editor.setLookAndFeel (&look);
    editor.setBounds (0, 0, 120, 30);
    // Only a component with a window of its own, or inside one, can take the keyboard focus.
    editor.addToDesktop (0);
    editor.setVisible (true);
    // The window system grants focus some time after the request. Each round asks again, handles
    // at most one pending message without blocking and sleeps 10 ms, so the loop gives up after
    // roughly 3 seconds.
    for (int i = 0; i < 300 && ! editor.hasKeyboardFocus (true); ++i)
    {
        editor.grabKeyboardFocus();
        juce::dispatchNextMessageOnSystemQueue (true);
        juce::Thread::sleep (10);
    }
    // EXPECT and not ASSERT, so the clean-up at the end still runs when the focus never arrives.
    EXPECT_TRUE (editor.hasKeyboardFocus (true));
    {
        juce::Image focused (juce::Image::ARGB, 120, 30, true);
        {
            juce::Graphics g (focused);
            look.drawTextEditorOutline (g, 120, 30, editor);
        }
        // Red with focus, where the unfocused editor above shows the grey P[10].
        EXPECT_TRUE (near (at (focused, 60, 0), P[7], 20));
    }
    // The window is closed first, so no repaint can come between it and the loss of the look.
    editor.removeFromDesktop();
    editor.setLookAndFeel (nullptr);
}
