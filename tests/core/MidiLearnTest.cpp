/*
 * Drives MIDI learn from controller message to parameter value and saved state tree. Each test
 * sends controllers through an audio block, then lets the manager's tick run, and only then reads
 * the learn state, the mappings or the parameters. The learn state goes from idle through
 * listening and heard to assigned, and the tests check what each call does in each of these
 * states. Later tests edit the mappings child of the processor's state tree by hand and restore
 * from it. The fixture is built afresh for each test, so no mapping carries over from one to the
 * next.
 */
#include "MidiLearnTestSupport.h"
#include "core/PluginProcessor.h"
#include "support/TestHost.h"

#include <gtest/gtest.h>

namespace
{
using State = MidiLearnManager::State;

// MIDI learn on the real processor: controller messages arrive in its blocks (each run
// with the real-time guard armed), the manager's tick is driven by hand.
struct MidiLearnTest : ::testing::Test
{
    // Must stay the first member: testHost and learn are initialised from it, and as members are
    // destroyed in reverse order it outlives both.
    SKLDProcessor processor;
    skld::test::TestHost testHost { processor };
    MidiLearnManager& learn = processor.midiLearn;
    juce::AudioBuffer<float> audio { 2, 64 };
    // Calls of onChange so far. Tests either count on from zero or reset it just before the step
    // they measure.
    int changes = 0;

    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test works on an
        // unprepared host. Rate, block size and channel count fit the audio buffer above.
        ASSERT_TRUE (testHost.prepare (48000.0, 64, 2));
        learn.onChange = [this] { ++changes; };
    }

    void block (juce::MidiBuffer midi)
    {
        // The buffer is reused, so the last block's output would otherwise be this block's input.
        audio.clear();
        testHost.process (audio, midi);
    }
    void tick() { MidiLearnManagerTestAccess::tick (learn); }
    float value (const char* id) { return processor.apvts.getParameter (id)->getValue(); }

    // Takes one controller through the whole learn cycle and leaves the manager in the assigned
    // state, from which the next call can start again. The tick between block and completion is
    // needed, as completeLearn does nothing before heard. A failed ASSERT here leaves only this
    // helper, not the calling test.
    void learnController (int channel, int cc, const juce::String& paramId)
    {
        learn.startLearn();
        block (controllers ({ { channel, cc, 0 } }));
        tick();
        ASSERT_EQ (learn.uiState.load(), State::heard);
        learn.completeLearn (paramId);
        ASSERT_EQ (learn.uiState.load(), State::assigned);
    }

    // Flattens the mappings to tuples that can be compared in one go, in the order getMappings
    // holds them. The tuple begins with the controller number, while learnController and
    // controllers take the channel first.
    std::vector<std::tuple<int, int, juce::String>> mappingList() const
    {
        std::vector<std::tuple<int, int, juce::String>> out;
        for (const auto& m : learn.getMappings())
            out.emplace_back (m.cc, m.channel, m.paramId);
        return out;
    }
};
} // namespace

TEST_F (MidiLearnTest, LearnCycleMapsTheFirstControllerHeard)
{
    learn.startLearn();
    EXPECT_EQ (learn.uiState.load(), State::listening);
    EXPECT_EQ (changes, 1);

    // Several controllers while listening: only the first one counts, and nothing moves.
    const float echoBefore = value ("echo");
    // The messages get sample positions 0, 1 and 2, so controller 20 on channel 3 is the first one
    // heard.
    block (controllers ({ { 3, 20, 100 }, { 1, 21, 10 }, { 3, 22, 5 } }));
    tick();
    EXPECT_EQ (learn.uiState.load(), State::heard);
    EXPECT_EQ (changes, 2);
    EXPECT_EQ (value ("echo"), echoBefore);

    learn.completeLearn ("echo");
    EXPECT_EQ (learn.uiState.load(), State::assigned);
    EXPECT_EQ (changes, 3);
    int cc = 0, ch = 0;
    // Fills cc and ch in that order; the zeros they start with match neither expected number.
    ASSERT_TRUE (learn.getMappingFor ("echo", cc, ch));
    EXPECT_EQ (cc, 20);
    EXPECT_EQ (ch, 3);

    block (controllers ({ { 3, 20, 127 } }));
    tick();
    EXPECT_FLOAT_EQ (value ("echo"), 1.0f);

    // The same controller number on another channel is another controller.
    block (controllers ({ { 4, 20, 0 } }));
    // Value 0 would pull echo down to 0 if the channel were ignored, so staying at 1 shows that it
    // counts.
    tick();
    EXPECT_FLOAT_EQ (value ("echo"), 1.0f);

    // A completed learn does not swallow further controllers: they drive the mapping.
    block (controllers ({ { 3, 20, 0 } }));
    tick();
    EXPECT_FLOAT_EQ (value ("echo"), 0.0f);
}

