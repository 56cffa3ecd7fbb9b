/*
 * Exercises the functions behind the editor's controls directly on a processor, with no editor
 * window made. The fixture's tests act through calls such as setParam, FireHold, stepPreset and
 * learnChosen, then read the result back from parameters, gesture counts, the current program or
 * the MIDI mappings. Menus are built but not shown: their items are flattened into plain Item
 * values and compared by id, text and state. MIDI learn has to be driven in order, with a
 * controller message processed and the manager ticked before the new state is handled. Scales,
 * shortcuts and timer values are plain functions, tested from fixed inputs without a processor.
 */
#include "core/MidiLearnTestSupport.h"
#include "core/PluginProcessor.h"
#include "core/PresetFile.h"
#include "core/Presets.h"
#include "editor/EditorActions.h"
#include "editor/WindowSize.h"
#include "EditorTestSupport.h"
#include "support/TestHost.h"

#include <gtest/gtest.h>

#include <array>

using namespace skld::editing;
using skld::test::getPlain;
using skld::test::setPlain;

namespace
{
// Counts the change gestures of one parameter.
struct Gestures : juce::AudioProcessorParameter::Listener
{
    // The parameter is used unchecked here and again in the destructor, so it must exist and
    // outlive this object. Listening starts at construction: gestures begun earlier are not
    // counted.
    explicit Gestures (juce::AudioProcessorParameter* p) : param (p) { param->addListener (this); }
    ~Gestures() override { param->removeListener (this); }
    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int, bool starting) override { (starting ? begins : ends)++; }
    // 1 while a gesture is held open, 0 when each begin has had its end, and negative if an end
    // came without a begin.
    int open() const { return begins - ends; }

    juce::AudioProcessorParameter* param;
    int begins = 0, ends = 0;
};


// Looks at the top level only. The pointer returned belongs to an item inside `menu`, so it is
// valid only as long as that menu; null means that no item has the title, or that the first one
// that has it opens no submenu.
const juce::PopupMenu* submenu (const juce::PopupMenu& menu, const juce::String& title)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().text == title)
            return it.getItem().subMenu.get();
    return nullptr;
}

// Runs a whole learn without the editor's own functions, so no target string is involved. The
// ASSERT leaves only this helper when it fails; the calling test carries on.
void mapController (SKLDProcessor& p, const juce::String& id, int channel, int cc)
{
    p.midiLearn.startLearn();
    p.midiLearn.processMidi (controllers ({ { channel, cc, 64 } }));
    MidiLearnManagerTestAccess::tick (p.midiLearn);
    ASSERT_EQ (p.midiLearn.getState(), MidiLearnManager::State::heard);
    p.midiLearn.completeLearn (id);
}

// Member order matters. config redirects HOME and XDG_CONFIG_HOME before the processor is built,
// and is destroyed after it, so the processor sees the temporary folders all its life. fire is
// looked up in processor and so has to come after it.
struct EditorActions : ::testing::Test
{
    TempConfig config;
    SKLDProcessor processor;
    juce::RangedAudioParameter* fire = processor.apvts.getParameter ("fire");
};
}

TEST (EditorScale, FloatingPointEverywhere)
{
    // The canvas scale is the width over 960: 1200 / 960 = 1.25. The look scale follows it but
    // stays within 0.75 to 1.5, so 0.5 is raised and 2.0 is cut.
    EXPECT_FLOAT_EQ (canvasScale (1200), 1.25f);
    EXPECT_FLOAT_EQ (canvasScale (720), 0.75f);
    EXPECT_FLOAT_EQ (lookScale (canvasScale (1200)), 1.25f);
    EXPECT_FLOAT_EQ (lookScale (0.5f), 0.75f);
    EXPECT_FLOAT_EQ (lookScale (2.0f), 1.5f);
    // A size item's id is 100 plus the percentage, so 225 means 125 %. Ids outside the offered
    // sizes end at the nearest limit: 101 would be 1 % and gives 0.75, 900 would be 800 % and
    // gives 2.0.
    EXPECT_FLOAT_EQ (scaleForSizeItem (225), 1.25f);
    EXPECT_FLOAT_EQ (scaleForSizeItem (250), 1.5f);
    EXPECT_FLOAT_EQ (scaleForSizeItem (101), 0.75f);
    EXPECT_FLOAT_EQ (scaleForSizeItem (900), 2.0f);
    const int ids[] = { 175, 200, 225, 250, 300 };
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ (sizeItemId (windowsize::scales[i]), ids[i]);
}

