/*
 * Exercises skld::UndoHistory through the parameters of a tiny processor, with no editor and no
 * audio running. A gesture begun on a parameter makes the history checkpoint the state from before
 * the write; undo and redo then move between such snapshots, which hold one value per parameter
 * plus a preset tag. The fixture supplies the tag through two callbacks, and the tests read the
 * stacks directly as well as the parameters.
 */
#include <gtest/gtest.h>

#include "core/UndoHistory.h"

#include <stdexcept>
#include <thread>

namespace
{
    // A processor with a few parameters is enough to drive the history on its own.
    struct TinyProcessor : juce::AudioProcessor
    {
        TinyProcessor()
        {
            // The order of these calls fixes the indices the tests rely on: a is 0, b is 1 and
            // fire is 2, both in a snapshot's values and in the history's excluded list.
            addParameter (a = new juce::AudioParameterFloat (juce::ParameterID ("a", 1), "A", juce::NormalisableRange<float> (0.0f, 1.0f), 0.5f));
            addParameter (b = new juce::AudioParameterFloat (juce::ParameterID ("b", 1), "B", juce::NormalisableRange<float> (0.0f, 1.0f), 0.5f));
            addParameter (fire = new juce::AudioParameterBool (juce::ParameterID ("fire", 1), "Fire", false));
        }

        const juce::String getName() const override { return "Tiny"; }
        void prepareToPlay (double, int) override {}
        void releaseResources() override {}
        using AudioProcessor::processBlock;
        void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
        double getTailLengthSeconds() const override { return 0.0; }
        bool acceptsMidi() const override { return false; }
        bool producesMidi() const override { return false; }
        juce::AudioProcessorEditor* createEditor() override { return nullptr; }
        bool hasEditor() const override { return false; }
        int getNumPrograms() override { return 1; }
        int getCurrentProgram() override { return 0; }
        void setCurrentProgram (int) override {}
        const juce::String getProgramName (int) override { return {}; }
        void changeProgramName (int, const juce::String&) override {}
        void getStateInformation (juce::MemoryBlock&) override {}
        void setStateInformation (const void*, int) override {}

        juce::AudioParameterFloat* a;
        juce::AudioParameterFloat* b;
        juce::AudioParameterBool* fire;
    };

    struct UndoHistoryTest : testing::Test
    {
        // Declared before history, because members are built in declaration order and history
        // takes proc in its constructor.
        TinyProcessor proc;
        skld::UndoHistory history { proc, 128 };
        juce::String tag { "program:0" };

        UndoHistoryTest()
        {
            // Index 2 is fire, the third parameter added.
            history.excluded[2] = true;
            history.getTag = [this] { return tag; };
            history.applyTag = [this] (const juce::String& t) { tag = t; };
        }

        // What an editor control does: one gesture around the write.
        static void edit (juce::AudioProcessorParameter& p, float value)
        {
            p.beginChangeGesture();
            p.setValueNotifyingHost (value);
            p.endChangeGesture();
        }
    };
}

TEST_F (UndoHistoryTest, OneGestureUndoesRedoesAndUndoesAgain)
{
    // Written without a gesture, so it makes no checkpoint. The gesture that follows saves a =
    // 0.2, and undo must return there and not to the default 0.5.
    proc.a->setValueNotifyingHost (0.2f);
    edit (*proc.a, 0.7f);

    ASSERT_TRUE (history.canUndo());
    EXPECT_FALSE (history.canRedo());

    history.undo();
    EXPECT_FLOAT_EQ (proc.a->get(), 0.2f);
    EXPECT_TRUE (history.canRedo());
    // One gesture made one entry, and that undo used it up.
    EXPECT_FALSE (history.canUndo());

    history.redo();
    EXPECT_FLOAT_EQ (proc.a->get(), 0.7f);
    EXPECT_FALSE (history.canRedo());

    history.undo();
    EXPECT_FLOAT_EQ (proc.a->get(), 0.2f);
}

TEST_F (UndoHistoryTest, NewEditMakesRedoUnavailableAndTheNextCheckpointDropsIt)
{
    edit (*proc.a, 0.7f);
    history.undo();
    ASSERT_TRUE (history.canRedo());

    proc.b->setValueNotifyingHost (0.9f); // automation: no gesture, no checkpoint
    // The live state has moved on since the undo, so redo is refused at once, while its entry
    // stays on the stack until a gesture makes the next checkpoint.
    EXPECT_FALSE (history.canRedo());
    EXPECT_EQ (history.stacks.redo.size(), 1u);

    edit (*proc.b, 0.1f);
    EXPECT_TRUE (history.stacks.redo.empty());
    // With an empty redo stack this changes nothing, so b keeps 0.1.
    history.redo();
    EXPECT_FLOAT_EQ (proc.b->get(), 0.1f);
}

TEST_F (UndoHistoryTest, UndoSkipsAndDropsEntriesEqualToTheLiveState)
{
    const auto start = history.capture();
    edit (*proc.a, 0.9f);                 // entry: start
    edit (*proc.a, 0.9f);                 // entry: a = 0.9
    proc.a->beginChangeGesture();         // equal to the newest entry: nothing pushed
    proc.a->endChangeGesture();
    ASSERT_EQ (history.stacks.undo.size(), 2u);

    history.undo();                       // the newest entry equals the live state
    EXPECT_EQ (history.capture(), start);
    EXPECT_TRUE (history.stacks.undo.empty());
    // Only a = 0.9, the state left by the undo, went to redo; the skipped duplicate was dropped,
    // not moved across.
    EXPECT_EQ (history.stacks.redo.size(), 1u);
}

