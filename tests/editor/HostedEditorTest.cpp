/*
 * Loads the built VST3 and LV2 bundles through JUCE's hosting classes, then opens and destroys the
 * editor fifty times while AudioThread calls processBlock without pause. The test thread does the
 * editor work and pumps messages between rounds. The last test instead uses a processor compiled
 * into the test and runs blocks on the test's own thread, where RealtimeGuard counts violations.
 */
#include "core/PluginProcessor.h"
#include "editor/TeskEditor.h"
#include "EditorTestSupport.h"
#include "support/BuiltPlugin.h"
#include "support/RealtimeGuard.h"
#include "support/TestHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

// The built plug-ins as a host loads them: the editor opens and closes while blocks run on
// another thread, and the audio path stays free of allocations and locks with it open.

namespace
{
// An empty DISPLAY counts as no display, just like one that is not set.
bool hasDisplay()
{
    const char* d = std::getenv ("DISPLAY");
    return d != nullptr && *d != 0;
}

// Searches all levels below the artefacts folder for a bundle named after the product. Without one
// it returns an empty File, whose exists() is false, and the LV2 test skips.
juce::File builtLv2Bundle()
{
    const auto artefacts = juce::File (SKELDER_BINARY_DIR).getChildFile ("Skelder_artefacts");
    for (const auto& bundle : artefacts.findChildFiles (juce::File::findDirectories, true, "*.lv2"))
        if (bundle.getFileNameWithoutExtension() == skld::info::productName)
            return bundle;
    return {};
}

// Runs blocks with MIDI on a thread of its own, as a host's audio thread does.
struct AudioThread
{
    explicit AudioThread (juce::AudioProcessor& p) : processor (p)
    {
        // Started in the constructor's body, when the flags the loop reads are already built. The
        // lambda holds this, so the object must stay where it is while the thread runs.
        thread = std::thread ([this]
        {
            juce::AudioBuffer<float> buffer (2, 256);
            juce::MidiBuffer midi;
            int n = 0;
            while (! stop.load())
            {
                buffer.clear();
                midi.clear();
                // A note starts at block 0, ends at block 20 and starts again at block 40, while
                // CC 7 steps through 0 to 127, one value per block.
                if (n % 40 == 0)
                    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
                if (n % 40 == 20)
                    midi.addEvent (juce::MidiMessage::noteOff (1, 60), 0);
                midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, n % 128), 10);
                processor.processBlock (buffer, midi);
                ++n;
                // Published so that the test thread can see blocks being finished.
                blocks.store (n);
                std::this_thread::yield();
            }
        });
    }

    ~AudioThread()
    {
        // The flag must be set before the join or the loop would never end. Destroying a
        // std::thread that has not been joined terminates the program.
        stop = true;
        thread.join();
    }

    juce::AudioProcessor& processor;
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::thread thread;
};

void openAndCloseWhileProcessing (juce::AudioPluginFormat& format, const juce::String& identifier)
{
    juce::OwnedArray<juce::PluginDescription> types;
    // The identifier is a file path for VST3 and a plug-in URI for LV2.
    format.findAllTypesForFile (types, identifier);
    ASSERT_EQ (types.size(), 1) << identifier;

    juce::String error;
    auto instance = format.createInstanceFromDescription (*types[0], 48000.0, 256, error);
    ASSERT_NE (instance, nullptr) << error;
    instance->enableAllBuses();
    instance->prepareToPlay (48000.0, 256);
    {
        // The surrounding block ends the audio thread before releaseResources is called, also when
        // an assertion returns early.
        AudioThread audio (*instance);
        for (int i = 0; i < 50; ++i)
        {
            // The caller owns the editor. It has to be gone before the next round, as
            // createEditorIfNeeded hands back an editor that is still open instead of making a new
            // one.
            std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
            ASSERT_NE (editor, nullptr) << "round " << i;
            editor->setVisible (true);
            // Every tenth round pumps for longer, so some editors get time to settle and the
            // others close almost at once.
            skld::test::pumpMessages (i % 10 == 0 ? 40 : 5);
            editor.reset();
        }
        // Read after the last close: a higher count later shows that the audio thread outlived all
        // the editors.
        const int before = audio.blocks.load();
        skld::test::pumpMessages (30);
        EXPECT_GT (audio.blocks.load(), before) << "blocks kept running";
    }
    instance->releaseResources();
}
}

TEST (HostedEditor, Vst3OpensAndClosesFiftyTimesWhileBlocksRun)
{
    if (! hasDisplay())
        GTEST_SKIP() << "hosted editors need a display";
    const auto bundle = skld::test::builtVst3Bundle();
    if (! bundle.exists())
        GTEST_SKIP() << "no VST3 bundle in this build";
    TempConfig config;
    juce::VST3PluginFormat format;
    openAndCloseWhileProcessing (format, bundle.getFullPathName());
}

#if JUCE_PLUGINHOST_LV2
TEST (HostedEditor, Lv2OpensAndClosesFiftyTimesWhileBlocksRun)
{
    if (! hasDisplay())
        GTEST_SKIP() << "hosted editors need a display";
    const auto bundle = builtLv2Bundle();
    if (! bundle.exists())
        GTEST_SKIP() << "no LV2 bundle in this build";
    // Made before the format and the instance, so the plug-in starts with the temporary home, and
    // the link below goes into that home's .lv2 folder.
    TempConfig config;
    // The format finds bundles in ~/.lv2 when it is made; searching again would load the
    // framework's plug-in world twice, which leaks inside it.
    const auto userLv2 = config.folder.getChildFile (".lv2");
    ASSERT_TRUE (userLv2.createDirectory());
    ASSERT_TRUE (bundle.createSymbolicLink (userLv2.getChildFile (bundle.getFileName()), true));
    juce::LV2PluginFormat format;
    openAndCloseWhileProcessing (format, skld::info::lv2Uri);
}
#endif

TEST (HostedEditor, AudioPathStaysRealtimeSafeWithTheEditorOpen)
{
    TempConfig config;
    SKLDProcessor processor;
    processor.prepareToPlay (48000.0, 256);
    auto editor = std::unique_ptr<juce::AudioProcessorEditor> (processor.createEditorIfNeeded());
    ASSERT_NE (dynamic_cast<TeskEditor*> (editor.get()), nullptr);

    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    // Reserved before the guard starts, like the warm-up blocks, so that one-time allocations are
    // not counted.
    midi.ensureSize (64);
    skld::test::setPlain (processor, "fire", 1.0f);
    for (int i = 0; i < 8; ++i)
        processor.processBlock (buffer, midi); // warm-up

    skld::test::RealtimeGuard::Scope guard;
    for (int i = 0; i < 50; ++i)
    {
        buffer.clear();
        processor.processBlock (buffer, midi);
    }
    // Disarmed first, because the check below may allocate while building its message.
    guard.disarm();
    EXPECT_EQ (guard.violations().total(), 0) << (guard.violations().first != nullptr ? guard.violations().first : "");
    // The editor refers to the processor and must be destroyed before it.
    editor.reset();
    processor.releaseResources();
}