TEST (EditorScale, WindowSizesFitTheDisplaysUserArea)
{
    // Which of 75, 100, 125, 150 and 200 % fit, for displays small and large.
    struct Case { int w, h; std::array<bool, 5> fits; };
    // The rows sit on the limits. A window needs its width, and 5/8 of that width plus 32 in
    // height: at 150 % that is 1440 by 900 + 32 = 932, so 1440 x 932 fits and 1439 x 932 does not.
    // Likewise 200 % needs 1920 x 1232, which is why 1920 x 1200 stops at 150 %.
    const Case cases[] = {
        { 1280, 1024, { true, true, true, false, false } },
        { 2048, 1536, { true, true, true, true, true } },
        { 1920, 1200, { true, true, true, true, false } },
        { 1920, 1232, { true, true, true, true, true } },
        { 1440, 932, { true, true, true, true, false } },
        { 1439, 932, { true, true, true, false, false } },
        { 720, 482, { true, false, false, false, false } },
        { 719, 482, { false, false, false, false, false } },
        { 720, 481, { false, false, false, false, false } },
        { 0, 0, { false, false, false, false, false } },
    };
    // The area starts at 50, 30 and not at the origin, so a test against its right or bottom edge
    // instead of its width or height would wrongly let 719 x 482 pass at 75 %.
    for (const auto& c : cases)
        for (size_t i = 0; i < 5; ++i)
            EXPECT_EQ (sizeFitsArea ({ 50, 30, c.w, c.h }, windowsize::scales[i]), c.fits[i])
                << c.w << " x " << c.h << " at " << windowsize::scales[i];
}

TEST_F (EditorActions, SetParamAndToggleWriteInsideOneGesture)
{
    auto* shape = processor.apvts.getParameter ("shape");
    Gestures g (shape);
    EXPECT_TRUE (setParam (processor, "shape", 2.0f));
    EXPECT_FLOAT_EQ (getPlain (processor, "shape"), 2.0f);
    EXPECT_EQ (g.begins, 1);
    EXPECT_EQ (g.ends, 1);
    // An unknown id is reported by the return value, so callers need not look the parameter up
    // first.
    EXPECT_FALSE (setParam (processor, "nosuch", 1.0f));

    // Two toggles must bring back the starting value, whatever the default is, and each must have
    // a gesture of its own, hence two begins and two ends.
    Gestures s (processor.apvts.getParameter ("sync"));
    const float before = getPlain (processor, "sync");
    EXPECT_TRUE (toggle (processor, "sync"));
    EXPECT_NE (getPlain (processor, "sync"), before);
    EXPECT_TRUE (toggle (processor, "sync"));
    EXPECT_FLOAT_EQ (getPlain (processor, "sync"), before);
    EXPECT_EQ (s.begins, 2);
    EXPECT_EQ (s.ends, 2);
    EXPECT_FALSE (toggle (processor, "nosuch"));
}

TEST_F (EditorActions, FireHoldsWhileHeldAndLatchesWhenLatched)
{
    Gestures g (fire);
    FireHold hold;

    // Unlatched, press and release share one gesture: press writes 1 and leaves it open, release
    // writes 0 and closes it.
    setPlain (processor, "latch", 0.0f);
    hold.press (processor);
    EXPECT_EQ (fire->getValue(), 1.0f);
    EXPECT_EQ (g.open(), 1) << "the gesture stays open while held";
    hold.release (processor);
    EXPECT_EQ (fire->getValue(), 0.0f);
    EXPECT_EQ (g.open(), 0);

    // Latched, each press flips fire within a complete gesture, so nothing is open between press
    // and release. fire is 0 at this point, so the first press turns it on and the second turns it
    // off.
    setPlain (processor, "latch", 1.0f);
    hold.press (processor);
    EXPECT_EQ (fire->getValue(), 1.0f);
    EXPECT_EQ (g.open(), 0);
    hold.release (processor);
    EXPECT_EQ (fire->getValue(), 1.0f) << "a release does nothing when latched";
    hold.press (processor);
    EXPECT_EQ (fire->getValue(), 0.0f);
    EXPECT_EQ (g.begins, g.ends);
}

