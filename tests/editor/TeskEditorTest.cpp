/*
 * Drives a real TeskEditor on a real SKLDProcessor by calling its callbacks, key handlers and menu
 * choices directly, then reads the outcome from parameters, editor members and files. The fixture
 * gives each test its own configuration, recording shell, processor and editor, and the editor
 * goes before the things it refers to. Timer work is stepped by hand through TeskEditorTestAccess,
 * so a parameter changed from outside shows on the keys only after a tick or a refresh. Delayed
 * saving and the closing of alerts run on the message loop and need pumpMessages. Tests that need
 * a window on screen skip themselves without a display.
 */
#include "core/MidiLearnTestSupport.h"
#include "core/PluginProcessor.h"
#include "core/PresetFile.h"
#include "core/Presets.h"
#include "editor/TeskEditor.h"
#include "editor/WindowSize.h"
#include "EditorTestSupport.h"
#include "core/UserEdit.h"
#include "PluginInfo.h"
#include "support/TestHost.h"
#include "update/SystemShell.h"

#include <gtest/gtest.h>

// The whole window on the real processor: layout at every size, what each control does,
// the animation tick, the menus and the remembered size.

struct TeskEditorTestAccess
{
    // Calls the timer callback directly, so a test moves the editor on by one tick without waiting
    // and without the timer running.
    static void tick (TeskEditor& e) { e.timerCallback(); }
    static bool running (const TeskEditor& e) { return e.isTimerRunning(); }
    static int interval (const TeskEditor& e) { return e.getTimerInterval(); }
    static bool speedPending (const TeskEditor& e) { return e.speedReattachPending; }
    static int openAlerts (const TeskEditor& e)
    {
        // Null entries are left out, so the result is the number of alerts still there, not the
        // length of the list.
        int n = 0;
        for (auto& a : e.openAlerts)
            n += a != nullptr ? 1 : 0;
        return n;
    }
};

namespace
{
using Access = TeskEditorTestAccess;
using skld::test::getPlain;
using skld::test::setPlain;
using skld::test::pumpMessages;

// Counts gesture starts and ends on one parameter, so that comparing the two shows whether a
// gesture was left open. It stays registered for its whole life, so the parameter has to outlive
// it: as a local of a test body it goes before the fixture's processor.
struct Gestures : juce::AudioProcessorParameter::Listener
{
    explicit Gestures (juce::AudioProcessorParameter* p) : param (p) { param->addListener (this); }
    ~Gestures() override { param->removeListener (this); }
    void parameterValueChanged (int, float) override {}
    // The conditional selects one of the two counters itself, and the increment then applies to
    // that one: a start raises begins, an end raises ends.
    void parameterGestureChanged (int, bool starting) override { (starting ? begins : ends)++; }
    juce::AudioProcessorParameter* param;
    int begins = 0, ends = 0;
};

// Records the desktop calls instead of starting programs.
struct RecordingShell final : kelvara::update::SystemShell
{
    juce::String openInstaller (const juce::File&) override { return {}; }
    // Returning true makes the caller go on as if the page had opened.
    bool openInBrowser (const juce::String& address) override { pages.add (address); return true; }
    bool revealInFileManager (const juce::File& f) override { folders.add (f); return true; }
    juce::StringArray pages;
    juce::Array<juce::File> folders;
};

// An empty DISPLAY counts as no display, just like an unset one.
bool hasDisplay()
{
    const char* d = std::getenv ("DISPLAY");
    return d != nullptr && *d != 0;
}


// Builds a single left-button event in the coordinates of c. The position is also passed as the
// mouse-down position, so the event's own distance from the press is zero even when it is used as
// a drag. A drag therefore has to be made from events at different positions, as the speed knob
// test does.
juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> pos, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    return { source, pos, mods, 1.0f, 0, 0, 0, 0, &c, &c, juce::Time::getCurrentTime(), pos, juce::Time::getCurrentTime(), 1, false };
}

// Members are built from top to bottom and destroyed in reverse. The configuration is in place
// before the processor and the editor exist, and the shell outlives the replacement that refers to
// it. Keep this order when adding members.
struct EditorTest : ::testing::Test
{
    TempConfig config;
    RecordingShell shell;
    kelvara::update::SystemShell::Replacement replacement { shell };
    SKLDProcessor processor;
    std::unique_ptr<TeskEditor> editor;

    void SetUp() override
    {
        editor = std::make_unique<TeskEditor> (processor);
        // Visible, but not on the desktop, so the editor is not showing and its timer does not
        // run. Nothing ticks behind a test's back.
        editor->setVisible (true);
    }
    // Frees the editor while the processor is still whole. A test may have reset it already; a
    // second reset does nothing.
    void TearDown() override { editor.reset(); }

    // Point on the window for a canvas point at the current size.
    juce::Point<int> onWindow (juce::Point<float> canvas) const
    {
        // The canvas is 960 units wide. At a window width of 1200 the factor is 1.25, so canvas
        // point (480, 300) becomes window point (600, 375).
        return (canvas * ((float) editor->getWidth() / 960.0f)).roundToInt();
    }
};
}

