/*
 * Drives the product's keys, choice strip and knobs with made-up mouse events and checks what
 * comes out: hook calls, toggle states, tooltips, layouts, painted pixels and undo steps. Most
 * tests call the mouse handlers directly on a control that is in no window, so they need no
 * screen. Two tests put a window on the desktop and move the real pointer, and skip themselves
 * when there is no display. The wheel tests attach a knob to a real processor and replace the
 * knob's clock, so that the time between steps is exact.
 */
#include "KitTestSupport.h"

#include "core/PluginProcessor.h"
#include "kit/ProductControls.h"

using namespace skldkit;
using kittest::accent;
using teskkit::pearl;

namespace
{
    const juce::StringArray shapes { "WAIL", "ALARM", "WHOOP" };

    // Press, move and release one control the way a user's click would reach it.
    void click (juce::Component& c, juce::ModifierKeys mods, juce::Point<float> at, bool move)
    {
        // The second point stays at the press position through all three events, while the first
        // one follows the pointer.
        c.mouseDown (kittest::mouse (c, at, mods, at, 0));
        // Forty pixels up leaves a 30-pixel-high key: a press at (40, 15) is dragged to (43, -25).
        // On a knob the same drag would change the value if it got through.
        if (move)
            c.mouseDrag (kittest::mouse (c, at + juce::Point<float> (3, -40), mods, at, 20, 1, true));
        const auto end = move ? at + juce::Point<float> (3, -40) : at;
        c.mouseUp (kittest::mouse (c, end, mods, at, 40, 1, move));
    }
}

TEST (ProductPopupClick, OnlyTheHookRunsOnEveryControl)
{
    const auto& fonts = kittest::fonts();
    // Four passes: right button and ctrl with the left button, each held still and moved.
    for (const auto mods : { kittest::rightButton(), kittest::ctrlLeft() })
        for (const bool move : { false, true })
        {
            SCOPED_TRACE (juce::String ("mods ") + juce::String (mods.getRawFlags()) + (move ? " moved" : " still"));

            FootKey sync (fonts, pearl, "Sync", "SYNC", accent, true);
            // With toggling on, a popup click that leaks through would show in the toggle state,
            // and the plain click at the end has something to switch.
            sync.setClickingTogglesState (true);
            sync.setBounds (0, 0, 80, 30);
            sync.setVisible (true); // a hidden button ignores presses, which would hide the fault
            int syncPopups = 0, syncClicks = 0;
            sync.popupHook = [&] { ++syncPopups; };
            sync.onClick = [&] { ++syncClicks; };
            click (sync, mods, { 40, 15 }, move);
            EXPECT_EQ (syncPopups, 1);
            EXPECT_EQ (syncClicks, 0);
            EXPECT_FALSE (sync.getToggleState());

            HoldKey fire (fonts, pearl, "Fire", "FIRE", accent);
            fire.setBounds (0, 0, 80, 30);
            fire.setVisible (true);
            int firePopups = 0, holds = 0, fireClicks = 0;
            fire.popupHook = [&] { ++firePopups; };
            // Counts presses and releases alike, so zero below rules out a stray release as well
            // as a stray press.
            fire.holdHook = [&] (bool) { ++holds; };
            fire.onClick = [&] { ++fireClicks; };
            click (fire, mods, { 40, 15 }, move);
            EXPECT_EQ (firePopups, 1);
            EXPECT_EQ (holds, 0);
            EXPECT_EQ (fireClicks, 0);
            EXPECT_FALSE (fire.held);

            ChoiceKeys shape (fonts, pearl, "Shape", shapes, accent);
            shape.setBounds (0, 0, 192, 30);
            int shapePopups = 0, changes = 0;
            shape.popupHook = [&] { ++shapePopups; };
            shape.onChange = [&] (int) { ++changes; };
            // Three segments over 192 pixels are 64 wide, so x = 150 lies in the third one (128 to
            // 191). A leaked click would move the selection from 0 to 2.
            click (shape, mods, { 150, 15 }, false);
            EXPECT_EQ (shapePopups, 1);
            EXPECT_EQ (changes, 0);
            EXPECT_EQ (shape.selected, 0);
            // The flag must be clear once the button is up, since the plain click further down has
            // to select a segment.
            EXPECT_FALSE (shape.swallow);

            RoomKnob knob (fonts, pearl, teskkit::large, "Echo", accent, { 168, 318 }, 150);
            knob.setRange (0.0, 1.0);
            knob.setValue (0.3);
            // The return value 0.9 differs from the 0.3 set above, so a double-click that reset
            // the knob would be seen.
            knob.setDoubleClickReturnValue (true, 0.9);
            int knobPopups = 0;
            knob.popupHook = [&] { ++knobPopups; };
            click (knob, mods, knob.roomCentre, move);
            // The second click of a double-click must neither reset the value nor open another
            // popup: the count below stays at 1.
            knob.mouseDoubleClick (kittest::mouse (knob, knob.roomCentre, mods, knob.roomCentre, 50, 2));
            EXPECT_EQ (knobPopups, 1);
            EXPECT_DOUBLE_EQ (knob.getValue(), 0.3);

            // The next plain click works normally on each.
            click (sync, kittest::leftButton(), { 40, 15 }, false);
            EXPECT_TRUE (sync.getToggleState());
            // The counter was not reset after the popup click, so 1 means the plain click alone
            // was counted.
            EXPECT_EQ (syncClicks, 1);
            click (shape, kittest::leftButton(), { 150, 15 }, false);
            EXPECT_EQ (shape.selected, 2);
            EXPECT_EQ (changes, 1);
        }
}

