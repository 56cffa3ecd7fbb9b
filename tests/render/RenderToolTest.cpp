/*
 * Each test starts the renderer as a child process through render() and judges it from outside, by
 * its exit code, its printed text and the files it leaves in the test's own folder. Inputs are
 * made on the spot by writeWav and writeMidi, and finished audio is read back through open. ASSERT
 * checks guard what later lines depend on, such as a non-null reader, while EXPECT checks let a
 * test go on and report more. The tests cover the built-in demo, rendering from an input file,
 * refused command lines and the editor picture.
 */
#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_graphics/juce_graphics.h>
#include "RenderTool.h"

// Runs the built offline host on good and bad command lines.

namespace
{
    using skld::test::render;

    // Gives null when the file is missing or in no basic format, so callers check the result
    // before using it. The reader owns its stream and stays usable after the local format manager
    // is gone.
    std::unique_ptr<juce::AudioFormatReader> open (const juce::File& f)
    {
        juce::AudioFormatManager m;
        m.registerBasicFormats();
        return std::unique_ptr<juce::AudioFormatReader> (m.createReaderFor (f));
    }

    // Writes the same 16-bit sine to every channel, with a peak of 0.3. The phase step is fixed
    // per sample, so the pitch follows the rate: 0.03 * 48000 / (2 * pi) is about 229 Hz. It
    // returns void because the ASSERT macros need that.
    void writeWav (const juce::File& f, int channels, double rate, int samples)
    {
        juce::AudioBuffer<float> audio (channels, samples);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < samples; ++i)
                audio.setSample (ch, i, 0.3f * std::sin (0.03f * (float) i));
        juce::WavAudioFormat wav;
        // FileOutputStream adds to the end of a file that already exists, so f must be a name not
        // yet used in the folder.
        std::unique_ptr<juce::AudioFormatWriter> w (wav.createWriterFor (new juce::FileOutputStream (f), rate, (unsigned) channels, 16, {}, 0));
        ASSERT_NE (w, nullptr);
        // The WAV file is complete once w is destroyed on return, so a caller can hand it to the
        // renderer straight away.
        w->writeFromAudioSampleBuffer (audio, 0, samples);
    }

    // One quarter note of middle C with a controller change halfway through: at 480 ticks per
    // quarter the events fall at beats 0, 0.5 and 1. No tempo event is written.
    void writeMidi (const juce::File& f)
    {
        juce::MidiMessageSequence track;
        track.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 110), 0);
        track.addEvent (juce::MidiMessage::controllerEvent (1, 1, 64), 240);
        track.addEvent (juce::MidiMessage::noteOff (1, 60), 480);
        track.updateMatchedPairs();
        juce::MidiFile midi;
        midi.setTicksPerQuarterNote (480);
        midi.addTrack (track);
        juce::FileOutputStream out (f);
        ASSERT_TRUE (out.openedOk());
        midi.writeTo (out);
    }

    using RenderTool = skld::test::RenderFolder;
}

// With no input path the tool renders its demo: 12 s at 48 kHz is 576000 frames. The captured
// output includes stderr, so a stray warning fails the test too.
TEST_F (RenderTool, DefaultDemoRendersTwelveSecondsOfStereo)
{
    const auto r = render ({ "-o", path ("demo.wav") });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    auto reader = open (dir.getChildFile ("demo.wav"));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->sampleRate, 48000.0);
    EXPECT_EQ (reader->lengthInSamples, 12 * 48000);
    // readMaxLevels fills one range per channel. Only the left one is checked, and its highest
    // sample must pass 0.1, so a silent file of the right length still fails.
    juce::Range<float> levels[2];
    reader->readMaxLevels (0, reader->lengthInSamples, levels, 2);
    EXPECT_GT (levels[0].getEnd(), 0.1f);
    EXPECT_TRUE (r.output.isEmpty()) << r.output; // no progress line when not on a terminal
    // The hidden .part file next to the output must be gone once the render has succeeded.
    EXPECT_FALSE (dir.getChildFile ("demo.wav").getSiblingFile (".demo.wav.part").exists());
}