TEST_F (EditorTest, EveryControlSitsAtItsCanvasPlaceAtEverySize)
{
    auto& e = *editor;
    // ENGAGE's point is taken from its own layout: the key's corner plus the centre of its first
    // shape. The sum is used as a canvas point, so it is worked out once and scaled for each width
    // like the fixed places.
    const auto engageAt = e.engageKey.getBounds().toFloat().getTopLeft()
                          + e.engageKey.layout().shapes.getFirst().area.getCentre();
    struct Place { juce::Component* control; juce::Point<float> at; };
    const Place places[] = {
        { &e.menuKey, { 254, 20 } },      { &e.saveKey, { 286, 20 } },    { &e.presetField, { 412, 20 } },
        { &e.previousKey, { 538, 20 } },  { &e.nextKey, { 570, 20 } },    { &e.aKey, { 698, 20 } },
        { &e.bKey, { 730, 20 } },         { &e.copyKey, { 770, 20 } },    { &e.undoKey, { 818, 20 } },
        { &e.redoKey, { 850, 20 } },      { &e.settingsKey, { 890, 20 } }, { &e.helpKey, { 922, 20 } },
        { e.pitchKnob.get(), { 168, 318 } }, { e.speedKnob.get(), { 792, 318 } },
        { e.sweepKnob.get(), { 372, 486 } }, { e.echoKnob.get(), { 480, 486 } },
        { e.springKnob.get(), { 588, 486 } }, { e.mixKnob.get(), { 178, 572 } },
        { e.shapeKeys.get(), { 168, 488 } }, { &e.fireKey, { 792, 488 } },
        { &e.syncKey, { 387, 572 } },     { &e.latchKey, { 457, 572 } },  { e.echoTimeKeys.get(), { 642, 575 } },
        { &e.engageKey, engageAt },
        // The animated views take no clicks: their place belongs to the panel.
        { &e.content, { 480, 300 } },     { &e.content, { 480, 80 } },
    };

    for (int width : { 720, 960, 1200, 1440, 1920 })
    {
        // The widths are 0.75, 1, 1.25, 1.5 and 2 times the canvas, and the window keeps a ratio
        // of 1.6, so the heights run from 450 to 1200.
        e.setSize (width, juce::roundToInt (width / 1.6f));
        EXPECT_EQ (e.getHeight(), juce::roundToInt (width / 1.6f));
        for (const auto& p : places)
        {
            const auto at = onWindow (p.at);
            // The lookup gives the frontmost component that accepts a click there, and pointers
            // are compared. The check therefore also fails when a control is in its place but
            // something else covers it.
            EXPECT_EQ (e.getComponentAt (at), p.control) << width << " px: " << p.control->getName() << " at " << at.toString();
        }
        // The meters take no clicks: their place belongs to the panel.
        bool clicks = true, childClicks = true;
        // Both flags start as true, so the false checked below can only have been set by the
        // meter.
        e.inMeter.getInterceptsMouseClicks (clicks, childClicks);
        EXPECT_FALSE (clicks);

        // Header and footer bands in the panel's black, at 1x and 2x.
        for (float scale : { 1.0f, 2.0f })
        {
            const auto image = e.createComponentSnapshot (e.getLocalBounds(), true, scale);
            for (auto canvas : { juce::Point<float> (630, 20), juce::Point<float> (200, 3), juce::Point<float> (339, 596),
                                 juce::Point<float> (950, 597) })
            {
                // A window point becomes an image point through the snapshot's scale. At width
                // 1200 and scale 2, canvas (200, 3) is window (250, 4) after rounding, and pixel
                // (500, 8).
                const auto px = (onWindow (canvas).toFloat() * scale).toInt();
                // Alpha is set to opaque first, so that only the colour channels decide. They have
                // to match exactly, so no blending or light from the scene may reach these points.
                EXPECT_EQ (image.getPixelAt (px.x, px.y).withAlpha (1.0f), tesk::palette()[0]) << width << " " << scale << " " << canvas.toString();
            }
        }
    }
}