TEST (ProductHoldKey, ReportsPressAndReleaseOnceAndNeverToggles)
{
    HoldKey fire (kittest::fonts(), pearl, "Fire", "FIRE", accent);
    fire.setBounds (0, 0, 80, 30);
    fire.setVisible (true);
    int clicks = 0;
    fire.onClick = [&] { ++clicks; };
    EXPECT_EQ (fire.getName(), "Fire");
    EXPECT_EQ (fire.getButtonText(), "FIRE");
    EXPECT_FALSE (fire.getClickingTogglesState());

    std::vector<bool> reports;
    fire.holdHook = [&] (bool down) { reports.push_back (down); };
    fire.mouseDown (kittest::at (fire, 40, 15, kittest::leftButton()));
    EXPECT_TRUE (fire.held);
    fire.mouseDown (kittest::at (fire, 40, 15, kittest::leftButton())); // a second button: nothing new
    fire.mouseUp (kittest::at (fire, 40, 15, kittest::leftButton()));
    // Two presses and one release give one pair of reports, because the second press finds the key
    // already held.
    EXPECT_EQ (reports, std::vector<bool> ({ true, false }));
    EXPECT_FALSE (fire.held);
    EXPECT_FALSE (fire.getToggleState());
    EXPECT_EQ (clicks, 1) << "the button's own click still fires for the editor";

    // Disabled: no press is reported. A press reported before disabling is still released.
    fire.setEnabled (false);
    fire.mouseDown (kittest::at (fire, 40, 15, kittest::leftButton()));
    fire.mouseUp (kittest::at (fire, 40, 15, kittest::leftButton()));
    // Still the two reports from before: neither the press nor the release on the disabled key
    // added one.
    EXPECT_EQ (reports.size(), 2u);
    fire.setEnabled (true);
    fire.mouseDown (kittest::at (fire, 40, 15, kittest::leftButton()));
    // Disabling between press and release is the risky order: if the release went unreported,
    // whoever listens to the hook would stay in the held state.
    fire.setEnabled (false);
    fire.mouseUp (kittest::at (fire, 40, 15, kittest::leftButton()));
    EXPECT_EQ (reports, std::vector<bool> ({ true, false, true, false }));
}

TEST (ProductFootKey, CarriesNameTextAndLamp)
{
    FootKey latch (kittest::fonts(), pearl, "Latch", "LATCH", accent, true);
    EXPECT_EQ (latch.getName(), "Latch");
    EXPECT_EQ (latch.getTitle(), "Latch");
    EXPECT_EQ (latch.getButtonText(), "LATCH");
    EXPECT_TRUE (latch.lamp);
    EXPECT_EQ (latch.icon, teskkit::none);
}