TEST_F (RenderTool, DemoSirenSoundsFromTheStartOfFire)
{
    // The same demo with MIX 0 has no siren: the two differ only once FIRE is held
    // (2 s at 120 BPM) and are identical before.
    ASSERT_EQ (render ({ "-o", path ("on.wav") }).exitCode, 0);
    // Only the mix differs between the two command lines, so any difference in the audio comes
    // from the siren.
    ASSERT_EQ (render ({ "-o", path ("off.wav"), "--set", "mix=0" }).exitCode, 0);
    auto on = open (dir.getChildFile ("on.wav"));
    auto off = open (dir.getChildFile ("off.wav"));
    ASSERT_TRUE (on != nullptr && off != nullptr);
    const auto n = (int) on->lengthInSamples;
    juce::AudioBuffer<float> a (2, n), b (2, n);
    on->read (&a, 0, n, 0, true, true);
    off->read (&b, 0, n, 0, true, true);
    // 2 s at 48 kHz is frame 96000, so frame 95999 is the last one counted as before and 96000 the
    // first counted as during.
    const auto fireStart = 2 * 48000;
    double before = 0.0, during = 0.0;
    for (int i = 0; i < n; ++i)
    {
        // The conditional below yields one of the two variables to assign to, so each side of
        // fireStart keeps its own peak difference. Only the left channel is compared.
        const auto d = std::abs (a.getSample (0, i) - b.getSample (0, i));
        (i < fireStart ? before : during) = std::max (i < fireStart ? before : during, (double) d);
    }
    // Exact zero is intended: two separate runs must give identical samples until FIRE, so the
    // render has to be repeatable.
    EXPECT_EQ (before, 0.0);
    EXPECT_GT (during, 0.05);
}

// Uses many options together in one render, then feeds the state saved by that render into a
// second one. The order matters, because the second command needs state.bin from the first.
TEST_F (RenderTool, InputFileRatesBlocksSecondsMidiAndState)
{
    writeWav (dir.getChildFile ("in.wav"), 1, 44100.0, 44100);
    writeMidi (dir.getChildFile ("notes.mid"));

    // The output takes its channel count and rate from the mono 44.1 kHz input, but --seconds sets
    // the length: 2.5 * 44100 is 110250 frames, though the input lasts only 1 s. That is no
    // multiple of the 100-sample block, so 50 frames remain at the end.
    auto r = render ({ path ("in.wav"), "-o", path ("out.wav"), "--program", "3", "--set", "echo=0.2", "--set", "speed=1/4",
                       "--set", "input=-6", "--fire", "0.1:0.5", "--midi", path ("notes.mid"), "--bpm", "140",
                       "--block", "100", "--seconds", "2.5", "--state-out", path ("state.bin") });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    auto reader = open (dir.getChildFile ("out.wav"));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 1u);
    EXPECT_EQ (reader->sampleRate, 44100.0);
    EXPECT_EQ (reader->lengthInSamples, (juce::int64) (2.5 * 44100));
    ASSERT_TRUE (dir.getChildFile ("state.bin").existsAsFile());

    // Without --seconds the length follows the input, so 44100 frames at 44.1 kHz become about
    // 48000 at 48 kHz. The check allows two frames either way for rounding in the resampling.
    r = render ({ path ("in.wav"), "-o", path ("resampled.wav"), "--rate", "48000", "--stopped", "--state-in", path ("state.bin") });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    reader = open (dir.getChildFile ("resampled.wav"));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->sampleRate, 48000.0);
    EXPECT_NEAR ((double) reader->lengthInSamples, 48000.0, 2.0);

    EXPECT_EQ (render ({ "--help" }).exitCode, 0);
}