TEST_F (EditorTest, TooltipsAndTexts)
{
    auto& e = *editor;
    // The common tooltip base lets knobs and keys share one table. The texts are compared whole,
    // including the line break after the title.
    struct Tip { juce::SettableTooltipClient* control; const char* text; };
    const Tip tips[] = {
        { &e.menuKey, "MENU\nPresets, reset to default, save and load preset files, check for updates." },
        { &e.saveKey, "SAVE\nSave these settings as a preset file." },
        { &e.presetField, "PRESET\nThe preset these settings came from. Click for the list." },
        { &e.previousKey, "PREVIOUS PRESET" }, { &e.nextKey, "NEXT PRESET" },
        { &e.aKey, "A\nEdit settings A." }, { &e.bKey, "B\nEdit settings B." },
        { &e.copyKey, "A>B\nOn A: copy A to B. On B: copy A over these settings." },
        { &e.undoKey, "UNDO\nCtrl+Z" }, { &e.redoKey, "REDO\nCtrl+Shift+Z or Ctrl+Y" },
        { &e.settingsKey, "SETTINGS\nWindow size, MIDI, notices, about." },
        { &e.helpKey, "HELP\nOpens the manual." },
        { e.springKnob.get(), "SPRING\nA spring reverb on the siren and its echoes. 0 to 100 %." },
        { e.mixKnob.get(), "MIX\nThe siren's level over your track. Your track itself is never changed." },
        { &e.syncKey, "SYNC\nOn: SPEED and ECHO TIME follow the song's tempo. Off: SPEED in hertz, ECHO TIME in milliseconds." },
        { &e.latchKey, "LATCH\nOn: FIRE and MIDI notes switch the siren on and off. Off: it sounds while held." },
        { &e.engageKey, "ENGAGE\nThe effect on or off (the host's bypass)." },
    };
    for (const auto& t : tips)
        EXPECT_EQ (t.control->getTooltip(), juce::String (t.text));

    // Stops the test here if the segments are not six, because entries 1 and 5 are read next.
    ASSERT_EQ (e.echoTimeKeys->segmentTips.size(), 6);
    // The times for SYNC off equal the note values at 120 BPM: a quarter note is 500 ms, so 1/8T
    // is 500 / 3, rounded to 167 ms, and 1/2 is 1000 ms.
    EXPECT_EQ (e.echoTimeKeys->segmentTips[1], "ECHO TIME 1/8T\nThe echoes 1/8T apart at the song's tempo (with SYNC off, 167 ms).");
    EXPECT_EQ (e.echoTimeKeys->segmentTips[5], "ECHO TIME 1/2\nThe echoes 1/2 apart at the song's tempo (with SYNC off, 1000 ms).");
    EXPECT_EQ (e.shapeKeys->segmentTips[0], "WAIL\nA square tone falling on every sweep: the dub siren.");

    // The title fits between x 24 and 234 and the caption sits over ECHO TIME.
    const auto layout = e.content.layout();
    ASSERT_GE (layout.texts.size(), 3);
    EXPECT_EQ (layout.texts[0].text, "SKELDER");
    EXPECT_EQ (layout.texts[1].text, "DUB SIREN EFFECT");
    // The right edge is the text's left edge plus its width in its own font, with half a unit
    // allowed beyond 234.
    EXPECT_LE (layout.texts[1].area.getX() + layout.texts[1].font.getStringWidthFloat ("DUB SIREN EFFECT"), 234.5f);
    EXPECT_GE (layout.texts[0].font.getHeight(), 7.5f);
    EXPECT_EQ (layout.texts.getLast().text, "ECHO TIME");
    EXPECT_EQ (layout.texts.getLast().area, juce::Rectangle<float> (508, 546, 268, 12));
}

TEST_F (EditorTest, ResizesAreScaledInFloatingPointAndEmptySizesIgnored)
{
    auto& e = *editor;
    e.setSize (1200, 750);
    // mat00 is the transform's horizontal scale: 1200 / 960 = 1.25.
    EXPECT_FLOAT_EQ (e.content.getTransform().mat00, 1.25f);
    EXPECT_FLOAT_EQ (e.lookAndFeel->scale, 1.25f);
    e.setSize (1920, 1200);
    // The window is twice the canvas here, yet the look-and-feel's scale stops at 1.5. At 1200 and
    // 720 it equals the width ratio.
    EXPECT_FLOAT_EQ (e.lookAndFeel->scale, 1.5f);
    e.setSize (720, 450);
    EXPECT_FLOAT_EQ (e.lookAndFeel->scale, 0.75f);

    // A scale of 0 would give a transform that cannot be inverted, and mapping window positions
    // back to the canvas needs the inverse. The scale of 720 / 960 = 0.75 from the resize before
    // has to stay.
    e.setSize (0, 0);
    EXPECT_FLOAT_EQ (e.content.getTransform().mat00, 0.75f) << "a zero size keeps the last transform";
    EXPECT_TRUE (e.content.getTransform().isSingularity() == false);
    e.setSize (960, 600);
    // The scale comes from the current size alone and not from the one before, so returning to 960
    // x 600 gives exactly the identity.
    EXPECT_TRUE (e.content.getTransform().isIdentity());
}

TEST_F (EditorTest, HeaderKeysDriveCompareUndoPresetsAndHelp)
{
    auto& e = *editor;
    EXPECT_TRUE (e.aKey.lit);
    EXPECT_FALSE (e.bKey.lit);
    EXPECT_FALSE (e.undoKey.isEnabled());
    EXPECT_FALSE (e.redoKey.isEnabled());

    // The edit has to leave an undo step. The editor is not ticking, so the keys show it only
    // after the refresh on the next line.
    skld::test::edit (processor, "echo", 0.9f);
    e.refreshKeys();
    EXPECT_TRUE (e.undoKey.isEnabled());
    e.undoKey.onClick();
    EXPECT_NE (getPlain (processor, "echo"), 0.9f);
    EXPECT_TRUE (e.redoKey.isEnabled());
    e.redoKey.onClick();
    EXPECT_FLOAT_EQ (getPlain (processor, "echo"), 0.9f);
    EXPECT_FALSE (e.redoKey.isEnabled());

    e.copyKey.onClick(); // A>B on A: B takes A's settings
    e.bKey.onClick();
    EXPECT_EQ (processor.currentSlot, SKLDProcessor::Slot::B);
    EXPECT_FALSE (e.aKey.lit);
    EXPECT_TRUE (e.bKey.lit);
    // Slot B can hold 0.9 only because the copy above put it there.
    EXPECT_FLOAT_EQ (getPlain (processor, "echo"), 0.9f);
    e.aKey.onClick();
    EXPECT_TRUE (e.aKey.lit);

    const auto& order = SKLDPresets::menuOrder();
    // Starting from the last program in menu order makes one step forward wrap to the first, and
    // the step back below wrap to the last again.
    processor.setCurrentProgram (order.back());
    e.nextKey.onClick();
    EXPECT_EQ (processor.getCurrentProgram(), order.front());
    EXPECT_EQ (e.presetField.presetName, processor.getProgramName (order.front()));
    EXPECT_EQ (e.presetField.tag, "FACTORY");
    e.previousKey.onClick();
    EXPECT_EQ (processor.getCurrentProgram(), order.back());

    e.helpKey.onClick();
    // The count is asserted before the entry is read, and it also shows that one click opens one
    // page.
    ASSERT_EQ (shell.pages.size(), 1);
    EXPECT_EQ (shell.pages[0], juce::String (skld::info::companyWebsite) + "/skelder-dub-siren-effect-manual");
    EXPECT_TRUE (shell.pages[0].startsWith ("https://"));
}

