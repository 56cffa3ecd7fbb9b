/*
 * Checks factory program selection on a real SKLDProcessor: parameter values, the current program
 * number, the user preset name, undo, and calls made from a thread other than the message thread.
 * Parameters are compared with two tables, one of each program's departures and one of the
 * defaults, after first being moved elsewhere. When a program is set from another thread, the
 * parameters change during the call and the rest waits on the message queue, so those tests decide
 * when that queue runs by pumping it.
 */
#include <gtest/gtest.h>

#include "core/PluginProcessor.h"
#include "core/Presets.h"
#include "support/TestHost.h"

#include <map>
#include <thread>

namespace
{
    using skld::test::getPlain;
    using skld::test::setPlain;

    struct Expected
    {
        const char* name;
        std::map<std::string, float> values; // plain values; every other parameter at its default
    };

    // The factory table as the product documents it.
    const Expected factory[] = {
        { "Init", {} },
        { "Sound System / Test Tone 440", { { "shape", 2 }, { "pitch", 440 }, { "sweep", 0 }, { "echo", 0.7f }, { "mix", 0.551f } } },
        { "Sound System / Warrior Charge", { { "shape", 0 }, { "speed", 8 }, { "sweep", 12 }, { "echo", 0.75f }, { "mix", 0.582f } } },
        { "Sound System / Hi-Lo Alarm", { { "shape", 1 }, { "speed", 7 }, { "sweep", 5 }, { "mix", 0.458f } } },
        { "Jungle / Junglist Rewind", { { "shape", 0 }, { "speed", 11 }, { "pitch", 880 }, { "echo", 0.6f }, { "mix", 0.457f } } },
        { "Build-Up / Runaway", { { "echo", 0.95f }, { "spring", 0.4f }, { "mix", 0.391f } } },
        { "Circuit / Throb", { { "sync", 0 }, { "rate", 40 }, { "sweep", 3 }, { "mix", 0.276f } } },
        { "Circuit / Steady Tone", { { "sweep", 0 }, { "mix", 0.309f } } },
        { "Circuit / Whoop", { { "shape", 2 }, { "mix", 0.525f } } },
        { "Attack / Harder Alarm", { { "shape", 1 }, { "mix", 0.463f } } },
        { "Build-Up / Slow Rise", { { "shape", 2 }, { "speed", 0 }, { "sweep", 24 }, { "echo", 0.4f }, { "mix", 0.527f } } },
        { "DJ / Siren Button", { { "speed", 7 }, { "echo", 0.45f }, { "spring", 0.15f }, { "mix", 0.458f } } },
    };

    // The twelve sound parameters with the plain values they take when a program doesn't list
    // them. Tests loop over this map, so a parameter missing here goes unchecked. The keys bypass,
    // latch and fire are absent because programs must leave them alone.
    const std::map<std::string, float> defaults = {
        { "pitch", 700 }, { "speed", 2 }, { "rate", 2 }, { "sync", 1 }, { "sweep", 12 }, { "echo", 0.55f },
        { "spring", 0.25f }, { "shape", 0 }, { "mix", 0.5f }, { "input", 0 }, { "output", 0 }, { "echoTime", 4 },
    };

    // Moves every sound parameter away from its default, and sets the performance keys.
    void scramble (SKLDProcessor& p)
    {
        const std::pair<const char*, float> values[] = {
            { "pitch", 100 }, { "speed", 13 }, { "rate", 0.5f }, { "sync", 0 }, { "sweep", 1 }, { "echo", 0.05f },
            { "spring", 0.9f }, { "shape", 1 }, { "mix", 0.05f }, { "input", -9 }, { "output", 9 }, { "echoTime", 0 },
            { "bypass", 1 }, { "latch", 1 }, { "fire", 1 },
        };

        for (auto [id, v] : values)
            setPlain (p, id, v);
    }

    struct ChangeCounter : juce::AudioProcessorParameter::Listener
    {
        int changes = 0, gestures = 0;
        void parameterValueChanged (int, float) override { ++changes; }
        void parameterGestureChanged (int, bool starting) override { gestures += starting ? 1 : 0; }
    };
}