// Runs a table of command lines that must be refused. Rows without an input path would render the
// demo if accepted, so the option under test is what makes them fail.
TEST_F (RenderTool, BadInputGivesOneMessageAndWritesNothing)
{
    writeWav (dir.getChildFile ("in.wav"), 1, 48000.0, 4800);
    writeWav (dir.getChildFile ("surround.wav"), 6, 48000.0, 4800);
    dir.getChildFile ("junk.wav").replaceWithText ("not audio");
    dir.getChildFile ("junk.mid").replaceWithText ("not midi");
    dir.getChildFile ("junk.state").replaceWithText ("not a state");

    // says is a part of the expected message, not the whole text.
    struct Row { juce::StringArray args; const char* says; };
    const auto out = path ("out.wav");
    const Row rows[] = {
        { { path ("missing.wav"), "-o", out }, "not found" },
        { { path ("junk.wav"), "-o", out }, "not a supported audio file" },
        { { path ("surround.wav"), "-o", out }, "only mono and stereo" },
        { { path ("in.wav") }, "no output file" },
        { { "-o", out, "--set", "nosuch=1" }, "unknown parameter id 'nosuch'" },
        { { "-o", out, "--set", "pitch=5000" }, "out of range" },
        { { "-o", out, "--set", "mix=-0.1" }, "out of range" },
        { { "-o", out, "--set", "shape=1.5" }, "out of range" },
        { { "-o", out, "--set", "sync=2" }, "out of range" },
        { { "-o", out, "--set", "echo=nan" }, "expected a number" },
        { { "-o", out, "--set", "echo" }, "ID=VALUE" },
        { { "-o", out, "--fire", "3-4" }, "malformed time range" },
        { { "-o", out, "--fire", "4:3" }, "malformed time range" },
        { { "-o", out, "--fire", "a:3" }, "malformed time range" },
        { { "-o", out, "--fire", "-1:3" }, "malformed time range" },
        { { "-o", out, "--midi", path ("junk.mid") }, "cannot read MIDI file" },
        { { "-o", out, "--midi", path ("none.mid") }, "cannot read MIDI file" },
        { { "-o", out, "--state-in", path ("junk.state") }, "not a saved Skelder state" },
        { { "-o", out, "--program", "12" }, "--program" },
        { { "-o", out, "--program", "1.5" }, "--program" },
        { { "-o", out, "--bpm", "1000" }, "--bpm" },
        { { "-o", out, "--block", "0" }, "--block" },
        { { "-o", out, "--rate", "100" }, "--rate" },
        { { "-o", out, "--seconds", "0" }, "--seconds" },
        { { "-o", out, "--seconds" }, "missing value" },
        { { "-o", out, "--frobnicate" }, "unknown option" },
        { { "-o", path ("nofolder/out.wav") }, "folder does not exist" },
        { { "-o", out, "--state-out", path ("nofolder/s.bin") }, "folder does not exist" },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.args.joinIntoString (" "));
        // Written anew for each row, so that one row that damages the file can't make the next
        // ones fail. The text shows whether a refused command touched an output that was already
        // there.
        dir.getChildFile ("out.wav").replaceWithText ("keep me");
        const auto r = render (row.args);
        EXPECT_NE (r.exitCode, 0);
        EXPECT_TRUE (r.output.contains (row.says)) << r.output;
        EXPECT_TRUE (r.output.startsWith ("skelder-render: ")) << r.output;
        // Empty output would give no lines at all, so this asks for exactly one line, not at most
        // one.
        EXPECT_EQ (juce::StringArray::fromLines (r.output.trimEnd()).size(), 1) << r.output;
        EXPECT_EQ (dir.getChildFile ("out.wav").loadFileAsString(), "keep me");
        // The pattern matches names that begin with a dot, which is how the temporary
        // .out.wav.part is named.
        EXPECT_EQ (dir.findChildFiles (juce::File::findFiles, false, ".*").size(), 0); // no temporary left
    }
}

// The height follows from the width at a ratio of 1.6: 720 gives 450, 960 gives 600 and 1920 gives
// 1200. The passes share e.wav, so the later ones also replace an existing output.
TEST_F (RenderTool, EditorPngAtTheGivenWidths)
{
    for (int width : { 720, 960, 1920 })
    {
        const auto png = dir.getChildFile ("editor-" + juce::String (width) + ".png");
        auto args = juce::StringArray { "-o", path ("e.wav"), "--seconds", "1", "--editor-png", png.getFullPathName() };
        // 960 is left out of the command line on purpose, which tests it as the default width.
        if (width != 960)
            args.addArray ({ "--editor-width", juce::String (width) });
        const auto r = render (args);
        ASSERT_EQ (r.exitCode, 0) << r.output;
        const auto image = juce::ImageFileFormat::loadFrom (png);
        ASSERT_TRUE (image.isValid()) << width;
        EXPECT_EQ (image.getWidth(), width);
        EXPECT_EQ (image.getHeight(), juce::roundToInt (width / 1.6f));
    }

    // A refused width must name its option and leave no picture behind.
    const auto bad = render ({ "-o", path ("e.wav"), "--seconds", "1", "--editor-png", path ("x.png"), "--editor-width", "100" });
    EXPECT_NE (bad.exitCode, 0);
    EXPECT_TRUE (bad.output.contains ("--editor-width")) << bad.output;
    EXPECT_FALSE (dir.getChildFile ("x.png").exists());
}