TEST_F (EditorTest, KeysMirrorAndDriveTheirParameters)
{
    auto& e = *editor;
    // The starting state is read rather than assumed, so the test holds whichever way SYNC is set
    // by default.
    const bool sync = processor.readSettings().sync;
    e.syncKey.onClick();
    EXPECT_EQ (processor.readSettings().sync, ! sync);
    EXPECT_EQ (e.syncKey.getToggleState(), ! sync);

    EXPECT_TRUE (e.engageKey.engaged);
    e.engageKey.onClick();
    // The key and the parameter are opposites: engaged means bypass at 0, and switching the key
    // off sets bypass to 1.
    EXPECT_EQ (getPlain (processor, "bypass"), 1.0f);
    EXPECT_FALSE (e.engageKey.engaged);

    // Calls what a click on the third segment would call. Segment indices start at 0 and equal the
    // parameter's value.
    e.shapeKeys->onChange (2);
    EXPECT_EQ (processor.readSettings().shape, 2);
    e.echoTimeKeys->onChange (4);
    EXPECT_EQ (processor.readSettings().echoTime, 4);

    // Outside changes reach the keys on the next tick.
    setPlain (processor, "shape", 1.0f);
    setPlain (processor, "echoTime", 0.0f);
    setPlain (processor, "latch", 1.0f);
    // setPlain changes only the parameters. The tick is what copies them to the keys, so without
    // it the keys would still show 2 and 4 from the clicks above.
    Access::tick (e);
    EXPECT_EQ (e.shapeKeys->selected, 1);
    EXPECT_EQ (e.echoTimeKeys->selected, 0);
    EXPECT_TRUE (e.latchKey.getToggleState());

    // A MIDI note lights FIRE with the parameter off.
    processor.engine.gateOn = true;
    e.refreshKeys();
    EXPECT_TRUE (e.fireKey.getToggleState());
    processor.engine.gateOn = false;
    e.refreshKeys();
    EXPECT_FALSE (e.fireKey.getToggleState());
}

TEST_F (EditorTest, FireThroughTheKeyWithLatchFlippedMidHold)
{
    auto& e = *editor;
    auto* fire = processor.apvts.getParameter ("fire");
    Gestures g (fire);
    const auto centre = e.fireKey.getLocalBounds().getCentre().toFloat();

    e.fireKey.mouseDown (mouseAt (e.fireKey, centre));
    EXPECT_EQ (fire->getValue(), 1.0f);
    setPlain (processor, "latch", 1.0f); // automation flips LATCH during the hold
    e.fireKey.mouseUp (mouseAt (e.fireKey, centre));
    // The hold began with LATCH off, so the release still ends it although LATCH is now on.
    // Otherwise the siren would go on sounding with no one pressing the key.
    EXPECT_EQ (fire->getValue(), 0.0f);
    EXPECT_EQ (g.begins, g.ends);

    // Latched: a click starts, the next stops.
    e.fireKey.mouseDown (mouseAt (e.fireKey, centre));
    e.fireKey.mouseUp (mouseAt (e.fireKey, centre));
    EXPECT_EQ (fire->getValue(), 1.0f);
    // LATCH goes off while the latched click still keeps fire on. One full press and release then
    // has to end with fire off.
    setPlain (processor, "latch", 0.0f);
    e.fireKey.mouseDown (mouseAt (e.fireKey, centre));
    e.fireKey.mouseUp (mouseAt (e.fireKey, centre));
    EXPECT_EQ (fire->getValue(), 0.0f);
    EXPECT_EQ (g.begins, g.ends);
}

TEST_F (EditorTest, ClosingWhileFireIsHeldOrALearnIsPendingCleansUp)
{
    auto* fire = processor.apvts.getParameter ("fire");
    Gestures g (fire);
    editor->fireKey.mouseDown (mouseAt (editor->fireKey, { 20, 20 }));
    ASSERT_EQ (fire->getValue(), 1.0f);
    // Leaves a second thing open in the processor: the learn waits for a controller while the key
    // is still held.
    editor->learnChosen ("echo", 1);
    ASSERT_EQ (processor.midiLearn.getState(), MidiLearnManager::State::listening);

    // The processor lives on after the editor, so closing has to give back what the editor holds
    // there: the pressed fire parameter, its open gesture and the waiting learn.
    editor.reset();
    EXPECT_EQ (fire->getValue(), 0.0f);
    EXPECT_EQ (g.begins, g.ends);
    EXPECT_EQ (processor.midiLearn.getState(), MidiLearnManager::State::idle);
    // A callback left behind would later call into an editor that no longer exists.
    EXPECT_FALSE (processor.midiLearn.onChange);
}