TEST_F (MidiLearnTest, RealTimerAdvancesTheLearn)
{
    // This test never calls tick() itself, so the learn can reach heard only if the manager's
    // timer runs.
    learn.startLearn();
    block (controllers ({ { 1, 7, 64 } }));

    // The manager's own 60 Hz timer runs on the message loop.
    const auto deadline = juce::Time::getMillisecondCounter() + 2000;
    // Passing true makes the dispatch return when no message is waiting, so the loop keeps
    // checking the deadline and gives up after two seconds.
    while (learn.uiState.load() != State::heard && juce::Time::getMillisecondCounter() < deadline)
        juce::dispatchNextMessageOnSystemQueue (true);

    EXPECT_EQ (learn.uiState.load(), State::heard);
}

TEST_F (MidiLearnTest, OneMappingPerControllerAndPerParameter)
{
    learnController (1, 20, "echo");
    learnController (1, 21, "spring");

    // Learning a mapped controller for another parameter moves it.
    learnController (1, 20, "spring");
    // Both old mappings are gone: controller 20 left echo, and spring gave up controller 21, so
    // one entry remains of two.
    EXPECT_EQ (mappingList(), (std::vector<std::tuple<int, int, juce::String>> { { 20, 1, "spring" } }));

    // Learning a parameter that has a controller replaces its old controller.
    learnController (2, 30, "spring");
    learnController (1, 40, "echo");
    // Spring's entry now holds controller 30 on channel 2 in place of 20 on channel 1. Echo had
    // none left and gets a new entry after it.
    EXPECT_EQ (mappingList(), (std::vector<std::tuple<int, int, juce::String>> { { 30, 2, "spring" }, { 40, 1, "echo" } }));

    // The table follows: the old controllers drive nothing any more.
    const float spring = value ("spring");
    block (controllers ({ { 1, 20, 127 }, { 1, 21, 127 } }));
    tick();
    // A leftover mapping would have set spring to 127 / 127 = 1. The comparison is exact because
    // nothing may write the parameter at all.
    EXPECT_EQ (value ("spring"), spring);
    block (controllers ({ { 2, 30, 127 } }));
    tick();
    EXPECT_FLOAT_EQ (value ("spring"), 1.0f);
}

