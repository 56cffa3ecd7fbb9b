/*
 * Exercises the A/B comparison of the processor, where each slot keeps its own settings, program,
 * preset name and undo history. The tests change parameters with edit, switch with
 * selectCompareSlot or copy with copyAToB, and compare snapshots taken by undo.capture(). They
 * also read the undo stacks and the suppress counter directly, so a change to those members shows
 * up here.
 */
#include <gtest/gtest.h>

#include "core/PluginProcessor.h"
#include "UserEdit.h"

#include <stdexcept>

namespace
{
    using Slot = SKLDProcessor::Slot;
    using skld::test::getPlain;

    using skld::test::edit;

    struct ProcessorCompare : testing::Test
    {
        SKLDProcessor p;
    };
}

TEST_F (ProcessorCompare, SelectingTheLiveSlotDoesNothing)
{
    edit (p, "echo", 0.8f);
    p.selectCompareSlot (Slot::A);
    EXPECT_EQ (p.currentSlot, Slot::A);
    // The other slot is empty until something fills it. The first switch to B does so by copying
    // the live settings.
    EXPECT_TRUE (p.getOtherSlot().empty());
    EXPECT_EQ (p.undo.stacks.undo.size(), 1u);
}

TEST_F (ProcessorCompare, FirstSwitchToBCopiesTheLiveSettingsAndStartsAnEmptyHistory)
{
    edit (p, "echo", 0.8f);
    const auto a = p.undo.capture();

    p.selectCompareSlot (Slot::B);
    EXPECT_EQ (p.currentSlot, Slot::B);
    EXPECT_EQ (p.undo.capture(), a);
    EXPECT_EQ (p.getOtherSlot(), a);
    // B starts without A's entries, so an undo in B cannot take back an edit made in A.
    EXPECT_TRUE (p.undo.stacks.undo.empty());
    EXPECT_FALSE (p.undo.canUndo());
}

TEST_F (ProcessorCompare, SwitchesRestoreEachSlotsSettingsProgramNameAndHistory)
{
    p.setCurrentProgram (3);
    edit (p, "echo", 0.8f);
    const auto aSettings = p.undo.capture();
    // The switch back has to restore this many entries, however many the program change and the
    // edit recorded.
    const auto aEntries = p.undo.stacks.undo.size();

    p.selectCompareSlot (Slot::B);
    p.setCurrentProgram (6);
    p.userPresetName = "Dub Plate"; // as a preset file load leaves it
    edit (p, "pitch", 300.0f);
    const auto bSettings = p.undo.capture();

    p.selectCompareSlot (Slot::A);
    EXPECT_EQ (p.undo.capture(), aSettings);
    EXPECT_EQ (p.getCurrentProgram(), 3);
    EXPECT_TRUE (p.userPresetName.isEmpty());
    EXPECT_EQ (p.undo.stacks.undo.size(), aEntries);
    // If suppress stayed raised after a switch, later gestures would not be recorded.
    EXPECT_EQ (p.undo.suppress, 0);

    p.selectCompareSlot (Slot::B);
    EXPECT_EQ (p.undo.capture(), bSettings);
    EXPECT_EQ (p.userPresetName, "Dub Plate");

    // B's history reaches back to the copy of A it started from, no further.
    while (p.undo.canUndo())
        p.undo.undo();
    EXPECT_EQ (p.undo.capture(), aSettings);
}

TEST_F (ProcessorCompare, AToBWithALiveChangesNothingAudibleAndLeavesBAnUndoStep)
{
    p.selectCompareSlot (Slot::B);
    edit (p, "sweep", 3.0f);
    // These are the values the copy overwrites. They must come back with a single undo once B is
    // live again.
    const auto bBefore = p.undo.capture();
    p.selectCompareSlot (Slot::A);
    edit (p, "sweep", 20.0f);
    const auto a = p.undo.capture();

    p.copyAToB();
    EXPECT_EQ (p.undo.capture(), a);
    EXPECT_EQ (p.getOtherSlot(), a);

    p.selectCompareSlot (Slot::B);
    EXPECT_EQ (p.undo.capture(), a);
    EXPECT_FALSE (p.undo.canRedo());
    ASSERT_TRUE (p.undo.canUndo());
    p.undo.undo();
    EXPECT_EQ (p.undo.capture(), bBefore);
}