TEST_F (EditorTest, KeyboardShortcutsAndEscape)
{
    auto& e = *editor;
    skld::test::edit (processor, "sweep", 3.0f);
    const auto cmd = juce::ModifierKeys::commandModifier;
    EXPECT_TRUE (e.keyPressed (juce::KeyPress ('z', juce::ModifierKeys (cmd), 0)));
    EXPECT_NE (getPlain (processor, "sweep"), 3.0f);
    // With Shift held the key arrives as a capital Z, so the shortcut has to accept that form too.
    EXPECT_TRUE (e.keyPressed (juce::KeyPress ('Z', juce::ModifierKeys (cmd | juce::ModifierKeys::shiftModifier), 0)));
    EXPECT_FLOAT_EQ (getPlain (processor, "sweep"), 3.0f);
    // Undone once more, so that Ctrl+Y has a step to redo.
    EXPECT_TRUE (e.keyPressed (juce::KeyPress ('z', juce::ModifierKeys (cmd), 0)));
    EXPECT_TRUE (e.keyPressed (juce::KeyPress ('y', juce::ModifierKeys (cmd), 0)));
    EXPECT_FLOAT_EQ (getPlain (processor, "sweep"), 3.0f);
    // False tells JUCE that the key was not used, so a plain z can go on to the parent window.
    EXPECT_FALSE (e.keyPressed (juce::KeyPress ('z')));

    EXPECT_FALSE (e.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey))) << "nothing pending";
    e.learnChosen ("rate", 1);
    EXPECT_TRUE (e.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    // Escape has to clear both sides: the editor's own target and the manager's listening state.
    EXPECT_TRUE (e.learnTarget.isEmpty());
    EXPECT_EQ (processor.midiLearn.getState(), MidiLearnManager::State::idle);
}

TEST_F (EditorTest, SpeedKnobFollowsSyncAndWaitsForADragToEnd)
{
    auto& e = *editor;
    setPlain (processor, "sync", 0.0f);
    Access::tick (e);
    EXPECT_EQ (e.speedParamId, "rate");
    EXPECT_EQ (e.speedKnob->meaningFormatter (e.speedKnob->getValue()), "FREE");
    const auto rateDefault = processor.apvts.getParameter ("rate");
    // The parameter stores its default between 0 and 1, while the knob works in plain values,
    // hence the conversion. Attaching another parameter has to move the double-click value as
    // well.
    EXPECT_DOUBLE_EQ (e.speedKnob->getDoubleClickReturnValue(), rateDefault->convertFrom0to1 (rateDefault->getDefaultValue()));

    // SYNC flips during a drag: the knob stays on "rate" until the drag has ended.
    auto* rate = processor.apvts.getParameter ("rate");
    Gestures g (rate);
    auto& knob = *e.speedKnob;
    const auto c = knob.getLocalBounds().getCentre().toFloat();
    knob.mouseDown (mouseAt (knob, c));
    knob.mouseDrag (mouseAt (knob, c.translated (0, -20)));
    setPlain (processor, "sync", 1.0f);
    Access::tick (e);
    // Changing the attachment during the drag could leave the gesture begun on "rate" without its
    // end, so the change is only noted as pending.
    EXPECT_EQ (e.speedParamId, "rate");
    EXPECT_TRUE (Access::speedPending (e));
    knob.mouseUp (mouseAt (knob, c.translated (0, -20)));
    // Releasing the mouse ends the gesture. The change to "speed" comes with the tick after it.
    Access::tick (e);
    EXPECT_EQ (e.speedParamId, "speed");
    EXPECT_EQ (g.begins, g.ends) << "the drag's gesture ended";

    const auto* speed = processor.apvts.getParameter ("speed");
    EXPECT_DOUBLE_EQ (e.speedKnob->getDoubleClickReturnValue(), speed->convertFrom0to1 (speed->getDefaultValue()));
    EXPECT_TRUE (e.speedKnob->meaningFormatter (e.speedKnob->getValue()).endsWith (" BPM"));

    // The learn menu of the speed knob offers whichever parameter is attached.
    auto menu = items (e.learnMenuFor (e.speedParamId));
    EXPECT_EQ (menu[0].text, speed->getName (32));
}

TEST_F (EditorTest, TimerFeedsMetersViewsAndIdle)
{
    auto& e = *editor;
    auto& engine = processor.engine;

    // First tick: no meter push (tick 0), views updated.
    engine.wetPeak = 1.0f;
    engine.outPeak[0] = 0.5f;
    engine.gateOn = true;
    Access::tick (e);
    // The left level is still at -100, since only the second tick hands the held peaks to the
    // meters.
    EXPECT_EQ (e.inMeter.dbLeft, -100.0f);
    EXPECT_EQ (e.content.subject.litStep, 8);
    EXPECT_EQ (e.content.logo.glowStep, 8);
    EXPECT_GE (e.content.subject.beamFrame, 0);

    // Second tick pushes what was held since.
    engine.inPeak[0] = 1.0f;
    Access::tick (e);
    // An input peak of 1.0 is full scale, which is 0 dB.
    EXPECT_NEAR (e.inMeter.dbLeft, 0.0f, 0.1f);

    // NaN peaks count as silence and never stick.
    engine.gateOn = false;
    // Arithmetic with NaN gives NaN again, so one bad peak taken into a running level would stay
    // there on later ticks. An infinite peak on the other output channel has to be kept out as
    // well.
    engine.wetPeak = std::nanf ("");
    engine.outPeak[0] = std::nanf ("");
    engine.outPeak[1] = INFINITY;
    Access::tick (e);
    EXPECT_TRUE (std::isfinite (e.sirenLevel));
    EXPECT_TRUE (std::isfinite (e.outLevel));
    // The beam goes to -1 on the first tick with the gate closed, whereas the lit step is expected
    // at 0 only once the editor is idle.
    EXPECT_EQ (e.content.subject.beamFrame, -1);

    // Quiet for more than a second with the gate closed: idle.
    for (int i = 0; i < 12 && ! e.idle; ++i)
    {
        // Moving the last tick back replaces real waiting. Twelve steps of 0.25 s cover 3 seconds,
        // more than the quiet second needed, and the loop ends as soon as idle is set.
        e.lastTickMs -= 250.0; // each tick sees a 0.25 s step
        Access::tick (e);
    }
    EXPECT_TRUE (e.idle);
    EXPECT_EQ (e.content.subject.litStep, 0);
    // With the gate still closed, an output peak of 0.01, about -40 dB, is enough to leave idle in
    // a single tick.
    engine.outPeak[0] = 0.01f;
    Access::tick (e);
    EXPECT_FALSE (e.idle);
}