TEST_F (EditorActions, FireGesturesBalanceWhenLatchFlipsDuringAHold)
{
    Gestures g (fire);
    FireHold hold;

    // LATCH switched on during a hold: the release still closes the gesture it opened.
    setPlain (processor, "latch", 0.0f);
    hold.press (processor);
    setPlain (processor, "latch", 1.0f);
    // The release goes by how the press began, not by what latch reads now. Latch is already 1
    // here, yet fire still drops to 0 and the gesture is closed.
    hold.release (processor);
    EXPECT_EQ (g.open(), 0);
    EXPECT_EQ (fire->getValue(), 0.0f);

    // LATCH switched off during a latched press: the release ends nothing it did not begin.
    hold.press (processor);
    EXPECT_EQ (g.open(), 0);
    setPlain (processor, "latch", 0.0f);
    hold.release (processor);
    EXPECT_EQ (g.open(), 0);
    EXPECT_EQ (g.begins, g.ends);
    EXPECT_GE (g.ends, 0);
}

TEST_F (EditorActions, LatchOffStopsALatchedSirenUnlessFireIsHeld)
{
    // The second argument of latchClicked tells whether fire is being held. Both parameters start
    // at 1, so the click turns latch off and only that argument decides what happens to fire.
    setPlain (processor, "latch", 1.0f);
    setPlain (processor, "fire", 1.0f);
    latchClicked (processor, true);
    EXPECT_EQ (getPlain (processor, "latch"), 0.0f);
    EXPECT_EQ (fire->getValue(), 1.0f) << "held: keeps sounding";

    // Only latch needs setting again: fire is still 1 from the held case, so its fall to 0 comes
    // from this click.
    setPlain (processor, "latch", 1.0f);
    latchClicked (processor, false);
    EXPECT_EQ (getPlain (processor, "latch"), 0.0f);
    EXPECT_EQ (fire->getValue(), 0.0f);

    latchClicked (processor, false);
    EXPECT_EQ (getPlain (processor, "latch"), 1.0f);
}

TEST_F (EditorActions, PresetSteppingWrapsAndLeavesAPresetFile)
{
    // The order holds program numbers in the sequence of the menu, so neighbours in it need not be
    // consecutive numbers. Stepping moves along this order and wraps at both ends.
    const auto& order = SKLDPresets::menuOrder();
    ASSERT_FALSE (order.empty());

    processor.setCurrentProgram (order.back());
    stepPreset (processor, +1);
    EXPECT_EQ (processor.getCurrentProgram(), order.front());
    stepPreset (processor, -1);
    EXPECT_EQ (processor.getCurrentProgram(), order.back());
    stepPreset (processor, -1);
    // Indexing by size minus 2 needs an order of at least two programs.
    EXPECT_EQ (processor.getCurrentProgram(), order[order.size() - 2]);

    const auto file = SKLDPresetFile::ensureDefaultFolder().getChildFile ("Mine.skelderpreset");
    ASSERT_TRUE (SKLDPresetFile::save (processor, file).ok);
    ASSERT_TRUE (SKLDPresetFile::load (processor, file).ok);
    ASSERT_TRUE (processor.userPresetName.isNotEmpty());
    // A loaded preset file has no place in the order, so a step from it enters at an end: -1 at
    // the last program, +1 at the first. The step also clears the file's name.
    stepPreset (processor, -1);
    EXPECT_EQ (processor.getCurrentProgram(), order.back());
    EXPECT_TRUE (processor.userPresetName.isEmpty());

    ASSERT_TRUE (SKLDPresetFile::load (processor, file).ok);
    stepPreset (processor, +1);
    EXPECT_EQ (processor.getCurrentProgram(), order.front());
}