TEST_F (MidiLearnTest, ValuesFollowEachParametersOwnRange)
{
    learnController (1, 1, "pitch");
    learnController (1, 2, "echo");
    learnController (1, 3, "shape");

    auto* pitch = processor.apvts.getParameter ("pitch");
    auto* echo = processor.apvts.getParameter ("echo");
    auto* shape = processor.apvts.getParameter ("shape");

    // The controller value sent to all three parameters, and the plain value each must then show.
    // A controller value v becomes v / 127 before the parameter's own range is applied.
    struct Case { int value; float pitchHz, echo, shape; };
    const Case cases[] = {
        { 0, 55.0f, 0.0f, 0.0f },
        { 127, 1760.0f, 1.0f, 2.0f },
        // The log range's middle lies near the geometric mean, 55 * sqrt (32).
        { 64, 55.0f * std::pow (32.0f, 64.0f / 127.0f), 64.0f / 127.0f, 1.0f },
    };

    for (const auto& c : cases)
    {
        block (controllers ({ { 1, 1, c.value }, { 1, 2, c.value }, { 1, 3, c.value } }));
        tick();
        // The tolerance grows with the frequency, as equal steps on a log range are equal ratios.
        // For 64 the expected pitch is about 315 Hz.
        EXPECT_NEAR (pitch->convertFrom0to1 (pitch->getValue()), c.pitchHz, c.pitchHz * 1e-4f) << c.value;
        EXPECT_NEAR (echo->convertFrom0to1 (echo->getValue()), c.echo, 1e-6f) << c.value;
        // Shape has whole steps: 64 / 127 * 2 is about 1.008 and snaps to exactly 1.
        EXPECT_EQ (shape->convertFrom0to1 (shape->getValue()), c.shape) << c.value;
    }
    // Relies on the case for 64 being the last one run. A linear range would give about 914 Hz
    // here.
    EXPECT_LT (pitch->convertFrom0to1 (pitch->getValue()), 400.0f); // far below the linear middle
}

TEST_F (MidiLearnTest, CancelReturnsToIdleFromEveryState)
{
    learnController (5, 9, "echo");
    const auto before = mappingList();

    // idle, listening, heard, assigned
    for (int from = 0; from < 4; ++from)
    {
        // Each round starts from idle, also the first, which finds the assigned state left by
        // learnController.
        learn.cancel();
        if (from >= 1)
            learn.startLearn();
        if (from >= 2)
        {
            // A controller other than the mapped 9 on channel 5, so that learning it cannot move
            // the mapping kept in before.
            block (controllers ({ { 6, 10, 1 } }));
            tick();
        }
        if (from >= 3)
            learn.completeLearn ("spring");
        // The loop counter doubles as the numeric value of the state, so this also fixes the order
        // of the enum from idle = 0 to assigned = 3.
        ASSERT_EQ ((int) learn.uiState.load(), from);

        changes = 0;
        learn.cancel();
        EXPECT_EQ (learn.uiState.load(), State::idle) << from;
        // Cancel reports a change once even when the state was idle already.
        EXPECT_EQ (changes, 1);

        // A controller heard before the cancel is not taken by a later tick or completion.
        tick();
        learn.completeLearn ("pitch");
        EXPECT_EQ (learn.uiState.load(), State::idle);

        // Cancel does not undo a finished learn. Round 3 has mapped spring, which must go before
        // the list can equal the one taken at the start.
        if (from == 3)
            learn.removeMapping ("spring");
        EXPECT_EQ (mappingList(), before) << from;
    }
}

TEST_F (MidiLearnTest, CompleteDoesNothingOutsideHeard)
{
    // Calls completeLearn in idle, in listening, and in heard with an empty id. None may add a
    // mapping, and the last one must leave the learn at heard.
    learn.completeLearn ("echo"); // idle
    learn.startLearn();
    learn.completeLearn ("echo"); // listening
    block (controllers ({ { 1, 5, 1 } }));
    tick();
    learn.completeLearn (""); // heard, but no parameter
    EXPECT_TRUE (learn.getMappings().empty());
    EXPECT_EQ (learn.uiState.load(), State::heard);
    // The refused completions have not created a mappings child in the state tree either.
    EXPECT_FALSE (processor.apvts.state.getChildWithName (MidiLearnManager::mappingsType).isValid());
}