TEST_F (EditorTest, KnobsFollowTheTempoBeyondAHundredthOfABeat)
{
    auto& e = *editor;
    processor.prepareToPlay (48000.0, 64);
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    const auto blockAt = [&] (double bpm)
    {
        // The new tempo takes effect with a processed block, so each change is followed by one and
        // only then by a tick of the editor.
        processor.setFallbackTransport (bpm);
        buffer.clear();
        processor.processBlock (buffer, midi);
    };

    blockAt (100.0);
    Access::tick (e);
    ASSERT_DOUBLE_EQ (e.lastBpm, 100.0);
    blockAt (100.005);
    Access::tick (e);
    // 100.005 is 0.005 away, so the stored tempo stays at 100. 100.02 is 0.02 away and is taken
    // over. Because small changes are not stored, a slow drift still adds up until it crosses the
    // threshold.
    EXPECT_DOUBLE_EQ (e.lastBpm, 100.0) << "below the threshold: no re-attach, no repaint";
    blockAt (100.02);
    Access::tick (e);
    EXPECT_DOUBLE_EQ (e.lastBpm, 100.02);
    // The text rounds the tempo, so 100.02 reads as 100 BPM.
    EXPECT_TRUE (e.speedKnob->meaningFormatter (7.0).endsWith ("AT 100 BPM"));
    processor.releaseResources();
}

TEST_F (EditorTest, LearnHighlightFollowsThePendingKnob)
{
    auto& e = *editor;
    e.learnChosen ("rate", 1);
    Access::tick (e);
    // Only the knob that belongs to the learned parameter may light up, hence the check of a
    // second knob below.
    EXPECT_TRUE (e.speedKnob->armed);
    EXPECT_FALSE (e.pitchKnob->armed);

    processor.midiLearn.processMidi (controllers ({ { 1, 12, 64 } }));
    // Receiving the controller does not finish the learn by itself. The manager's tick passes it
    // on, and the editor's tick after that removes the highlight.
    MidiLearnManagerTestAccess::tick (processor.midiLearn); // heard -> completed by the editor
    Access::tick (e);
    EXPECT_FALSE (e.speedKnob->armed);
    int cc = 0, ch = 0;
    EXPECT_TRUE (processor.midiLearn.getMappingFor ("rate", cc, ch));
}