TEST_F (EditorActions, LearnMenuItemsAndFlow)
{
    juce::String target;
    // An unknown id gives an empty menu, without even a header.
    EXPECT_EQ (learnMenuFor (processor, "nosuch", target).getNumItems(), 0);

    auto plain = items (learnMenuFor (processor, "echo", target));
    ASSERT_EQ (plain.size(), 5u);
    EXPECT_TRUE (plain[0].header);
    EXPECT_EQ (plain[0].text, processor.apvts.getParameter ("echo")->getName (32));
    EXPECT_EQ (plain[1].id, 1);
    EXPECT_EQ (plain[1].text, "MIDI Learn");
    EXPECT_EQ (plain[2].id, 2);
    EXPECT_EQ (plain[2].text, "No MIDI controller mapped");
    EXPECT_FALSE (plain[2].enabled);
    EXPECT_TRUE (plain[3].separator);
    EXPECT_EQ (plain[4].id, 3);
    EXPECT_EQ (plain[4].text, "Clear all MIDI mappings");

    learnChosen (processor, "echo", 1, target);
    EXPECT_EQ (target, "echo");
    EXPECT_EQ (processor.midiLearn.getState(), MidiLearnManager::State::listening);
    // The first command depends on the target: while a learn is pending for this same control,
    // Cancel with id 4 takes the place of MIDI Learn with id 1.
    auto pending = items (learnMenuFor (processor, "echo", target));
    EXPECT_EQ (pending[1].id, 4);
    EXPECT_EQ (pending[1].text, "Cancel MIDI Learn");

    // A controller heard completes the learn on the target.
    processor.midiLearn.processMidi (controllers ({ { 3, 21, 64 } }));
    MidiLearnManagerTestAccess::tick (processor.midiLearn);
    learnStateChanged (processor, target);
    // Starting at -1 shows that the values come from the lookup. Mind the order: getMappingFor
    // gives cc and then channel, while the message above lists channel 3 and then controller 21.
    int cc = -1, channel = -1;
    ASSERT_TRUE (processor.midiLearn.getMappingFor ("echo", cc, channel));
    EXPECT_EQ (cc, 21);
    EXPECT_EQ (channel, 3);
    // The first call assigned the controller. After this second one the target must be empty, so
    // that a controller heard later is not given to echo again.
    learnStateChanged (processor, target);
    EXPECT_TRUE (target.isEmpty());

    auto mapped = items (learnMenuFor (processor, "echo", target));
    EXPECT_EQ (mapped[2].text, "Forget CC 21 (channel 3)");
    EXPECT_TRUE (mapped[2].enabled);

    // A second mapping separates the two commands: id 2 on echo must leave mix mapped, while id 3,
    // chosen from echo's menu too, must remove it.
    mapController (processor, "mix", 1, 7);
    learnChosen (processor, "echo", 2, target);
    EXPECT_FALSE (processor.midiLearn.getMappingFor ("echo", cc, channel));
    EXPECT_TRUE (processor.midiLearn.getMappingFor ("mix", cc, channel)) << "forget removes only that control's";
    learnChosen (processor, "echo", 3, target);
    EXPECT_FALSE (processor.midiLearn.getMappingFor ("mix", cc, channel));

    // Cancel, and a controller heard with nothing pending is not assigned.
    learnChosen (processor, "sweep", 1, target);
    learnChosen (processor, "sweep", 4, target);
    EXPECT_TRUE (target.isEmpty());
    EXPECT_EQ (processor.midiLearn.getState(), MidiLearnManager::State::idle);

    // Learning is started on the manager itself, so target stays empty. The final check for no
    // mappings at all relies on the earlier clear having removed those of echo and mix.
    processor.midiLearn.startLearn();
    processor.midiLearn.processMidi (controllers ({ { 1, 30, 64 } }));
    MidiLearnManagerTestAccess::tick (processor.midiLearn);
    learnStateChanged (processor, target);
    EXPECT_TRUE (processor.midiLearn.getMappings().empty());
}