TEST_F (MidiLearnTest, FullQueueDropsTheRestWithoutHarm)
{
    learnController (1, 74, "echo");

    // Counts value changes of one parameter, which shows how many queued messages the tick applied
    // one by one.
    struct Counter : juce::AudioProcessorParameter::Listener
    {
        int count = 0;
        void parameterValueChanged (int, float) override { ++count; }
        void parameterGestureChanged (int, bool) override {}
    } counter;
    processor.apvts.getParameter ("echo")->addListener (&counter);

    juce::MidiBuffer midi;
    // 600 messages are more than the 512 the queue takes. The values run 0 to 127 over and over,
    // so neighbours always differ.
    for (int i = 0; i < 600; ++i)
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 74, i % 128), i);
    block (midi);
    tick();
    EXPECT_EQ (counter.count, 512);
    // The oldest messages are kept and the newest dropped: 511 % 128 is 127, which gives 1.0. Had
    // the last message counted, 599 % 128 = 87 would give about 0.685.
    EXPECT_NEAR (value ("echo"), (float) (511 % 128) / 127.0f, 1e-6f); // the 512th value

    // The queue is free again for the next block.
    counter.count = 0;
    block (controllers ({ { 1, 74, 127 } }));
    tick();
    EXPECT_EQ (counter.count, 1);
    EXPECT_FLOAT_EQ (value ("echo"), 1.0f);

    // The counter is a local and the processor outlives it, so it must be unregistered before the
    // test returns. The checks above are EXPECTs, which do not return early, so this line is
    // reached.
    processor.apvts.getParameter ("echo")->removeListener (&counter);
}

TEST_F (MidiLearnTest, StateTreeAfterRemoveClearAndSave)
{
    auto& state = processor.apvts.state;
    // Looks the child up anew on each call, so the checks still see the current one after the
    // manager has replaced it.
    const auto mappingsChild = [&] { return state.getChildWithName (MidiLearnManager::mappingsType); };

    // Nothing to remove: the tree gets no child.
    learn.removeMapping ("echo");
    EXPECT_FALSE (mappingsChild().isValid());

    learnController (1, 20, "echo");
    learnController (2, 21, "spring");
    // The learn itself has written the tree, in the order learned and without a call to
    // saveToState.
    ASSERT_EQ (mappingsChild().getNumChildren(), 2);
    EXPECT_EQ ((int) mappingsChild().getChild (1).getProperty ("cc"), 21);
    EXPECT_EQ ((int) mappingsChild().getChild (1).getProperty ("ch"), 2);
    EXPECT_EQ (mappingsChild().getChild (1).getProperty ("param").toString(), "spring");

    learn.removeMapping ("echo");
    ASSERT_EQ (mappingsChild().getNumChildren(), 1);
    EXPECT_EQ (mappingsChild().getChild (0).getProperty ("param").toString(), "spring");

    learn.clearAllMappings();
    // Clearing leaves an empty mappings child in place, while a tree that never had a mapping has
    // none.
    EXPECT_TRUE (mappingsChild().isValid());
    EXPECT_EQ (mappingsChild().getNumChildren(), 0);

    // Saving leaves exactly one mappings child, however many the tree held.
    state.appendChild (juce::ValueTree (MidiLearnManager::mappingsType), nullptr);
    // With the emptied child from above the tree now holds three of this type.
    state.appendChild (juce::ValueTree (MidiLearnManager::mappingsType), nullptr);
    learn.saveToState();
    int count = 0;
    for (const auto& child : state)
        count += child.hasType (MidiLearnManager::mappingsType) ? 1 : 0;
    EXPECT_EQ (count, 1);
}