TEST_F (UndoHistoryTest, KeepsTheNewestEntriesUpToItsCapacity)
{
    // Each value differs from the one before, so no gesture is passed over as a duplicate. The 130
    // saved states are 0.5, 1/200, 2/200 and so on up to 129/200; a capacity of 128 pushes out the
    // two oldest.
    for (int i = 0; i < 130; ++i)
        edit (*proc.a, (float) (i + 1) / 200.0f);

    ASSERT_EQ (history.stacks.undo.size(), 128u);
    // Entries hold the state before each gesture: the first two (0.5 and 1/200) are gone.
    EXPECT_FLOAT_EQ (history.stacks.undo.front().values[0], 2.0f / 200.0f);
}

TEST_F (UndoHistoryTest, FireIsNeverRecordedNorWrittenBack)
{
    edit (*proc.fire, 1.0f);
    EXPECT_TRUE (history.stacks.undo.empty());
    // The parameter is at 1 here, yet its slot reads 0, so a change of fire alone cannot make two
    // snapshots differ.
    EXPECT_EQ (history.capture().values[2], 0.0f);

    edit (*proc.a, 0.1f);
    history.undo();
    EXPECT_TRUE (proc.fire->get()); // undo leaves a held FIRE alone
}

TEST_F (UndoHistoryTest, UndoRestoresThePresetTag)
{
    edit (*proc.a, 0.3f);
    // Changed between the gestures, so the first checkpoint carries "program:0" and the second
    // "user:Dub". Undoing twice walks back through both, and redo returns to the second.
    tag = "user:Dub";
    edit (*proc.b, 0.3f);

    history.undo();
    EXPECT_EQ (tag, "user:Dub");
    history.undo();
    EXPECT_EQ (tag, "program:0");
    history.redo();
    EXPECT_EQ (tag, "user:Dub");
}

TEST_F (UndoHistoryTest, SuppressedAndApplyingGesturesRecordNothing)
{
    {
        // The inner block ends the suppression before apply is called below, so that part shows
        // apply silencing its own gestures without help.
        const skld::UndoHistory::ScopedSuppress quiet (history);
        edit (*proc.a, 0.3f);
    }
    EXPECT_TRUE (history.stacks.undo.empty());

    skld::Snapshot s = history.capture();
    s.values[1] = 0.05f;
    history.apply (s); // its own gestures record nothing
    EXPECT_TRUE (history.stacks.undo.empty());
    EXPECT_FLOAT_EQ (proc.b->get(), 0.05f);
}

TEST_F (UndoHistoryTest, ExceptionsLeaveApplyingAndSuppressAsTheyWere)
{
    // The throw comes from inside apply while quiet is also alive, so unwinding has to restore
    // both flags. The tag in s equals the live one and is still handed over.
    history.applyTag = [] (const juce::String&) { throw std::runtime_error ("tag"); };
    auto s = history.capture();
    s.values[0] = 0.1f;

    try
    {
        const skld::UndoHistory::ScopedSuppress quiet (history);
        history.apply (s);
        // Reached only if apply did not throw; it then ends the test as failed.
        FAIL();
    }
    catch (const std::runtime_error&) {}

    EXPECT_EQ (history.suppress, 0);
    edit (*proc.a, 0.8f); // neither `applying` nor `suppress` is stuck: the gesture records
    EXPECT_EQ (history.stacks.undo.size(), 1u);
}

TEST_F (UndoHistoryTest, GesturesFromOtherThreadsRecordNothing)
{
    std::thread host ([this] { edit (*proc.a, 0.9f); });
    // Joined before the stacks are read, so the two threads never touch them at the same time.
    host.join();
    EXPECT_TRUE (history.stacks.undo.empty());
}

TEST_F (UndoHistoryTest, ApplySetsOnlyTheValuesItHasAndOnlyChangedOnes)
{
    struct Counter : juce::AudioProcessorParameter::Listener
    {
        int gestures = 0;
        void parameterValueChanged (int, float) override {}
        void parameterGestureChanged (int, bool starting) override { gestures += starting ? 1 : 0; }
    } counter;

    proc.b->addListener (&counter);
    skld::Snapshot s;
    // One value for a processor with three parameters: a is written, while b has no value here and
    // must get neither a write nor a gesture. The tag is applied all the same.
    s.values = { 0.25f };
    s.tag = "program:3";
    history.apply (s);
    history.apply (s);
    // The counter is a local and proc belongs to the fixture, so it has to be taken off before it
    // goes out of scope.
    proc.b->removeListener (&counter);

    EXPECT_FLOAT_EQ (proc.a->get(), 0.25f);
    EXPECT_FLOAT_EQ (proc.b->get(), 0.5f);
    EXPECT_EQ (counter.gestures, 0);
    EXPECT_EQ (tag, "program:3");
}

TEST (Snapshot, ComparesExactlyWithNaNUnequal)
{
    // NaN is unequal to itself under floating-point comparison, so a snapshot holding one differs
    // even from an identical copy. Tags compare with case, and value lists of different lengths
    // are unequal.
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ ((skld::Snapshot { { 0.5f }, "program:1" }), (skld::Snapshot { { 0.5f }, "program:1" }));
    EXPECT_NE ((skld::Snapshot { { 0.5f }, "program:1" }), (skld::Snapshot { { 0.5f }, "Program:1" }));
    EXPECT_NE ((skld::Snapshot { { 0.5f }, {} }), (skld::Snapshot { { 0.5f, 0.5f }, {} }));
    EXPECT_NE ((skld::Snapshot { { nan }, {} }), (skld::Snapshot { { nan }, {} }));
    EXPECT_TRUE (skld::Snapshot().empty());
}
