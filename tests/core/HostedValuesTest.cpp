#include <gtest/gtest.h>

#include "PluginInfo.h"
#include "core/PluginProcessor.h"
#include "core/Parameters.h"
#include "core/Presets.h"
#include "support/BuiltPlugin.h"
#include "support/TestHost.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <atomic>
#include <chrono>
#include <map>
#include <thread>

// The parameter values a host sees of the built VST3 and LV2 plug-ins after changes it did
// not make parameter by parameter: programs it selects and states it loads. The host's
// cached values must end up equal to the plug-in's.

namespace
{
    using Values = std::map<juce::String, float>; // parameter name -> plain value

    enum class Format { vst3, lv2 };

    // The plug-in's own parameters, which give each one's range.
    const juce::RangedAudioParameter& ours (const SKLDProcessor& p, const juce::String& name)
    {
        for (auto* param : p.getParameters())
            if (param->getName (100) == name)
                return dynamic_cast<const juce::RangedAudioParameter&> (*param);
        throw std::runtime_error ("no parameter " + name.toStdString());
    }

    // What the plug-in holds after the same steps, from the processor itself.
    Values plainValuesOf (const SKLDProcessor& p)
    {
        Values v;
        for (auto* param : p.getParameters())
            if (auto* r = dynamic_cast<juce::RangedAudioParameter*> (param))
                v[param->getName (100)] = r->convertFrom0to1 (r->getValue());
        return v;
    }

    void setPlain (SKLDProcessor& p, const juce::String& name, float plain)
    {
        auto& r = const_cast<juce::RangedAudioParameter&> (ours (p, name));
        r.setValueNotifyingHost (r.convertTo0to1 (plain));
    }

    struct HostedValues : testing::TestWithParam<Format>
    {
        std::unique_ptr<juce::AudioPluginFormat> format;
        juce::OwnedArray<juce::PluginDescription> types;
        SKLDProcessor ranges; // the ranges of the parameters

        void SetUp() override
        {
            if (GetParam() == Format::vst3)
            {
                const auto bundle = skld::test::builtVst3Bundle();
                if (! bundle.exists())
                    GTEST_SKIP() << "no VST3 bundle in this build (plug-in formats not built)";
                format = std::make_unique<juce::VST3PluginFormat>();
                format->findAllTypesForFile (types, bundle.getFullPathName());
            }
            else
            {
                const auto bundle = skld::test::builtLv2Bundle();
                if (! bundle.exists())
                    GTEST_SKIP() << "no LV2 bundle in this build (plug-in formats not built)";
                format = std::make_unique<juce::LV2PluginFormat>();
                format->searchPathsForPlugins (juce::FileSearchPath (bundle.getParentDirectory().getFullPathName()), false, false);
                format->findAllTypesForFile (types, skld::info::lv2Uri);
            }
            ASSERT_EQ (types.size(), 1);
        }

        std::unique_ptr<juce::AudioPluginInstance> load()
        {
            juce::String error;
            auto instance = format->createInstanceFromDescription (*types[0], 48000.0, 512, error);
            EXPECT_NE (instance, nullptr) << error;
            if (instance != nullptr)
            {
                instance->setPlayConfigDetails (2, 2, 48000.0, 512);
                instance->prepareToPlay (48000.0, 512);
            }
            return instance;
        }

        // A host keeps processing between its own calls: a few blocks and the message loop.
        static void settle (juce::AudioPluginInstance& instance)
        {
            juce::AudioBuffer<float> audio (2, 512);
            juce::MidiBuffer midi;
            for (int i = 0; i < 3; ++i)
            {
                audio.clear();
                instance.processBlock (audio, midi);
                skld::test::pumpMessages (30);
            }
        }

        bool knows (const juce::String& name) const
        {
            for (auto* param : ranges.getParameters())
                if (param->getName (100) == name)
                    return true;
            return false;
        }

        // The host's number for one of the plug-in's programs: an LV2 host lists the
        // bundle's presets in an order of its own, so programs are found by name.
        static int hostProgram (juce::AudioPluginInstance& instance, int program)
        {
            for (int i = 0; i < instance.getNumPrograms(); ++i)
                if (instance.getProgramName (i) == SKLDPresets::all()[(size_t) program].name)
                    return i;
            return -1;
        }

