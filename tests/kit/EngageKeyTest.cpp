/*
 * Checks the geometry, painting and mouse handling of tesk::EngageKey, a caption with a round disc
 * to its right. The fixture sets up a 120 by 48 key and counts the calls to its click and popup
 * callbacks, while press feeds it made-up mouse events at the disc. Painting is checked by
 * sampling snapshot pixels against palette colours. The last test puts the key on a real desktop,
 * because there the framework's drag handling depends on where the pointer is.
 */
#include "LookTestSupport.h"
#include "kit/EngageKey.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace looktest;

namespace juce
{
// Declared by hand because JUCE offers it in no public header. Namespace and signature must match
// the framework's definition, or the test does not link.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
const auto& P = tesk::palette();

struct EngageKeyTest : ::testing::Test
{
    tesk::EngageKey key { dmSans() };
    int clicks = 0, popups = 0;

    void SetUp() override
    {
        key.setBounds (0, 0, 120, 48);
        key.setVisible (true);
        key.onClick = [this] { ++clicks; };
        key.popupHook = [this] { ++popups; };
    }

    // Sends down, an optional drag, then up. The point (101, 24) is the disc's centre: 84 + 17 and
    // 7 + 17. The small offset stays on the disc, so the release counts as over the key.
    void press (juce::ModifierKeys mods, bool drag)
    {
        const juce::Point<float> centre (101, 24);
        key.mouseDown (mouseAt (key, centre, mods));
        if (drag)
            key.mouseDrag (mouseAt (key, centre + juce::Point<float> (3, 2), mods));
        // The release carries no button flags, so by itself it cannot tell a right click from a
        // left one.
        key.mouseUp (mouseAt (key, centre + juce::Point<float> (3, 2), mods.withoutMouseButtons()));
    }
};

const auto rightButton = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);
const auto ctrlLeft = juce::ModifierKeys (juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::leftButtonModifier);
const auto leftButton = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
} // namespace

TEST_F (EngageKeyTest, ConstructionAndGeometry)
{
    // A separate key, since SetUp has already given the shared one a popupHook.
    tesk::EngageKey fresh (dmSans());
    EXPECT_EQ (fresh.getName(), "Engage");
    EXPECT_EQ (fresh.getTitle(), "Engage");
    EXPECT_TRUE (fresh.engaged);
    EXPECT_FALSE ((bool) fresh.popupHook);
    EXPECT_FALSE (fresh.getWantsKeyboardFocus());
    EXPECT_EQ (fresh.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));

    // The disc ends at 118, 2 units from the right edge, and is centred vertically: (48 - 34) / 2
    // = 7. The caption box ends at 70, 14 units before the disc.
    EXPECT_EQ (key.disc(), juce::Rectangle<float> (84, 7, 34, 34));
    const auto layout = key.layout();
    ASSERT_EQ (layout.texts.size(), 1);
    EXPECT_EQ (layout.texts[0].text, "ENGAGE");
    EXPECT_EQ (layout.texts[0].area, juce::Rectangle<float> (0, 0, 70, 48));
    EXPECT_EQ (layout.texts[0].justification, juce::Justification (juce::Justification::centredRight));
    EXPECT_FLOAT_EQ (layout.texts[0].font.getExtraKerningFactor(), 0.16f);
    ASSERT_EQ (layout.shapes.size(), 1);
    EXPECT_TRUE (layout.shapes[0].round);
    EXPECT_EQ (layout.shapes[0].area, key.disc());

    // A key too narrow for its caption gets an empty caption box, not a negative one.
    key.setSize (30, 48);
    // By the distances above, the caption would end 50 units from the right edge: 30 - 50 = -20,
    // which is held at 0.
    EXPECT_EQ (key.layout().texts[0].area, juce::Rectangle<float> (0, 0, 0, 48));
    key.setSize (0, 0);
    EXPECT_EQ (key.layout().texts[0].area.getWidth(), 0.0f);
}

TEST_F (EngageKeyTest, AnswersOnlyInTheSquareAroundTheDisc)
{
    // [80, 122) × [3, 45)
    const std::tuple<int, int, bool> points[] = {
        { 80, 3, true }, { 119, 44, true }, { 101, 24, true }, { 79, 24, false }, { 100, 2, false },
        { 100, 45, false }, { 30, 24, false }, { 70, 24, false },
    };
    // The square reaches 21 units each way from the centre, but column 119 is the last one inside
    // a key 120 wide. The misses at x 30 and 70 show that the caption takes no clicks.
    for (const auto& [x, y, hit] : points)
        EXPECT_EQ (key.hitTest (x, y), hit) << x << ", " << y;

    key.setSize (120, 45); // h/2 = 22.5: rows 2 to 43
    // 22.5 - 21 = 1.5 and 22.5 + 21 = 43.5, so the whole rows inside are 2 to 43.
    EXPECT_FALSE (key.hitTest (100, 1));
    EXPECT_TRUE (key.hitTest (100, 2));
    EXPECT_TRUE (key.hitTest (100, 43));
    EXPECT_FALSE (key.hitTest (100, 44));
}