TEST (ProductChoiceKeys, OneTooltipPerSegment)
{
    ChoiceKeys shape (kittest::fonts(), pearl, "Shape", shapes, accent);
    shape.setBounds (0, 0, 192, 30);
    shape.setTooltip ("Sweep shape");
    // Without segment tips the control's own tooltip serves for any position.
    EXPECT_EQ (shape.tooltipAt (130), "Sweep shape");
    shape.segmentTips = { "Falling wail", "Two-note alarm", "Rising whoop" };
    EXPECT_EQ (shape.tooltipAt (130), "Rising whoop");
    EXPECT_EQ (shape.tooltipAt (0), "Falling wail");
    // Positions off either end are clamped to the nearest segment: -20 gives the first, 500 the
    // last.
    EXPECT_EQ (shape.tooltipAt (-20), "Falling wail");
    EXPECT_EQ (shape.tooltipAt (500), "Rising whoop");
    shape.segmentTips = { "Falling wail" };
    // x = 100 is in the second segment (64 to 127), which has no entry in the one-item list, so
    // the control's own tooltip is used.
    EXPECT_EQ (shape.tooltipAt (100), "Sweep shape");

    ChoiceKeys empty (kittest::fonts(), pearl, "Empty", {}, accent);
    empty.setTooltip ("own");
    empty.segmentTips = { "first" };
    // With no segments there is no width to divide by; the lookup must still settle on the first
    // tip.
    EXPECT_EQ (empty.tooltipAt (10), "first");
    EXPECT_EQ (empty.getName(), "Empty");
}

TEST (ProductChoiceKeys, TooltipFollowsTheRealPointer)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "needs a display";
    ChoiceKeys shape (kittest::fonts(), pearl, "Shape", shapes, accent);
    shape.segmentTips = { "a", "b", "c" };
    shape.setBounds (100, 100, 192, 30);
    shape.addToDesktop (0);
    shape.setVisible (true);
    // Suites share the display and may move the pointer meanwhile: put it back until read.
    juce::String tip;
    // Gives up after 100 tries, so a pointer that keeps being taken away ends in a failed check
    // and not in a hang.
    for (int i = 0; i < 100 && tip != "c"; ++i)
    {
        // x = 130 is just inside the third segment, which starts at 128.
        juce::Desktop::setMousePosition (shape.localPointToGlobal (juce::Point<int> (130, 15)));
        tip = shape.getTooltip();
    }
    EXPECT_EQ (tip, "c");
    shape.removeFromDesktop();
}

TEST (ProductRoomKnob, MiniBoundsCentreAndHitRadius)
{
    RoomKnob mix (kittest::fonts(), pearl, teskkit::mini, "Mix", accent, { 178, 572 }, 22);
    // The room position is where the knob's centre lands, so the corner is that position minus the
    // local centre: 178 - 31 = 147 and 572 - 27 = 545.
    EXPECT_EQ (mix.getBounds(), juce::Rectangle<int> (147, 545, 62, 55));
    EXPECT_EQ (mix.roomCentre, juce::Point<float> (31, 27));
    // The disc's radius is 11, yet a point 15 away still hits and one 16 away does not, so a small
    // knob is easier to grab.
    EXPECT_TRUE (mix.hitTest (31 + 15, 27));
    EXPECT_FALSE (mix.hitTest (31 + 16, 27));
    EXPECT_TRUE (mix.hitTest (31, 27 - 15));
    EXPECT_EQ (mix.label, "Mix");
    EXPECT_EQ (mix.size, teskkit::mini);

    RoomKnob echo (kittest::fonts(), pearl, teskkit::large, "Echo", accent, { 168, 318 }, 150);
    // The same sum for the large size: 168 - 115 = 53 and 318 - 103 = 215.
    EXPECT_EQ (echo.getBounds(), juce::Rectangle<int> (53, 215, 230, 224));
    EXPECT_EQ (echo.centre, juce::Point<float> (115, 103));
    EXPECT_EQ (echo.roomCentre, echo.centre);
    EXPECT_FLOAT_EQ (echo.diameter, 150.0f);
}