        // A VST3 host holds the plug-in's own normalised values; an LV2 host normalises
        // the plain value linearly over the range the bundle declares.
        float toPlain (const juce::String& name, float hostValue) const
        {
            const auto& r = ours (ranges, name);
            if (GetParam() == Format::vst3)
                return r.convertFrom0to1 (hostValue);
            const auto& range = r.getNormalisableRange();
            return range.start + hostValue * (range.end - range.start);
        }

        float fromPlain (const juce::String& name, float plain) const
        {
            const auto& r = ours (ranges, name);
            if (GetParam() == Format::vst3)
                return r.convertTo0to1 (plain);
            const auto& range = r.getNormalisableRange();
            return (plain - range.start) / (range.end - range.start);
        }

        Values hostValues (juce::AudioPluginInstance& instance) const
        {
            Values v;
            for (auto* param : instance.getParameters())
                if (const auto name = param->getName (100); knows (name) && v.count (name) == 0)
                    v[name] = toPlain (name, param->getValue());
            return v;
        }

        void set (juce::AudioPluginInstance& instance, const juce::String& name, float plain) const
        {
            for (auto* param : instance.getParameters())
                if (param->getName (100) == name)
                {
                    param->beginChangeGesture();
                    param->setValueNotifyingHost (fromPlain (name, plain));
                    param->endChangeGesture();
                    return;
                }
            ADD_FAILURE() << "no parameter " << name;
        }

        // Every parameter of the plug-in as the host sees it equals `expected`.
        void expectHostSees (juce::AudioPluginInstance& instance, const Values& expected) const
        {
            const auto seen = hostValues (instance);
            for (const auto& [name, value] : expected)
            {
                const auto it = seen.find (name);
                ASSERT_NE (it, seen.end()) << name;
                const auto& range = ours (ranges, name).getNormalisableRange();
                EXPECT_NEAR (it->second, value, 1.0e-4 * (range.end - range.start)) << name;
            }
        }
    };
}

TEST_P (HostedValues, EveryProgramTheHostSelectsShowsItsValues)
{
    auto instance = load();
    ASSERT_NE (instance, nullptr);
    ASSERT_EQ (instance->getNumPrograms(), 12);

    // The same steps on a processor of our own give the values the host must show.
    SKLDProcessor reference;

    // Values of the host's own first, so stale ones would show.
    for (const auto& [name, plain] : { std::pair<const char*, float> { "Pitch", 300.0f }, { "Mix", 0.9f }, { "Latch", 1.0f } })
    {
        set (*instance, name, plain);
        setPlain (reference, name, plain);
    }
    settle (*instance);
    expectHostSees (*instance, plainValuesOf (reference));

    for (const auto program : { 1, 6, 10, 2, 11, 0, 4 })
    {
        SCOPED_TRACE ("program " + std::to_string (program));
        const auto selected = hostProgram (*instance, program);
        ASSERT_GE (selected, 0);
        instance->setCurrentProgram (selected);
        settle (*instance);
        reference.setCurrentProgram (program);

        EXPECT_EQ (instance->getCurrentProgram(), selected);
        expectHostSees (*instance, plainValuesOf (reference));
    }
}

TEST_P (HostedValues, AStateLoadedIntoADifferentInstanceShowsTheStoredValues)
{
    auto source = load();
    auto target = load();
    ASSERT_NE (source, nullptr);
    ASSERT_NE (target, nullptr);

    source->setCurrentProgram (hostProgram (*source, 6));
    settle (*source);
    set (*source, "Echo", 0.15f);
    set (*source, "Output", -6.0f);
    settle (*source);
    SKLDProcessor reference;
    reference.setCurrentProgram (6);
    setPlain (reference, "Echo", 0.15f);
    setPlain (reference, "Output", -6.0f);
    const auto wanted = plainValuesOf (reference);
    expectHostSees (*source, wanted);

    set (*target, "Pitch", 1500.0f);
    set (*target, "Echo", 0.9f);
    set (*target, "Sync", 1.0f);
    settle (*target);

    juce::MemoryBlock state;
    source->getStateInformation (state);
    target->setStateInformation (state.getData(), (int) state.getSize());
    settle (*target);

    expectHostSees (*target, wanted);
}

INSTANTIATE_TEST_SUITE_P (Formats, HostedValues, testing::Values (Format::vst3, Format::lv2),
                          [] (const auto& info) { return info.param == Format::vst3 ? "VST3" : "LV2"; });