TEST_F (EditorTest, SettingsMenuItemsAndSizes)
{
    auto& e = *editor;
    // 1200 / 960 = 1.25, so the third entry, "125 %", is the one expected to be ticked.
    e.setSize (1200, 750);
    auto menu = e.buildSettingsMenu();
    auto top = items (menu);
    // The entries up to index 9 are read below, so a shorter menu has to stop the test here.
    ASSERT_GE (top.size(), 10u);
    EXPECT_EQ (top[0].text, "Window size");
    EXPECT_TRUE (top[0].submenu);

    const juce::String ellipsis (juce::CharPointer_UTF8 ("\xe2\x80\xa6"));
    // Separators are turned into "-", so a single comparison covers the texts, their order and
    // their grouping.
    std::vector<juce::String> texts;
    for (auto& i : top)
        texts.push_back (i.separator ? "-" : i.text);
    const std::vector<juce::String> expected { "Window size", "-", "MIDI", "Right-click a control to learn it",
                                               "Clear all MIDI mappings", "-", "Third-party notices" + ellipsis, "-",
                                               "About Skelder Dub Siren Effect" + ellipsis, "Version 1.0.0" };
    EXPECT_EQ (texts, expected);
    EXPECT_TRUE (top[2].header);
    EXPECT_FALSE (top[3].enabled);
    EXPECT_EQ (top[4].id, 2);
    EXPECT_FALSE (top[4].enabled) << "no mapping yet";
    EXPECT_EQ (top[8].id, 1);
    EXPECT_FALSE (top[9].enabled);

    juce::PopupMenu::MenuItemIterator it (menu);
    ASSERT_TRUE (it.next());
    auto sizes = items (*it.getItem().subMenu);
    ASSERT_EQ (sizes.size(), 5u);
    // Each id is 100 plus the percentage, 175 for 75 % up to 300 for 200 %, which keeps the sizes
    // clear of the small ids 1 and 2 in the same menu.
    const int ids[] = { 175, 200, 225, 250, 300 };
    const char* names[] = { "75 %", "100 %", "125 %", "150 %", "200 %" };
    for (size_t i = 0; i < 5; ++i)
    {
        EXPECT_EQ (sizes[i].id, ids[i]);
        EXPECT_EQ (sizes[i].text, names[i]);
        EXPECT_EQ (sizes[i].ticked, i == 2) << names[i];
    }
    // Sizes are offered by what fits the display the editor would open on, whatever its
    // size; the current one is offered anyway. Without a display every size fits.
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    // A rectangle of one pixel at the origin stands for where the editor would open. The primary
    // display is used if none is found for it.
    const auto* display = displays.getDisplayForRect ({ 0, 0, 1, 1 });
    if (display == nullptr)
        display = displays.getPrimaryDisplay();
    for (size_t i = 0; i < 5; ++i)
    {
        const bool fits = display == nullptr || skld::editing::sizeFitsArea (display->userArea, windowsize::scales[i]);
        EXPECT_EQ (e.sizeFits (windowsize::scales[i]), fits) << names[i];
        // The current size stays enabled even when it does not fit.
        EXPECT_EQ (sizes[i].enabled, fits || sizes[i].ticked) << names[i];
    }

    // Ticks within 0.01 of a scale only.
    for (auto [w, tick] : { std::pair { 1191, true }, { 1209, true }, { 1190, false }, { 1210, false } })
    {
        // 1191 / 960 = 1.2406 and 1209 / 960 = 1.2594 are within 0.01 of 1.25. 1190 gives 1.2396
        // and 1210 gives 1.2604, both just outside.
        e.setSize (w, juce::roundToInt (w / 1.6f));
        const auto rebuilt = e.buildSettingsMenu();
        // The iterator refers to the menu it walks, so the menu is kept in a variable that
        // outlives it.
        juce::PopupMenu::MenuItemIterator again (rebuilt);
        ASSERT_TRUE (again.next());
        EXPECT_EQ (items (*again.getItem().subMenu)[2].ticked, tick) << w;
    }

    // A mapping has to exist before the entry that clears mappings is enabled, so one is learned
    // first.
    e.learnChosen ("mix", 1);
    processor.midiLearn.processMidi (controllers ({ { 2, 5, 1 } }));
    MidiLearnManagerTestAccess::tick (processor.midiLearn); // heard: the editor completes it
    EXPECT_TRUE (items (e.buildSettingsMenu())[4].enabled);
    e.chooseSettingsItem (2);
    EXPECT_TRUE (processor.midiLearn.getMappings().empty());

    e.chooseSettingsItem (225);
    EXPECT_EQ (e.getWidth(), 1200);
    EXPECT_EQ (e.getHeight(), 750);
    e.chooseSettingsItem (250);
    EXPECT_EQ (e.getWidth(), 1440);
}

TEST_F (EditorTest, WindowSizeIsRestoredWithoutWritingAndSavedHalfASecondAfterAResize)
{
    // The fixture's editor opened before there was a settings file. It is closed here so that the
    // file is in place when the next one reads its size.
    editor.reset();
    ASSERT_TRUE (config.settings().getParentDirectory().createDirectory());
    ASSERT_TRUE (config.settings().replaceWithText (
        "<?xml version=\"1.0\"?>\n<PROPERTIES><VALUE name=\"windowScale\" val=\"5\"/></PROPERTIES>\n"));
    const auto written = config.settings().getLastModificationTime();
    const auto text = config.settings().loadFileAsString();

    editor = std::make_unique<TeskEditor> (processor);
    // The stored 5 is limited to 2, and 2 x 960 = 1920.
    EXPECT_EQ (editor->getWidth(), 1920);
    EXPECT_EQ (editor->getHeight(), 1200);
    // Longer than the half second after which a resize is saved, so a write caused by opening
    // would have happened by now.
    pumpMessages (700);
    EXPECT_EQ (config.settings().loadFileAsString(), text) << "opening does not write, even clamped";
    EXPECT_EQ (config.settings().getLastModificationTime(), written);

    editor->chooseSettingsItem (225);
    EXPECT_EQ (editor->getWidth(), 1200);
    pumpMessages (200);
    // The file still holds 5, which loads as 2.0. The new size is not written 200 ms after the
    // choice.
    EXPECT_FLOAT_EQ (windowsize::load ("Skelder"), 2.0f) << "not yet";
    pumpMessages (600);
    auto xml = juce::parseXML (config.settings());
    ASSERT_NE (xml, nullptr);
    // 1200 / 960 = 1.25, stored with four decimals. In all 800 ms have passed since the choice.
    EXPECT_EQ (xml->getChildByAttribute ("name", "windowScale")->getStringAttribute ("val"), "1.2500");

    editor.reset();
    editor = std::make_unique<TeskEditor> (processor);
    EXPECT_EQ (editor->getWidth(), 1200);
}

