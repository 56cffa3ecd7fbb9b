/*
 * Drives the segmented row and the key through synthesised mouse and key events, then compares
 * selection, hover and callback counts with expected values. The fixture's row is 100 wide with
 * two segments, so each is 50 wide, and every change it reports is appended to a list the tests
 * compare whole. Index arithmetic is also checked directly, without a component, for sizes that no
 * real layout gives. The key tests check body geometry first and then rendered pixels.
 */
#include "KitTestSupport.h"

#include "kit/Key.h"

using namespace teskkit;
using kittest::accent;

namespace
{
    struct SegmentedFixture : ::testing::Test
    {
        Segmented row { kittest::fonts(), pearl, { "WAIL", "ALARM" }, accent };
        std::vector<int> changes;
        void SetUp() override
        {
            row.setBounds (0, 0, 100, 30);
            row.onChange = [this] (int i) { changes.push_back (i); };
        }
        // Sends only the release, with no press before it, so selection has to follow from the
        // release position alone.
        void release (float x, float y = 10) { row.mouseUp (kittest::at (row, x, y, kittest::leftButton())); }
    };
}

TEST_F (SegmentedFixture, ReleaseSelectsAtTheSegmentBoundaries)
{
    release (49);
    EXPECT_EQ (row.selected, 0);
    EXPECT_TRUE (changes.empty()) << "releasing on the selected segment calls nothing";
    // 50 / 100 * 2 is exactly 1, so the boundary belongs to the segment on its right.
    release (50);
    EXPECT_EQ (row.selected, 1);
    // 99 is still segment 1, already selected, so the list keeps its single entry.
    release (99);
    EXPECT_EQ (changes, std::vector<int> ({ 1 }));
    release (10);
    EXPECT_EQ (changes, std::vector<int> ({ 1, 0 }));
}

TEST_F (SegmentedFixture, ReleaseOutsideOrWhileDisabledDoesNothing)
{
    // The right and bottom edges are exclusive: x = 100 and y = 30 are already outside a 100 x 30
    // row.
    for (const auto& p : { juce::Point<float> (100, 10), juce::Point<float> (80, 30), juce::Point<float> (-1, 10),
                           juce::Point<float> (80, -1) })
        release (p.x, p.y);
    row.setEnabled (false);
    release (80);
    EXPECT_EQ (row.selected, 0);
    EXPECT_TRUE (changes.empty());

    // Hover and keys do not depend on being enabled.
    row.mouseMove (kittest::at (row, 70, 10));
    // 70 / 100 * 2 = 1.4, which truncates to segment 1.
    EXPECT_EQ (row.hover, 1);
    EXPECT_TRUE (row.keyPressed (juce::KeyPress (juce::KeyPress::rightKey)));
    EXPECT_EQ (row.selected, 1);
    row.mouseExit (kittest::at (row, 70, 10));
    EXPECT_EQ (row.hover, -1);
}

TEST_F (SegmentedFixture, ArrowKeysStopAtTheEndsAndStayConsumed)
{
    EXPECT_TRUE (row.keyPressed (juce::KeyPress (juce::KeyPress::leftKey)));
    EXPECT_EQ (row.selected, 0);
    EXPECT_TRUE (row.keyPressed (juce::KeyPress (juce::KeyPress::rightKey)));
    EXPECT_EQ (row.selected, 1);
    // Already on the last segment: the key is still consumed, but neither the selection nor the
    // list changes.
    EXPECT_TRUE (row.keyPressed (juce::KeyPress (juce::KeyPress::rightKey)));
    EXPECT_EQ (row.selected, 1);
    EXPECT_EQ (changes, std::vector<int> ({ 1 }));
    EXPECT_FALSE (row.keyPressed (juce::KeyPress (juce::KeyPress::upKey)));
    EXPECT_FALSE (row.keyPressed (juce::KeyPress (juce::KeyPress::downKey)));
    EXPECT_FALSE (row.keyPressed (juce::KeyPress ('a')));
}