TEST_F (EngageKeyTest, DiscInEachState)
{
    const float cx = 101, cy = 24;
    struct Case
    {
        const char* what;
        bool engaged;
        juce::Button::ButtonState state;
        juce::Colour disc, ink;
    };
    const Case cases[] = {
        { "engaged", true, juce::Button::buttonNormal, P[4], P[6] },
        { "engaged pressed", true, juce::Button::buttonDown, P[4].darker (0.15f), P[6] },
        { "off", false, juce::Button::buttonNormal, P[1], P[5] },
        { "off hover", false, juce::Button::buttonOver, P[2], P[5] },
        { "off pressed", false, juce::Button::buttonDown, P[2], P[5] },
    };
    for (const auto& c : cases)
        for (float scale : { 1.0f, 2.0f })
        {
            key.engaged = c.engaged;
            key.setState (c.state);
            const auto image = snapshot (key, scale);
            // Sampled 11 units left of the centre, on the body and clear of the icon.
            EXPECT_TRUE (near (at (image, cx - 11, cy, scale), c.disc)) << c.what << " @" << scale;
            // The power icon's stem at the disc's centre line, 4 units up.
            EXPECT_TRUE (near (at (image, cx, cy - 4, scale), c.ink, 30)) << c.what << " @" << scale;
            // The ring of an off disc, brighter than its body.
            const auto ring = at (image, cx, 7.5f, scale);
            if (! c.engaged)
            {
                EXPECT_TRUE (near (ring, P[3].brighter (0.3f), 25)) << c.what << " @" << scale;
            }
            // Outside the disc the key is transparent.
            EXPECT_EQ (at (image, 84, 8, scale).getAlpha(), 0) << c.what;
        }
}

TEST_F (EngageKeyTest, PlainClickOperatesTheKey)
{
    press (leftButton, false);
    EXPECT_EQ (clicks, 1);
    EXPECT_EQ (popups, 0);
}

TEST_F (EngageKeyTest, PopupClickNeverOperatesTheKey)
{
    for (auto mods : { rightButton, ctrlLeft })
        for (bool drag : { false, true })
        {
            clicks = popups = 0;
            press (mods, drag);
            EXPECT_EQ (popups, 1) << drag;
            EXPECT_EQ (clicks, 0) << drag;
            // The key must not stay down after the gesture, or the next click would start from a
            // pressed state.
            EXPECT_FALSE (key.isDown());
        }
    // Without a hook the gesture is still swallowed.
    key.popupHook = nullptr;
    clicks = 0;
    press (rightButton, true);
    EXPECT_EQ (clicks, 0);
    // And the next plain click works again.
    press (leftButton, false);
    EXPECT_EQ (clicks, 1);
}

// With the pointer really over the key, the framework's drag would press it.
TEST_F (EngageKeyTest, PopupClickWithMovementUnderDisplay)
{
    // An unset and an empty DISPLAY both mean there is no desktop to open a window on.
    const auto* display = std::getenv ("DISPLAY");
    if (display == nullptr || *display == 0)
        GTEST_SKIP() << "needs a display";

    key.addToDesktop (0);
    key.setTopLeftPosition (640, 560);
    key.setVisible (true);
    // Suites share the display and may run at the same time: keep putting the pointer back.
    for (int i = 0; i < 300 && ! key.isMouseOver(); ++i)
    {
        // This is the disc's centre on screen: 640 + 101 and 560 + 24.
        juce::Desktop::setMousePosition ({ 741, 584 });
        // No message loop runs in the test, so the pointer's move reaches the key only if the
        // queue is pumped here. With the sleep, 300 rounds wait at least 3 seconds before giving
        // up.
        juce::dispatchNextMessageOnSystemQueue (true);
        juce::Thread::sleep (10);
    }
    ASSERT_TRUE (key.isMouseOver());

    clicks = popups = 0;
    press (rightButton, true);
    EXPECT_EQ (popups, 1);
    EXPECT_EQ (clicks, 0);
    // The same movement with the left button must still click, which shows that the popup gesture
    // above left nothing behind.
    press (leftButton, true);
    EXPECT_EQ (clicks, 1);
    key.removeFromDesktop();
}