TEST (ProductRoomKnob, MiniLayoutAlwaysHasTitleValueAndRing)
{
    RoomKnob mix (kittest::fonts(), pearl, teskkit::mini, "Mix", accent, { 178, 572 }, 22);
    mix.setRange (0.0, 1.0);
    mix.texts.value = "stored text is not used";
    auto layout = mix.kitLayout();
    ASSERT_EQ (layout.texts.size(), 2u);
    EXPECT_EQ (layout.texts[0].text, "MIX");
    // The title box is 80 wide around the centre, from -9 to 71, so it reaches past both sides of
    // the 62-wide control. Its top is the centre less the radius less 15, which is 1.
    EXPECT_EQ (layout.texts[0].area, juce::Rectangle<float> (31 - 40, 27 - 11 - 15, 80, 14));
    EXPECT_EQ (layout.texts[0].ink, tesk::palette()[4]);
    EXPECT_FLOAT_EQ (layout.texts[0].font.getHeight(), 11.0f);
    // No formatter is set yet, so the value line is present but empty, and the text stored above
    // is ignored.
    EXPECT_EQ (layout.texts[1].text, "");
    EXPECT_EQ (layout.texts[1].area, juce::Rectangle<float> (31 - 40, 27 + 11 + 3, 80, 13));
    ASSERT_EQ (layout.rings.size(), 1u);
    // The ring is the disc's own square: the centre (31, 27) less the radius 11 gives (20, 16).
    EXPECT_EQ (layout.rings[0], juce::Rectangle<float> (20, 16, 22, 22));

    mix.valueFormatter = [] (double v) { return juce::String (juce::roundToInt (v * 100)) + " % wet"; };
    mix.setValue (0.5);
    mix.setEnabled (false);
    // The layout is held as a copy, so it has to be fetched again to show the new value, the
    // upper-cased text and the disabled ink.
    layout = mix.kitLayout();
    EXPECT_EQ (layout.texts[1].text, "50 % WET");
    EXPECT_EQ (layout.texts[0].ink, tesk::palette()[5]);

    // It paints the disc at its own centre.
    mix.setEnabled (true);
    const auto img = kittest::snapshot (mix, 2.0f);
    EXPECT_GT (kittest::pixel (img, 31, 27, 2.0f).getBrightness(), 0.7f);
    // This point is 28 left of the centre, well off the disc, and must stay transparent so that
    // the room behind shows through.
    EXPECT_EQ (kittest::pixel (img, 3, 27, 2.0f).getAlpha(), 0);
}

TEST (ProductRoomKnob, ValueChangesRepaint)
{
    RoomKnob knob (kittest::fonts(), pearl, teskkit::small, "Time", accent, { 100, 100 }, 56);
    knob.setRange (0.0, 1.0);
    const auto before = kittest::snapshot (knob, 1.0f);
    knob.setValue (0.9);
    const auto after = kittest::snapshot (knob, 1.0f);
    bool differs = false;
    for (int y = 0; y < before.getHeight() && ! differs; ++y)
        for (int x = 0; x < before.getWidth() && ! differs; ++x)
            differs = before.getPixelAt (x, y) != after.getPixelAt (x, y);
    EXPECT_TRUE (differs);
}

namespace
{
    // Members are destroyed in reverse order, so the attachment must stay below the knob and the
    // processor it refers to.
    struct WheelBurst : ::testing::Test
    {
        SKLDProcessor processor;
        RoomKnob knob { kittest::fonts(), pearl, teskkit::large, "Echo", accent, { 168, 318 }, 150 };
        std::unique_ptr<juce::SliderParameterAttachment> attachment;
        double now = 10000;

        void SetUp() override
        {
            auto* echo = processor.apvts.getParameter ("echo");
            ASSERT_NE (echo, nullptr);
            // No undo manager is passed here; undo goes through the history given to the knob on
            // the next line.
            attachment = std::make_unique<juce::SliderParameterAttachment> (*echo, knob, nullptr);
            knob.undoHistory = &processor.undo;
            knob.clock = [this] { return now; };
            // Empties the history after the setup, so steps() counts from zero.
            processor.undo.clear();
        }

        void TearDown() override { attachment.reset(); }

        void wheelAt (double ms, float dy = 0.2f)
        {
            // The fake clock is set first, so the knob's clock and the event's own time agree.
            now = ms;
            knob.mouseWheelMove (kittest::at (knob, knob.centre.x, knob.centre.y, {}, ms), kittest::wheelUp (dy));
        }

        size_t steps() const { return processor.undo.stacks.undo.size(); }
    };
}

