/*
 * Holds the plug-in to its registered names, codes, MIDI input, bypass and stem formats. The first
 * test ties skld::info to literal values, so the later ones can compare against skld::info alone.
 * Stem formats are compared as sets of input and output channel counts: registeredFormats builds
 * the expected set, and acceptedFormats finds the actual one by offering a processor the pairs of
 * candidateSets.
 */
#include <gtest/gtest.h>
#include <set>
#include <juce_audio_processors/juce_audio_processors.h>
#include "PluginInfo.h"
#include "support/BuiltPlugin.h"
#include "core/PluginProcessor.h"

// The registration facts (one place: CMakeLists.txt -> PluginInfo.h) as the built
// plug-in reports them: through the format wrapper's defines, through the processor, and
// through the VST3 bundle loaded by JUCE's own plug-in hosting.

namespace
{
    using Set = juce::AudioChannelSet;

    // Every layout a host may offer: the stem formats of the common hosts.
    std::vector<Set> candidateSets()
    {
        // 15 sets give 225 layouts. Some share a channel count, such as LCR and three discrete
        // channels, and fall together once only counts are compared.
        return { Set::disabled(), Set::mono(), Set::stereo(), Set::createLCR(), Set::createLCRS(),
                 Set::quadraphonic(), Set::create5point0(), Set::create5point1(), Set::create6point0(),
                 Set::create6point1(), Set::create7point0(), Set::create7point1(), Set::create7point1point2(),
                 Set::ambisonic (1), Set::discreteChannels (3) };
    }

    std::set<std::pair<int, int>> registeredFormats()
    {
        // A set, so neither the order of the table nor a repeated entry matters.
        std::set<std::pair<int, int>> formats;
        for (const auto& f : skld::info::stemFormats)
            formats.insert ({ f.inputChannels, f.outputChannels });
        return formats;
    }

    // Collects what the processor accepts instead of testing the registered formats one by one, so
    // an extra format, such as mono in and stereo out, breaks the comparison just as a missing one
    // does. A disabled bus counts as 0 channels.
    std::set<std::pair<int, int>> acceptedFormats (juce::AudioProcessor& processor, bool withDisabledBuses = true)
    {
        std::set<std::pair<int, int>> accepted;
        for (const auto& in : candidateSets())
            for (const auto& out : candidateSets())
            {
                if (! withDisabledBuses && (in.isDisabled() || out.isDisabled()))
                    continue;
                juce::AudioProcessor::BusesLayout layout;
                layout.inputBuses.add (in);
                layout.outputBuses.add (out);
                // Only asks; the processor's current layout stays as it is.
                if (processor.checkBusesLayoutSupported (layout))
                    accepted.insert ({ in.size(), out.size() });
            }
        return accepted;
    }

    // Turns a packed code back into its four characters, highest byte first: shift 24 yields the
    // "K" of "Kelv", shift 0 the "v".
    juce::String fourCC (int code)
    {
        juce::String s;
        for (int shift = 24; shift >= 0; shift -= 8)
            s += (juce::juce_wchar) ((code >> shift) & 0xff);
        return s;
    }
}