TEST_F (MidiLearnTest, RestoreKeepsInvalidMappingsButMapsNothingWithThem)
{
    learnController (1, 20, "echo");

    juce::ValueTree mappings (MidiLearnManager::mappingsType);
    // Appends one map entry with just the given properties, so an entry can also lack some.
    const auto add = [&] (std::initializer_list<std::pair<const char*, juce::var>> props)
    {
        juce::ValueTree map (MidiLearnManager::mapType);
        for (const auto& [name, v] : props)
            map.setProperty (name, v, nullptr);
        mappings.appendChild (map, nullptr);
    };
    // Only the last of these six can drive a parameter. The others have channel 0 or 17 outside
    // 1..16, controller 128 above 127, an id no parameter has, or no controller and channel at
    // all.
    add ({ { "cc", 30 }, { "ch", 0 }, { "param", "echo" } });
    add ({ { "cc", 31 }, { "ch", 17 }, { "param", "echo" } });
    add ({ { "cc", 128 }, { "ch", 1 }, { "param", "echo" } });
    add ({ { "cc", 33 }, { "ch", 1 }, { "param", "nothing" } });
    add ({ { "param", "spring" } });
    add ({ { "cc", 34 }, { "ch", 16 }, { "param", "spring" } });

    auto& state = processor.apvts.state;
    // Lookup by type gives the first match, so the child written by the learn above has to go
    // before the new one is added.
    state.removeChild (state.getChildWithName (MidiLearnManager::mappingsType), nullptr);
    state.appendChild (mappings, nullptr);
    learn.uiState = State::idle;
    learn.restoreFromState();

    // Missing numbers read as -1. Restoring does not apply the rule of one mapping per parameter:
    // echo stays in the list three times and spring twice.
    EXPECT_EQ (mappingList(), (std::vector<std::tuple<int, int, juce::String>> {
                                  { 30, 0, "echo" }, { 31, 17, "echo" }, { 128, 1, "echo" },
                                  { 33, 1, "nothing" }, { -1, -1, "spring" }, { 34, 16, "spring" } }));

    // Only the valid mapping drives anything; the old CC 20 mapping is gone.
    const float echo = value ("echo");
    block (controllers ({ { 1, 20, 127 }, { 0 + 1, 33, 127 }, { 16, 34, 127 } }));
    tick();
    EXPECT_EQ (value ("echo"), echo);
    EXPECT_FLOAT_EQ (value ("spring"), 1.0f);

    // Saved back as they stand.
    learn.saveToState();
    const auto saved = state.getChildWithName (MidiLearnManager::mappingsType);
    // Saving drops no entry and does not pull channel 17 into range.
    ASSERT_EQ (saved.getNumChildren(), 6);
    EXPECT_EQ ((int) saved.getChild (1).getProperty ("ch"), 17);

    // No mappings child at all clears every mapping.
    state.removeChild (saved, nullptr);
    learn.restoreFromState();
    EXPECT_TRUE (learn.getMappings().empty());
}

TEST_F (MidiLearnTest, RemoveTakesOnlyThatParametersMappings)
{
    // Restored mappings of other parameters without controller or channel stay.
    juce::ValueTree mappings (MidiLearnManager::mappingsType);
    // Without properties the numbers read as -1, while the texts "x" and "y" in the next entry
    // read as 0.
    mappings.appendChild (juce::ValueTree (MidiLearnManager::mapType, { { "param", "spring" } }), nullptr);
    mappings.appendChild (juce::ValueTree (MidiLearnManager::mapType, { { "cc", "x" }, { "ch", "y" }, { "param", "mix" } }), nullptr);
    mappings.appendChild (juce::ValueTree (MidiLearnManager::mapType, { { "cc", 5 }, { "ch", 1 }, { "param", "echo" } }), nullptr);
    auto& state = processor.apvts.state;
    state.appendChild (mappings, nullptr);
    learn.restoreFromState();
    ASSERT_EQ (learn.getMappings().size(), 3u);

    // No mapping of its own: the tree is left as it is.
    const auto before = state.createXml()->toString();
    learn.removeMapping ("pitch");
    EXPECT_EQ (learn.getMappings().size(), 3u);
    // Comparing the whole tree as text would also show a rewrite that turned the stored "x" into a
    // number.
    EXPECT_EQ (state.createXml()->toString(), before);

    learn.removeMapping ("echo");
    EXPECT_EQ (mappingList(), (std::vector<std::tuple<int, int, juce::String>> { { -1, -1, "spring" }, { 0, 0, "mix" } }));
    EXPECT_EQ (state.getChildWithName (MidiLearnManager::mappingsType).getNumChildren(), 2);
}