TEST (EditorShortcuts, CommandZUndoesShiftZAndYRedo)
{
    using juce::KeyPress;
    using juce::ModifierKeys;
    // JUCE's commandModifier is Command on macOS and Ctrl elsewhere. Both letter cases are listed
    // because only the modifiers may decide: 'Z' without Shift is still undo, and 'z' with Shift
    // is redo.
    const auto cmd = ModifierKeys::commandModifier;
    struct Case { int code; int mods; Shortcut expected; };
    const Case cases[] = {
        { 'z', cmd, Shortcut::undo }, { 'Z', cmd, Shortcut::undo },
        { 'z', cmd | ModifierKeys::shiftModifier, Shortcut::redo },
        { 'Z', cmd | ModifierKeys::shiftModifier, Shortcut::redo },
        { 'y', cmd, Shortcut::redo }, { 'Y', cmd, Shortcut::redo },
        { 'z', 0, Shortcut::none }, { 'y', 0, Shortcut::none }, { 'x', cmd, Shortcut::none },
    };
    for (const auto& c : cases)
        EXPECT_EQ (shortcutFor (KeyPress (c.code, ModifierKeys (c.mods), 0)), c.expected) << (char) c.code << " " << c.mods;
}

TEST_F (EditorActions, MainMenuListsFactoryUserAndActions)
{
    juce::Array<juce::File> files;
    // Picking the last program of the order makes the expected tick known in advance.
    processor.setCurrentProgram (SKLDPresets::menuOrder().back());

    auto full = items (buildMainMenu (processor, true, files));
    // The bytes go through CharPointer_UTF8 because a juce::String made from a plain char pointer
    // expects ASCII.
    const juce::String ellipsis (juce::CharPointer_UTF8 ("\xe2\x80\xa6"));
    ASSERT_GE (full.size(), 8u);
    EXPECT_EQ (full.back().id, updateId);
    EXPECT_EQ (full.back().text, "Check for updates" + ellipsis);
    // Gives a position and not an item, so the same helper serves the text checks and, by
    // comparing positions, the checks of menu order.
    const auto at = [&] (int id) { return std::find_if (full.begin(), full.end(), [id] (const Item& i) { return i.id == id; }); };
    EXPECT_EQ (at (resetId)->text, "Reset to default");
    EXPECT_EQ (at (saveId)->text, "Save preset" + ellipsis);
    EXPECT_EQ (at (loadId)->text, "Load preset" + ellipsis);
    EXPECT_EQ (at (folderId)->text, "Open presets folder");
    EXPECT_LT (at (resetId), at (saveId));
    EXPECT_LT (at (loadId), at (folderId));

    // Factory items: every preset once, the current one ticked, categories as submenus.
    int factory = 0, tickedId = 0;
    // Searches submenus as well, since presets with a category are not at the top level. Factory
    // ids are the program number plus 1, so program 4 has id 5; a menu id of 0 means that nothing
    // was chosen in JUCE.
    for (auto& i : allItems (buildMainMenu (processor, true, files)))
        if (i.id >= 1 && i.id < firstFileId)
        {
            ++factory;
            if (i.ticked)
                tickedId = i.id;
        }
    EXPECT_EQ (factory, (int) SKLDPresets::all().size());
    EXPECT_EQ (tickedId, SKLDPresets::menuOrder().back() + 1);
    const auto& last = SKLDPresets::all()[(size_t) SKLDPresets::menuOrder().back()];
    if (SKLDPresets::categoryOf (last).isNotEmpty())
    {
        // the last of the order sits in its category's submenu
        EXPECT_TRUE (submenu (buildMainMenu (processor, true, files), SKLDPresets::categoryOf (last)) != nullptr);
    }

    // The temporary menu lives until the end of this statement, long enough for items to copy what
    // it needs out of the submenu. With no files saved, the one entry is a disabled placeholder
    // whose id of -1 lies outside the preset ranges.
    auto user = items (*submenu (buildMainMenu (processor, true, files), "User"));
    ASSERT_EQ (user.size(), 1u);
    EXPECT_EQ (user[0].id, -1);
    EXPECT_EQ (user[0].text, "No saved presets yet");
    EXPECT_FALSE (user[0].enabled);

    // The preset field's menu has no actions.
    auto field = items (buildMainMenu (processor, false, files));
    EXPECT_EQ (field.back().text, "User");
    EXPECT_TRUE (std::none_of (field.begin(), field.end(), [] (const Item& i) { return i.id >= resetId; }));

    // With the last argument false the update item is left out, and the folder item ends the menu.
    auto noUpdates = items (buildMainMenu (processor, true, files, false));
    EXPECT_EQ (noUpdates.back().id, folderId);
}