TEST_F (WheelBurst, StepsWithinTheBurstUndoAsOne)
{
    const float start = processor.apvts.getParameter ("echo")->getValue();
    wheelAt (10000);
    wheelAt (10100);
    wheelAt (10200);
    // Gaps of 100 ms keep the burst together. The step at 10900 comes 700 ms after the last one
    // and opens a second entry.
    EXPECT_EQ (steps(), 1u);
    EXPECT_EQ (processor.undo.suppress, 0);
    EXPECT_GT (processor.apvts.getParameter ("echo")->getValue(), start);

    wheelAt (10900);
    EXPECT_EQ (steps(), 2u);

    processor.undo.undo();
    processor.undo.undo();
    // Two undos for four wheel steps must lead back to the start value.
    EXPECT_NEAR (processor.apvts.getParameter ("echo")->getValue(), start, 1e-6f);
}

TEST_F (WheelBurst, WithoutAHistoryStepsArePlainSliderSteps)
{
    knob.undoHistory = nullptr;
    const double before = knob.getValue();
    wheelAt (10000);
    wheelAt (10100);
    EXPECT_GT (knob.getValue(), before);
    EXPECT_DOUBLE_EQ (knob.lastWheelMs, 10100.0);
    EXPECT_EQ (steps(), 2u) << "each step's gesture takes its own checkpoint";
}

namespace juce
{
// The JUCE headers do not offer this function, so it is declared here and has to match JUCE's own
// definition.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

TEST (ProductPopupClick, MovedPopupClickUnderARealPointerNeverToggles)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "needs a display";

    // A plain kit key beside the product key shows that this gesture does press a button.
    juce::Component window;
    teskkit::Key plain (kittest::fonts(), pearl, "Plain", accent, teskkit::none, false);
    FootKey sync (kittest::fonts(), pearl, "Sync", "SYNC", accent, true);
    HoldKey fire (kittest::fonts(), pearl, "Fire", "FIRE", accent);
    // The casts give the list one element type, as the three keys are of different classes.
    for (auto* key : { (juce::Button*) &plain, (juce::Button*) &sync, (juce::Button*) &fire })
    {
        window.addAndMakeVisible (key);
        key->setClickingTogglesState (key != &fire);
    }
    plain.setBounds (0, 0, 100, 40);
    sync.setBounds (100, 0, 100, 40);
    fire.setBounds (200, 0, 100, 40);
    int fireHolds = 0;
    fire.holdHook = [&] (bool) { ++fireHolds; };
    window.setBounds (200, 200, 300, 40);
    window.addToDesktop (0);
    window.setVisible (true);

    // The pointer moves over the key and the window's peer gets the move, as it would
    // from the X server (a freshly mapped window under bare Xvfb may not be sent one).
    const auto hover = [&] (juce::Component& c) {
        // (50, 20) is the middle of a 100 by 40 key, turned into window coordinates because the
        // peer expects those.
        const auto inWindow = window.getLocalPoint (&c, juce::Point<float> (50, 20));
        juce::Desktop::setMousePosition (window.localPointToGlobal (inWindow).roundToInt());
        for (int i = 0; i < 50 && ! c.isMouseOver(); ++i)
        {
            window.getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, inWindow, {},
                                                juce::MouseInputSource::defaultPressure,
                                                juce::MouseInputSource::defaultOrientation,
                                                juce::Time::currentTimeMillis() + i);
            // Passing true makes the call return at once when no message is waiting, so the loop
            // cannot block here.
            juce::dispatchNextMessageOnSystemQueue (true);
            juce::Thread::sleep (2);
        }
        return c.isMouseOver();
    };

    for (auto* key : { (juce::Button*) &plain, (juce::Button*) &sync, (juce::Button*) &fire })
    {
        ASSERT_TRUE (hover (*key)) << key->getName();
        click (*key, kittest::rightButton(), { 50, 20 }, true);
    }
    // This is the control case: if the plain key did not toggle, the unchanged product keys would
    // prove nothing.
    EXPECT_TRUE (plain.getToggleState()) << "the framework's button presses on a right-button drag";
    EXPECT_FALSE (sync.getToggleState());
    EXPECT_EQ (fireHolds, 0);
    window.removeFromDesktop();
}