TEST_F (ProcessorCompare, AToBWithBLiveTakesAsSettingsAsOneUndoStep)
{
    edit (p, "mix", 0.9f);
    const auto a = p.undo.capture();
    p.selectCompareSlot (Slot::B);

    p.copyAToB(); // B equals A: nothing, no entry
    EXPECT_TRUE (p.undo.stacks.undo.empty());

    edit (p, "mix", 0.1f);
    const auto b = p.undo.capture();
    // The copy that changed nothing added no entry. The next one differs in mix, 0.1 against 0.9,
    // and has to add exactly one.
    const auto entries = p.undo.stacks.undo.size();

    p.copyAToB();
    EXPECT_EQ (p.undo.capture(), a);
    EXPECT_EQ (p.undo.stacks.undo.size(), entries + 1);
    EXPECT_EQ (p.undo.suppress, 0);

    p.undo.undo();
    EXPECT_EQ (p.undo.capture(), b);
}

TEST_F (ProcessorCompare, PresetTagsRoundTripAndForeignTagsChangeNothing)
{
    p.setCurrentProgram (4);
    // The tag is "user:" and the name while a user preset name is set, otherwise "program:" and
    // the number. Only the first prefix is removed on reading, so "user:user:twice" gives the name
    // "user:twice".
    EXPECT_EQ (p.presetTag(), "program:4");
    p.userPresetName = "A / B user:x";
    EXPECT_EQ (p.presetTag(), "user:A / B user:x");

    p.applyPresetTag ("user:user:twice");
    EXPECT_EQ (p.userPresetName, "user:twice");
    EXPECT_EQ (p.getCurrentProgram(), 4);

    struct Case { const char* tag; int program; };
    // Programs run from 0 to 11, and a number outside that range gives 0, even one too long for an
    // integer type. "7x" is read by its leading digit. Keep that row last: the check after the
    // loop expects program 7.
    const Case cases[] = { { "program:11", 11 }, { "program:12", 0 }, { "program:-1", 0 },
                           { "program:-2147483648", 0 }, { "program:99999999999999999999", 0 }, { "program:7x", 7 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.tag);
        // Set anew for each row, to prove that a program tag clears the user name.
        p.userPresetName = "x";
        p.applyPresetTag (c.tag);
        EXPECT_EQ (p.getCurrentProgram(), c.program);
        EXPECT_TRUE (p.userPresetName.isEmpty());
    }

    p.userPresetName = "kept";
    // Prefixes are case-sensitive. An unknown or empty tag leaves both name and program alone.
    p.applyPresetTag ("Program:3");
    p.applyPresetTag ({});
    EXPECT_EQ (p.userPresetName, "kept");
    EXPECT_EQ (p.getCurrentProgram(), 7);
}

TEST_F (ProcessorCompare, AnExceptionDuringASwitchLeavesSuppressLowered)
{
    p.selectCompareSlot (Slot::B);
    edit (p, "echo", 0.2f);
    // The switch calls this hook, so throwing from it breaks the switch off part way.
    p.undo.applyTag = [] (const juce::String&) { throw std::runtime_error ("tag"); };

    EXPECT_THROW (p.selectCompareSlot (Slot::A), std::runtime_error);
    EXPECT_EQ (p.undo.suppress, 0);

    p.undo.applyTag = {};
    // Counted after the exception, so the test does not depend on which slot's history is live by
    // then.
    const auto entries = p.undo.stacks.undo.size();
    edit (p, "echo", 0.3f); // gestures record again
    EXPECT_EQ (p.undo.stacks.undo.size(), entries + 1);
}