TEST_F (EditorTest, MainMenuChoicesAndPresetFiles)
{
    auto& e = *editor;
    auto full = items (e.buildMainMenu (true));
    EXPECT_EQ (full.back().text, juce::String (juce::CharPointer_UTF8 ("Check for updates\xe2\x80\xa6")));

    // Save through the menu's function, then list and load it.
    const auto folder = SKLDPresetFile::ensureDefaultFolder();
    skld::test::edit (processor, "echo", 0.3f);
    EXPECT_TRUE (e.savePresetFile (folder.getChildFile ("Night.skelderpreset")));
    // Moved away from the saved 0.3, so that finding 0.3 again proves the file was loaded.
    skld::test::edit (processor, "echo", 0.8f);
    // Called for its side effect: building the menu refreshes userPresetFiles, and the ids from
    // firstFileId on are positions in that list.
    e.buildMainMenu (true);
    ASSERT_EQ (e.userPresetFiles.size(), 1);
    e.chooseMainItem (skld::editing::firstFileId);
    EXPECT_NEAR (getPlain (processor, "echo"), 0.3f, 1e-6);
    EXPECT_EQ (e.presetField.presetName, "Night");
    EXPECT_EQ (e.presetField.tag, "USER");

    // The list holds one file, so position 7 lies outside it and has to be checked before use.
    e.chooseMainItem (skld::editing::firstFileId + 7); // gone from the list: nothing
    // Preset ids are the program number plus 1, because a JUCE popup menu returns 0 when it is
    // dismissed without a choice.
    e.chooseMainItem (SKLDPresets::menuOrder().front() + 1);
    EXPECT_EQ (processor.getCurrentProgram(), SKLDPresets::menuOrder().front());
    // Choosing a factory preset has to drop the name "Night" of the user preset loaded before.
    EXPECT_TRUE (processor.userPresetName.isEmpty());

    e.chooseMainItem (skld::editing::folderId);
    ASSERT_EQ (shell.folders.size(), 1);
    EXPECT_EQ (shell.folders[0], SKLDPresetFile::defaultFolder());

    skld::test::edit (processor, "echo", 0.1f);
    e.chooseMainItem (skld::editing::resetId);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
}

TEST_F (EditorTest, AFailedLoadShowsAMessageAndAlertsCloseWithTheEditor)
{
    if (! hasDisplay())
        GTEST_SKIP() << "alert windows need a display";
    auto& e = *editor;
    const auto bad = config.folder.getChildFile ("bad.skelderpreset");
    ASSERT_TRUE (bad.replaceWithText ("not a preset"));
    EXPECT_FALSE (e.loadPresetFile (bad));
    EXPECT_EQ (Access::openAlerts (e), 1);
    e.showAbout();
    EXPECT_EQ (Access::openAlerts (e), 2);
    editor.reset(); // closes both before the look-and-feel goes
    // Gives the message loop time to finish the dismissals before the modal components are
    // counted.
    pumpMessages (50);
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
}

TEST_F (EditorTest, SavingOverAnotherFileAsksFirst)
{
    if (! hasDisplay())
        GTEST_SKIP() << "alert windows need a display";
    auto& e = *editor;
    const auto folder = SKLDPresetFile::ensureDefaultFolder();
    const auto existing = folder.getChildFile ("Mine.skelderpreset");
    ASSERT_TRUE (SKLDPresetFile::save (processor, existing).ok);
    const auto before = existing.loadFileAsString();

    // Changes the settings, so that the file's text differs once it really is replaced.
    skld::test::edit (processor, "echo", 0.95f);
    // The chooser gave "Mine.txt": the extension rule makes it Mine.skelderpreset, which exists.
    EXPECT_FALSE (e.savePresetFile (folder.getChildFile ("Mine.txt")));
    EXPECT_EQ (existing.loadFileAsString(), before) << "nothing replaced before the answer";
    ASSERT_EQ (Access::openAlerts (e), 1);

    // Index 0 is the frontmost modal component. The cast gives null if that is not an alert
    // window, and the next line then stops the test.
    auto* alert = dynamic_cast<juce::AlertWindow*> (juce::ModalComponentManager::getInstance()->getModalComponent (0));
    ASSERT_NE (alert, nullptr);
    // Ends the alert with result 1, as its button would. The answer is delivered through the
    // message loop, so the file is replaced only while messages are pumped.
    alert->exitModalState (1); // "Replace"
    pumpMessages (50);
    EXPECT_NE (existing.loadFileAsString(), before);
}

TEST_F (EditorTest, TimerRunsOnlyWhileShowingAtItsFrameRate)
{
    if (! hasDisplay())
        GTEST_SKIP() << "showing needs a display";
    auto& e = *editor;
    EXPECT_FALSE (Access::running (e)) << "not showing yet";
    e.setSize (960, 600);
    e.addToDesktop (0);
    e.setVisible (true);
    const auto physical = juce::Component::getApproximateScaleFactorForComponent (&e);
    EXPECT_TRUE (Access::running (e));
    // Above 1.5 physical pixels per canvas unit the interval doubles from 33 to 66 ms, from about
    // 30 to about 15 frames a second.
    EXPECT_EQ (Access::interval (e), physical > 1.5f ? 66 : 33);

    e.setSize (1920, 1200);
    // At twice the canvas size the window's scale counts too: even a display factor of 1 gives
    // 2.0, which is over the limit.
    EXPECT_EQ (Access::interval (e), physical * 2.0f > 1.5f ? 66 : 33);

    e.idle = true;
    // The flag was set directly, so the timer has to be told. Idle then runs at 250 ms, four ticks
    // a second, whatever the size.
    e.updateTimer();
    EXPECT_EQ (Access::interval (e), 250);

    e.setVisible (false);
    EXPECT_FALSE (Access::running (e));
    e.removeFromDesktop();
}