TEST (SegmentedIndex, EmptyAndZeroWidthRowsNeverReportAChange)
{
    struct Case { float x, width; int n, expected; };
    // Results are clamped to 0..n-1, as with 250 giving 1 and -30 giving 0. A width or count of
    // zero or less gives 0, a quotient that overflows to infinity gives the last segment, and NaN
    // gives 0.
    const Case cases[] = {
        { 49, 100, 2, 0 }, { 50, 100, 2, 1 }, { 99, 100, 2, 1 }, { 250, 100, 2, 1 }, { -30, 100, 2, 0 },
        { 130, 192, 3, 2 }, { 5, 0, 3, 0 }, { 5, -10, 3, 0 }, { 5, 100, 0, 0 }, { 1.0e30f, 1.0e-30f, 3, 2 },
        { std::numeric_limits<float>::quiet_NaN(), 100, 3, 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (Segmented::segmentIndex (c.x, c.width, c.n), c.expected) << c.x << " " << c.width << " " << c.n;

    Segmented empty (kittest::fonts(), pearl, {}, accent);
    int calls = 0;
    empty.onChange = [&] (int) { ++calls; };
    empty.setBounds (0, 0, 100, 30);
    empty.mouseUp (kittest::at (empty, 60, 10, kittest::leftButton()));
    // With no segments the arrows are still consumed, yet selected stays 0 and nothing is called.
    EXPECT_TRUE (empty.keyPressed (juce::KeyPress (juce::KeyPress::leftKey)));
    EXPECT_TRUE (empty.keyPressed (juce::KeyPress (juce::KeyPress::rightKey)));
    EXPECT_EQ (empty.selected, 0);
    EXPECT_EQ (calls, 0);

    Segmented narrow (kittest::fonts(), pearl, { "A", "B", "C" }, accent);
    narrow.onChange = [&] (int) { ++calls; };
    narrow.setBounds (0, 0, 0, 30);
    narrow.mouseMove (kittest::at (narrow, 0, 10));
    EXPECT_EQ (narrow.hover, 0);
    EXPECT_EQ (calls, 0);
    (void) kittest::snapshot (empty, 2.0f);
}

TEST (KitKey, BodyKeepsAGapToItsNeighbours)
{
    EXPECT_EQ (Key::bodyArea ({ 0, 0, 80, 30 }), juce::Rectangle<float> (0.5f, 1, 79, 28));
    // The inset would make both sides -1 here, so they are held at zero.
    EXPECT_EQ (Key::bodyArea ({ 0, 0, 0, 1 }), juce::Rectangle<float> (0.5f, 1, 0, 0));

    Key key (kittest::fonts(), pearl, "Sync", accent, none, true);
    EXPECT_EQ (key.getName(), "Sync");
    EXPECT_EQ (key.getButtonText(), "Sync");
    EXPECT_EQ (key.getTitle(), "Sync");
    key.setBounds (0, 0, 80, 30);
    const auto img = kittest::snapshot (key, 1.0f);
    // Top row and the bottom row stay clear of the body.
    EXPECT_EQ (img.getPixelAt (40, 0).getAlpha(), 0);
    EXPECT_GT (img.getPixelAt (40, 15).getAlpha(), 200);
}

TEST (KitKey, LitPearlKeyTakesTheAccent)
{
    Key key (kittest::fonts(), pearl, "Latch", accent, none, false);
    key.setBounds (0, 0, 80, 30);
    const auto off = kittest::snapshot (key, 2.0f);
    key.setToggleState (true, juce::dontSendNotification);
    const auto on = kittest::snapshot (key, 2.0f);
    // At 2x this pixel is logical (5, 15), inside the body near its left edge. The accent itself
    // has a redness of 255 - (61 + 74) / 2 = 188.
    EXPECT_LT (kittest::redness (off.getPixelAt (10, 30)), 30);
    EXPECT_GT (kittest::redness (on.getPixelAt (10, 30)), 120);
}
