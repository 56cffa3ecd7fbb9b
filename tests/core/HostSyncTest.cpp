#include <gtest/gtest.h>

#include "core/PluginProcessor.h"
#include "UserEdit.h"

#include <map>

// After every change the host did not make parameter by parameter, the processor tells the
// host every parameter's current value once more, from the message loop: the changes a
// host cannot trigger itself (compare, preset files, undo and redo, Reset to default).
// The built plug-ins are checked from the host's side in HostedValuesTest.

namespace
{
    using skld::test::edit;

    // What a format wrapper hears from the processor.
    struct Wrapper : juce::AudioProcessorListener
    {
        std::map<int, float> told; // parameter index -> last value told
        int programChanges = 0, gestures = 0;

        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override { told[index] = value; }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& d) override { programChanges += d.programChanged ? 1 : 0; }
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++gestures; }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { --gestures; }
    };

    struct HostSync : testing::Test
    {
        SKLDProcessor p;
        Wrapper wrapper;

        void SetUp() override { p.addListener (&wrapper); }
        void TearDown() override { p.removeListener (&wrapper); }

        // Runs `change`, lets the message loop run, and expects every parameter to have been
        // told at its current value, in balanced gestures, with the program.
        template <typename Change>
        void expectHostToldEverything (Change&& change)
        {
            skld::test::pumpMessages (20);
            wrapper.told.clear();
            wrapper.programChanges = 0;
            change();
            skld::test::pumpMessages (20);

            const auto& params = p.getParameters();
            EXPECT_EQ ((int) wrapper.told.size(), params.size());
            for (auto* param : params)
            {
                const auto it = wrapper.told.find (param->getParameterIndex());
                ASSERT_NE (it, wrapper.told.end()) << param->getName (100);
                EXPECT_EQ (it->second, param->getValue()) << param->getName (100);
            }
            EXPECT_EQ (wrapper.programChanges, 1);
            EXPECT_EQ (wrapper.gestures, 0);
        }
    };
}

TEST_F (HostSync, EveryBulkChangeEndsWithEveryValueToldOnce)
{
    edit (p, "pitch", 300.0f);
    expectHostToldEverything ([&] { p.setCurrentProgram (6); });
    expectHostToldEverything ([&] { p.selectCompareSlot (SKLDProcessor::Slot::B); });
    edit (p, "mix", 0.9f);
    expectHostToldEverything ([&] { p.copyAToB(); });
    expectHostToldEverything ([&] { p.undo.undo(); });
    expectHostToldEverything ([&] { p.undo.redo(); });

    const auto preset = p.userPresetXml();
    ASSERT_NE (preset, nullptr);
    p.setCurrentProgram (2);
    expectHostToldEverything ([&] { EXPECT_TRUE (p.loadUserPresetState (*preset, "Dub")); });

    const auto state = skld::test::saveState (p);
    expectHostToldEverything ([&] { p.resetToDefaults(); });
    expectHostToldEverything ([&] { p.setStateInformation (state.getData(), (int) state.getSize()); });
}

TEST_F (HostSync, TheAnnouncementIsNoUndoStepAndSeveralChangesMakeOne)
{
    edit (p, "echo", 0.8f);
    const auto steps = p.undo.stacks.undo.size();

    skld::test::pumpMessages (20);
    wrapper.programChanges = 0;
    p.setCurrentProgram (1);
    p.setCurrentProgram (4);
    p.setCurrentProgram (7);
    skld::test::pumpMessages (20);

    EXPECT_EQ (wrapper.programChanges, 1);
    EXPECT_EQ (p.undo.stacks.undo.size(), steps + 3); // the three programs, nothing more
    p.undo.undo();
    EXPECT_EQ (p.getCurrentProgram(), 4);
}