TEST (ProcessorPrograms, EveryProgramSetsItsValuesAndDefaultsAndLeavesThePerformanceKeys)
{
    SKLDProcessor p;
    ASSERT_EQ (p.getNumPrograms(), 12);

    for (int i = 0; i < 12; ++i)
    {
        SCOPED_TRACE (factory[i].name);
        EXPECT_EQ (p.getProgramName (i), factory[i].name);

        // Scrambling before each selection makes a value the program fails to write show up: pitch
        // stands at 100 and has to come back to 700 under Init. Program 0 is already current on
        // the first pass, so selecting the active program must still write parameters that have
        // moved.
        scramble (p);
        auto* fire = skld::test::findParameter (p, "fire");
        fire->beginChangeGesture(); // FIRE held down while the program changes
        p.setCurrentProgram (i);
        fire->endChangeGesture();

        EXPECT_EQ (p.getCurrentProgram(), i);
        for (const auto& [id, fallback] : defaults)
        {
            const auto listed = factory[i].values.find (id);
            const auto expected = listed != factory[i].values.end() ? listed->second : fallback;
            // The tolerance is relative above 1 and absolute below it: 0.044 for a pitch of 440,
            // 0.0001 for a mix of 0.5.
            EXPECT_NEAR (getPlain (p, id), expected, 1.0e-4f * std::max (1.0f, expected)) << id;
        }

        EXPECT_EQ (getPlain (p, "bypass"), 1.0f);
        EXPECT_EQ (getPlain (p, "latch"), 1.0f);
        EXPECT_EQ (getPlain (p, "fire"), 1.0f);
    }
}

TEST (ProcessorPrograms, OutOfRangeIndicesDoNothing)
{
    SKLDProcessor p;
    p.setCurrentProgram (3);
    // -1 and 12 sit just outside the valid range of 0 to 11. Starting from program 3 rather than 0
    // shows that a bad index isn't turned into 0.
    for (int index : { -1, 12, 1000 })
    {
        p.setCurrentProgram (index);
        EXPECT_EQ (p.getCurrentProgram(), 3);
        EXPECT_TRUE (p.getProgramName (index).isEmpty());
    }
    p.changeProgramName (3, "Renamed");
    EXPECT_EQ (p.getProgramName (3), "Sound System / Hi-Lo Alarm");
}

TEST (ProcessorPrograms, ReselectingTheActiveProgramWritesNothing)
{
    SKLDProcessor p;
    p.setCurrentProgram (6);

    // The counter is attached after the first selection, so it sees only the second. It is
    // destroyed before the processor, hence its removal from each parameter below.
    ChangeCounter counter;
    for (auto* param : p.getParameters())
        param->addListener (&counter);
    p.setCurrentProgram (6);
    for (auto* param : p.getParameters())
        param->removeListener (&counter);

    EXPECT_EQ (counter.changes, 0);
    EXPECT_EQ (counter.gestures, 0);
}

TEST (ProcessorPrograms, UndoAfterAProgramRestoresValuesAndProgramOrPresetName)
{
    SKLDProcessor p;
    p.setCurrentProgram (2);
    const auto before = p.undo.capture();

    p.setCurrentProgram (6);
    EXPECT_EQ (p.undo.suppress, 0);
    p.undo.undo();
    EXPECT_EQ (p.undo.capture(), before);
    EXPECT_EQ (p.getCurrentProgram(), 2);

    p.userPresetName = "Late Night";
    const auto named = p.undo.capture();
    // Selecting a factory program drops the user preset name, and the undo step that restores the
    // values has to bring the name back too.
    p.setCurrentProgram (1);
    EXPECT_TRUE (p.userPresetName.isEmpty());
    p.undo.undo();
    EXPECT_EQ (p.undo.capture(), named);
    EXPECT_EQ (p.userPresetName, "Late Night");
}