namespace
{
    // The plain values of the plug-in's own state inside a VST3 host's saved state, by
    // parameter id.
    std::map<juce::String, float> savedPlainValues (const juce::MemoryBlock& hostState)
    {
        std::map<juce::String, float> values;
        const auto outer = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
        if (outer == nullptr || outer->getChildByName ("IComponent") == nullptr)
            return values;
        juce::MemoryBlock component;
        component.fromBase64Encoding (outer->getChildByName ("IComponent")->getAllSubText());
        if (const auto ours = juce::AudioProcessor::getXmlFromBinary (component.getData(), (int) component.getSize()))
            for (auto* param : ours->getChildWithTagNameIterator ("PARAM"))
                values[param->getStringAttribute ("id")] = (float) param->getDoubleAttribute ("value");
        return values;
    }
}

// A VST3 host that changes programs on a thread of its own while two more threads write
// parameters and its message thread saves and loads states: once it has settled, every
// value it shows is the one the plug-in saves. Many rounds, none may disagree.
// The same host with threads of its own, VST3 only: an LV2 host has no program parameter.
struct HostedValuesConcurrency : HostedValues {};

TEST_P (HostedValuesConcurrency, ProgramsWritesAndStatesFromHostThreadsEndAsTheSavedState)
{
    auto instance = load();
    ASSERT_NE (instance, nullptr);

    // The host's parameters that stand for ours (FIRE is always saved off), and its program.
    std::vector<std::pair<juce::AudioProcessorParameter*, const juce::RangedAudioParameter*>> written;
    juce::AudioProcessorParameter* program = nullptr;
    for (auto* hostParam : instance->getParameters())
    {
        const auto name = hostParam->getName (100);
        if (name == "Program")
            program = hostParam;
        for (auto* param : ranges.getParameters())
            if (auto* r = dynamic_cast<const juce::RangedAudioParameter*> (param);
                r != nullptr && r->getName (100) == name && r->getParameterID() != "fire")
                written.emplace_back (hostParam, r);
    }
    ASSERT_NE (program, nullptr);
    ASSERT_EQ (written.size(), (size_t) SKLDParams::numParams - 1);

    for (int round = 0; round < 12; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        std::atomic<bool> go { false };
        std::vector<std::thread> hostThreads;
        hostThreads.emplace_back ([&, round] {
            juce::Random random (round);
            while (! go) std::this_thread::yield();
            for (int i = 0; i < 8; ++i)
            {
                program->setValue ((float) random.nextInt (12) / 11.0f);
                std::this_thread::sleep_for (std::chrono::milliseconds (3));
            }
        });
        for (int writer = 0; writer < 2; ++writer)
            hostThreads.emplace_back ([&, writer, round] {
                juce::Random random (100 + round * 2 + writer);
                while (! go) std::this_thread::yield();
                for (int i = 0; i < 200; ++i)
                {
                    written[(size_t) random.nextInt ((int) written.size())].first->setValue (random.nextFloat());
                    if (i % 20 == 0)
                        std::this_thread::sleep_for (std::chrono::milliseconds (1));
                }
            });

        go = true;
        juce::MemoryBlock kept;
        for (int i = 0; i < 6; ++i)
        {
            juce::MemoryBlock state;
            instance->getStateInformation (state);
            if (i == 2)
                kept = state;
            if (i == 4)
                instance->setStateInformation (kept.getData(), (int) kept.getSize());
            skld::test::pumpMessages (4);
        }
        for (auto& t : hostThreads)
            t.join();
        settle (*instance);

        juce::MemoryBlock state;
        instance->getStateInformation (state);
        const auto saved = savedPlainValues (state);
        ASSERT_EQ (saved.size(), (size_t) SKLDParams::numParams);
        for (const auto& [hostParam, ours] : written)
        {
            const auto& range = ours->getNormalisableRange();
            EXPECT_NEAR (ours->convertFrom0to1 (hostParam->getValue()), saved.at (ours->getParameterID()),
                         1.0e-4 * (range.end - range.start)) << ours->getName (100);
        }
    }
    instance->releaseResources();
}

INSTANTIATE_TEST_SUITE_P (Formats, HostedValuesConcurrency, testing::Values (Format::vst3),
                          [] (const auto&) { return "VST3"; });