TEST (PluginRegistration, WrapperDefinesCarryTheRegisteredFacts)
{
    EXPECT_STREQ (skld::info::productName, "Skelder Dub Siren Effect");
    EXPECT_STREQ (skld::info::companyName, "Kelvara");
    EXPECT_EQ (juce::String (JucePlugin_Name), skld::info::productName);
    EXPECT_EQ (juce::String (JucePlugin_Manufacturer), skld::info::companyName);
    EXPECT_EQ (fourCC (JucePlugin_ManufacturerCode), "Kelv");
    EXPECT_EQ (fourCC (JucePlugin_PluginCode), "Skdf");
    EXPECT_EQ (fourCC (JucePlugin_ManufacturerCode), skld::info::manufacturerCode);
    EXPECT_EQ (fourCC (JucePlugin_PluginCode), skld::info::pluginCode);
    // The define is a bare identifier, so it has to be turned into a string to be compared.
    EXPECT_EQ (juce::String (JUCE_STRINGIFY (JucePlugin_AAXCategory)), skld::info::aaxCategory);
    EXPECT_STREQ (skld::info::aaxCategory, "AAX_ePlugInCategory_Effect");
    EXPECT_EQ (JucePlugin_IsSynth != 0, skld::info::isSynth);
    EXPECT_FALSE (skld::info::isSynth);
    EXPECT_EQ (JucePlugin_WantsMidiInput != 0, skld::info::acceptsMidi);
    EXPECT_TRUE (skld::info::acceptsMidi);
    // The define says that bypass is disabled, hence the comparison with 0.
    EXPECT_EQ (JucePlugin_AAXDisableBypass == 0, skld::info::supportsBypass);
    EXPECT_TRUE (skld::info::supportsBypass);
    EXPECT_EQ (JucePlugin_VSTNumMidiInputs, skld::info::midiInputChannels);
    EXPECT_EQ (skld::info::midiInputChannels, 16);
    EXPECT_EQ (registeredFormats(), (std::set<std::pair<int, int>> { { 1, 1 }, { 2, 2 } }));
}

TEST (PluginRegistration, ProcessorAcceptsExactlyTheRegisteredStemFormats)
{
    SKLDProcessor processor;
    // Disabled buses are offered here too, and the processor has to refuse them, as no registered
    // format has 0 channels.
    EXPECT_EQ (acceptedFormats (processor), registeredFormats());
    EXPECT_EQ (processor.acceptsMidi(), skld::info::acceptsMidi);
    EXPECT_EQ (processor.getBypassParameter() != nullptr, skld::info::supportsBypass);
}

TEST (PluginRegistration, BuiltVst3BundleReportsTheFacts)
{
    const auto bundle = skld::test::builtVst3Bundle();
    if (! bundle.exists())
        GTEST_SKIP() << "no VST3 bundle in this build (plug-in formats not built)";

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundle.getFullPathName());
    // Fatal, because the next line takes the first entry.
    ASSERT_EQ (types.size(), 1);
    const auto& d = *types[0];
    EXPECT_EQ (d.name, skld::info::productName);
    EXPECT_EQ (d.manufacturerName, skld::info::companyName);
    EXPECT_FALSE (d.isInstrument);
    // The reported category may hold more than the registered text, so only containment is
    // checked.
    EXPECT_TRUE (d.category.contains (skld::info::vst3Categories)) << d.category;
    EXPECT_EQ (d.version, skld::info::version);

    juce::String error;
    auto instance = format.createInstanceFromDescription (d, 48000.0, 512, error);
    ASSERT_NE (instance, nullptr) << error;
    EXPECT_EQ (instance->getName(), skld::info::productName);
    EXPECT_TRUE (instance->acceptsMidi());
    EXPECT_FALSE (instance->producesMidi());
    auto* bypass = instance->getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    EXPECT_EQ (bypass->getName (100), "Bypass");
    // A VST3 host switches buses off by deactivating them, which a plug-in cannot refuse,
    // so only layouts with both buses active are a question for the plug-in here.
    EXPECT_EQ (acceptedFormats (*instance, false), registeredFormats());

    // It runs: a stereo block of silence comes back finite.
    instance->setPlayConfigDetails (2, 2, 48000.0, 512);
    instance->prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> audio (2, 512);
    audio.clear();
    juce::MidiBuffer midi;
    // A note on channel 16, the last of the registered MIDI channels, goes through the wrapper
    // along with the audio.
    midi.addEvent (juce::MidiMessage::noteOn (16, 60, (juce::uint8) 100), 0);
    instance->processBlock (audio, midi);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 512; ++i)
            ASSERT_TRUE (std::isfinite (audio.getSample (ch, i)));
    instance->releaseResources();
}