TEST (ProcessorPrograms, ResetToDefaultsAppliesInitAsOneUndoStep)
{
    SKLDProcessor p;
    p.setCurrentProgram (10);
    p.userPresetName = "Mine";
    setPlain (p, "output", -6.0f);
    // Taken after the changes to program, name and output, so a single undo has to bring back all
    // three together.
    const auto before = p.undo.capture();

    p.resetToDefaults();
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_TRUE (p.userPresetName.isEmpty());
    for (const auto& [id, value] : defaults)
        EXPECT_NEAR (getPlain (p, id), value, 1.0e-4f * std::max (1.0f, value)) << id;

    p.undo.undo();
    EXPECT_EQ (p.undo.capture(), before);
}

TEST (ProcessorPrograms, ProgramFromAnotherThreadSetsParametersAndPostsTheRest)
{
    SKLDProcessor p;
    p.userPresetName = "Mine";
    // Joining at once means the call has finished while the message queue has not yet run on this
    // thread. The checks up to the pump therefore see the state between the two halves.
    std::thread host ([&p] { p.setCurrentProgram (6); });
    host.join();

    EXPECT_EQ (p.getCurrentProgram(), 6);
    EXPECT_EQ (getPlain (p, "sync"), 0.0f);
    EXPECT_FLOAT_EQ (getPlain (p, "rate"), 40.0f);
    EXPECT_TRUE (p.undo.stacks.undo.empty()); // no checkpoint off the message thread
    EXPECT_EQ (p.userPresetName, "Mine");      // changed on the message thread only

    skld::test::pumpMessages (50);
    EXPECT_TRUE (p.userPresetName.isEmpty());
}

TEST (ProcessorPrograms, PostedProgramWorkIsDroppedOnceAPresetCameFirst)
{
    // A user preset on the same program lands before the posted work runs: its name stays.
    SKLDProcessor p;
    std::thread host ([&p] { p.setCurrentProgram (3); });
    host.join();

    // The preset names program 3, the same as the posted work, so comparing program numbers alone
    // would not show that the work is out of date.
    juce::XmlElement preset ("Skelder");
    preset.setAttribute ("program", 3);
    preset.createNewChildElement ("PARAM")->setAttribute ("id", "echo");
    preset.getChildElement (0)->setAttribute ("value", 0.2);
    ASSERT_TRUE (p.loadUserPresetState (preset, "Mine"));

    skld::test::pumpMessages (50);
    EXPECT_EQ (p.getCurrentProgram(), 3);
    EXPECT_EQ (p.userPresetName, "Mine");
}

TEST (ProcessorPrograms, PostedProgramWorkIsDroppedWhenTheProcessorIsGone)
{
    {
        SKLDProcessor p;
        std::thread host ([&p] { p.setCurrentProgram (3); });
        host.join();
    }
    skld::test::pumpMessages (50); // the weak reference is empty: nothing runs
    SUCCEED();
}

TEST (FactoryPresets, CategoriesMenuOrderAndDivisionLabels)
{
    const auto& all = SKLDPresets::all();
    ASSERT_EQ (all.size(), 12u);
    EXPECT_EQ (SKLDPresets::categoryOf (all[1]), "Sound System");
    EXPECT_EQ (SKLDPresets::categoryOf (all[0]), "");
    // Categories keep the order of their first program and later members join them: 10, Slow Rise,
    // belongs to Build-Up and so follows 5, Runaway, instead of 9.
    EXPECT_EQ (SKLDPresets::menuOrder(), (std::vector<int> { 0, 1, 2, 3, 4, 5, 10, 6, 7, 8, 9, 11 }));

    EXPECT_EQ (skld::voicing::divisionIndex ("1/16T"), 14);
    EXPECT_EQ (skld::voicing::divisionIndex ("4 Bars"), 0);
    // Labels match by exact letter case, so the small b misses. An unknown, empty or null label
    // gives index 2, which is also the default of the speed parameter.
    EXPECT_EQ (skld::voicing::divisionIndex ("4 bars"), 2);
    EXPECT_EQ (skld::voicing::divisionIndex (""), 2);
    EXPECT_EQ (skld::voicing::divisionIndex (nullptr), 2);
}