TEST_F (EditorActions, SavedPresetsInNaturalOrderWithTheLoadedOneTicked)
{
    const auto folder = SKLDPresetFile::ensureDefaultFolder();
    // Saved out of order on purpose. Numbers compare by value, so Preset 2 comes before Preset 10,
    // and case is ignored, so alpha comes before Beta.
    for (auto name : { "Preset 10", "Beta", "Preset 2", "alpha" })
        ASSERT_TRUE (SKLDPresetFile::save (processor, folder.getChildFile (juce::String (name) + ".skelderpreset")).ok);
    // Neither a file with another extension nor a preset in a subfolder may be listed, so four
    // entries remain.
    ASSERT_TRUE (folder.getChildFile ("notes.txt").replaceWithText ("x"));
    ASSERT_TRUE (folder.getChildFile ("sub").createDirectory());
    ASSERT_TRUE (SKLDPresetFile::save (processor, folder.getChildFile ("sub/Deep.skelderpreset")).ok);
    ASSERT_TRUE (SKLDPresetFile::load (processor, folder.getChildFile ("Beta.skelderpreset")).ok);

    juce::Array<juce::File> files;
    auto menu = buildMainMenu (processor, true, files);
    auto user = items (*submenu (menu, "User"));
    ASSERT_EQ (user.size(), 4u);
    const char* expected[] = { "alpha", "Beta", "Preset 2", "Preset 10" };
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (user[(size_t) i].text, expected[i]);
        // The id less firstFileId is the index into files, so the menu and the array must keep the
        // same order or a choice would load another file.
        EXPECT_EQ (user[(size_t) i].id, firstFileId + i);
        EXPECT_EQ (user[(size_t) i].ticked, i == 1);
        EXPECT_EQ (files[i].getFileNameWithoutExtension(), expected[i]);
    }
    // No factory item is ticked while a preset file is loaded.
    for (auto& i : allItems (menu))
    {
        const bool factory = i.id >= 1 && i.id < firstFileId;
        EXPECT_FALSE (factory && i.ticked) << i.text;
    }
}

TEST_F (EditorActions, AtMostTenThousandSavedFilesSoTheirIdsNeverReachTheActions)
{
    const auto folder = SKLDPresetFile::ensureDefaultFolder();
    // The <= makes one file more than the limit. Zero padding keeps the names in numeric order.
    for (int i = 0; i <= maxListedFiles; ++i)
        ASSERT_TRUE (folder.getChildFile ("p" + juce::String (i).paddedLeft ('0', 5) + ".skelderpreset").create());

    juce::Array<juce::File> files;
    auto menu = buildMainMenu (processor, true, files);
    EXPECT_EQ (files.size(), maxListedFiles);
    int highest = 0, resets = 0;
    for (auto& i : allItems (menu))
    {
        if (i.id >= firstFileId && i.id < resetId)
            highest = std::max (highest, i.id);
        // A file id that ran up to resetId would be counted here as a second reset item, and
        // choosing that file would be taken for a reset.
        resets += i.id == resetId ? 1 : 0;
    }
    EXPECT_EQ (highest, firstFileId + maxListedFiles - 1);
    EXPECT_EQ (resets, 1);
}

TEST (EditorTimerMath, FrameRatesAndNonFinitePeaks)
{
    // The limit of 1.5 is inclusive: 1.5 still gives 33 ms, 1.51 doubles it to 66. With the first
    // argument true the period is 250 ms, even at 2.0.
    EXPECT_EQ (framePeriodMs (false, 1.0), 33);
    EXPECT_EQ (framePeriodMs (false, 1.5), 33);
    EXPECT_EQ (framePeriodMs (false, 1.51), 66);
    EXPECT_EQ (framePeriodMs (true, 2.0), 250);

    // NaN and infinity both become 0, while a finite peak passes unchanged.
    EXPECT_EQ (finitePeak (std::nanf ("")), 0.0f);
    EXPECT_EQ (finitePeak (INFINITY), 0.0f);
    EXPECT_EQ (finitePeak (0.25f), 0.25f);
}
