#include <gtest/gtest.h>
#include <juce_audio_basics/juce_audio_basics.h>
#include <sndfile.h>

#include <csignal>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "RenderTool.h"

// Where the offline host may write: only a regular file it may change or a new name, each
// output checked against the inputs and the other outputs before anything is rendered,
// and nothing half-written left behind by a signal at any stage.

namespace
{
    using skld::test::renderWithin;

    struct RenderOutputFiles : skld::test::RenderFolder
    {
        void SetUp() override
        {
            RenderFolder::SetUp();
            dir.getChildFile ("sub").createDirectory();
            ASSERT_EQ (skld::test::render ({ "-o", path ("in.wav"), "--seconds", "0.2" }).exitCode, 0);
            ASSERT_EQ (skld::test::render ({ "-o", path ("x.wav"), "--seconds", "0.1", "--state-out", path ("in.state") }).exitCode, 0);
            dir.getChildFile ("x.wav").deleteFile();
        }

        // Every file below the folder: its type, mode, and its contents or where it links.
        juce::StringPairArray snapshot() const
        {
            juce::StringPairArray files;
            for (const auto& f : dir.findChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, true, "*"))
            {
                struct stat info {};
                ::lstat (f.getFullPathName().toRawUTF8(), &info);
                auto what = juce::String ((int) info.st_mode);
                if (S_ISLNK (info.st_mode))
                    what << " -> " << f.getLinkedTarget().getFullPathName();
                else if (S_ISREG (info.st_mode))
                {
                    juce::MemoryBlock data;
                    f.loadFileAsData (data);
                    what << " " << juce::String::toHexString (data.getData(), (int) std::min<size_t> (data.getSize(), 64)) << " "
                         << juce::String ((juce::int64) data.getSize());
                }
                files.set (f.getFullPathName(), what);
            }
            return files;
        }

        int hiddenFiles() const
        {
            return dir.findChildFiles (juce::File::findFiles, true, ".*").size();
        }

        bool isAudio (const char* name) const
        {
            SF_INFO info {};
            auto* f = sf_open (path (name).toRawUTF8(), SFM_READ, &info);
            if (f != nullptr)
                sf_close (f);
            return f != nullptr && info.frames > 0;
        }
    };
}

// Each refused output: one message, exit 1, and every file as it was, before any render.
TEST_F (RenderOutputFiles, OutputsThatMustNotBeWrittenAreRefusedBeforeTheRender)
{
    ASSERT_EQ (::mkfifo (path ("pipe").toRawUTF8(), 0600), 0);
    ASSERT_EQ (::mkfifo (path ("pipe.skelderpreset").toRawUTF8(), 0600), 0);
    dir.getChildFile ("locked.wav").replaceWithText ("keep me");
    ASSERT_EQ (::chmod (path ("locked.wav").toRawUTF8(), 0444), 0);
    dir.getChildFile ("blocker").replaceWithText ("a file, not a folder");
    ASSERT_EQ (::symlink (path ("pipe").toRawUTF8(), path ("to-pipe.wav").toRawUTF8()), 0);
    ASSERT_EQ (::symlink (path ("gone.wav").toRawUTF8(), path ("dangling.wav").toRawUTF8()), 0);
    ASSERT_EQ (::symlink (path ("sub").toRawUTF8(), path ("to-folder.wav").toRawUTF8()), 0);
    ASSERT_EQ (::symlink (path ("in.wav").toRawUTF8(), path ("to-input.wav").toRawUTF8()), 0);
    ASSERT_EQ (::link (path ("in.wav").toRawUTF8(), path ("hard-link.wav").toRawUTF8()), 0);
    // A device node of our own (the null device's numbers), never the system's.
    const auto haveDevice = ::mknod (path ("device").toRawUTF8(), S_IFCHR | 0666, makedev (1, 3)) == 0;

    const auto in = path ("in.wav");
    const auto out = path ("out.wav");
    const auto sameInput = path ("sub") + "/../in.wav";

    struct Row
    {
        juce::StringArray args;
        const char* says;
    };
    std::vector<Row> rows = {
        { { in, "-o", path ("pipe") }, "it is a named pipe, not a regular file" },
        { { in, "-o", path ("sub") }, "it is a folder" },
        { { in, "-o", path ("locked.wav") }, "it is read-only" },
        { { in, "-o", path ("to-pipe.wav") }, "it is a symbolic link to a named pipe" },
        { { in, "-o", path ("dangling.wav") }, "it is a symbolic link to nothing" },
        { { in, "-o", path ("to-folder.wav") }, "it is a symbolic link to a folder" },
        { { in, "-o", path ("nofolder/out.wav") }, "its folder does not exist" },
        { { in, "-o", path ("blocker/out.wav") }, "its folder does not exist" },
        { { in, "-o", path (juce::String::repeatedString ("n", 252).toRawUTF8()) + ".wav" }, "longer than 255 bytes" },
        // The input, however it is named.
        { { in, "-o", sameInput }, "-o names the same file as INPUT" },
        { { in, "-o", path ("to-input.wav") }, "-o names the same file as INPUT" },
        { { in, "-o", path ("hard-link.wav") }, "-o names the same file as INPUT" },
        { { in, "-o", out, "--state-out", sameInput }, "--state-out names the same file as INPUT" },
        { { in, "-o", out, "--editor-png", in }, "--editor-png names the same file as INPUT" },
        { { "-o", out, "--state-in", path ("in.state"), "--editor-png", path ("in.state") }, "--editor-png names the same file as --state-in" },
        // Two outputs, one file.
        { { in, "-o", out, "--state-out", out }, "--state-out names the same file as -o" },
        { { in, "-o", out, "--editor-png", path ("sub/../out.wav") }, "--editor-png names the same file as -o" },
        { { in, "-o", path ("o.skelderpreset"), "--preset-out", path ("o") }, "--preset-out names the same file as -o" },
        { { in, "-o", out, "--state-out", path ("s"), "--editor-png", path ("s") }, "--editor-png names the same file as --state-out" },
        // Every output, before the render: none is found missing after the WAV is written.
        { { in, "-o", out, "--state-out", path ("nofolder/s") }, "its folder does not exist" },
        { { in, "-o", out, "--editor-png", path ("nofolder/e.png") }, "its folder does not exist" },
        { { in, "-o", out, "--preset-out", path ("nofolder/p") }, "its folder does not exist" },
        { { in, "-o", out, "--state-out", path ("locked.wav") }, "it is read-only" },
        { { in, "-o", out, "--preset-out", path ("pipe.skelderpreset") }, "it is a named pipe" },
    };
    if (haveDevice)
        rows.push_back ({ { in, "-o", path ("device") }, "it is a device, not a regular file" });

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.args.joinIntoString (" "));
        const auto before = snapshot();
        const auto r = renderWithin (60.0, row.args);
        ASSERT_FALSE (r.timedOut) << r.output;
        EXPECT_EQ (r.exitCode, 1) << r.output;
        EXPECT_EQ (juce::StringArray::fromLines (r.output.trimEnd()).size(), 1) << r.output;
        EXPECT_TRUE (r.output.startsWith ("skelder-render: cannot write ")) << r.output;
        EXPECT_TRUE (r.output.contains (row.says)) << r.output;
        EXPECT_TRUE (snapshot() == before) << r.output;
        EXPECT_EQ (hiddenFiles(), 0);
    }
}

// A link to a regular file: the file it names is written and the link stays a link. A
// state file may be saved over the one loaded. Names up to 255 bytes (a part file's name
// is longer than that unless it is cut) render, a preset's among them.
TEST_F (RenderOutputFiles, LinksStateInPlaceAndLongNames)
{
    dir.getChildFile ("sub/real.wav").replaceWithText ("old");
    ASSERT_EQ (::symlink ("sub/real.wav", path ("link.wav").toRawUTF8()), 0);
    auto r = renderWithin (60.0, { path ("in.wav"), "-o", path ("link.wav") });
    ASSERT_FALSE (r.timedOut);
    ASSERT_EQ (r.exitCode, 0) << r.output;
    struct stat info {};
    ASSERT_EQ (::lstat (path ("link.wav").toRawUTF8(), &info), 0);
    EXPECT_TRUE (S_ISLNK (info.st_mode));
    EXPECT_TRUE (isAudio ("sub/real.wav"));
    EXPECT_EQ (hiddenFiles(), 0);

    r = renderWithin (60.0, { "-o", path ("out.wav"), "--seconds", "0.1", "--state-in", path ("in.state"), "--set", "echo=0.9",
                              "--state-out", path ("sub/../in.state") });
    ASSERT_FALSE (r.timedOut);
    EXPECT_EQ (r.exitCode, 0) << r.output;

    const auto longName = juce::String::repeatedString ("n", 240) + ".wav";
    ASSERT_EQ (longName.length(), 244);
    r = renderWithin (60.0, { path ("in.wav"), "-o", path (longName.toRawUTF8()), "--editor-png",
                              path ((juce::String::repeatedString ("p", 251) + ".png").toRawUTF8()), "--state-out",
                              path (juce::String::repeatedString ("s", 255).toRawUTF8()), "--preset-out",
                              path ((juce::String::repeatedString ("r", 241) + ".skelderpreset").toRawUTF8()) });
    ASSERT_FALSE (r.timedOut);
    EXPECT_EQ (r.exitCode, 0) << r.output;
    EXPECT_TRUE (isAudio (longName.toRawUTF8()));
    EXPECT_TRUE (dir.getChildFile (juce::String::repeatedString ("r", 241) + ".skelderpreset").existsAsFile());
    EXPECT_EQ (hiddenFiles(), 0);
}

// SIGTERM or SIGINT at any moment: the process ends, no part file stays, and either every
// output is in place, complete, or none is.
TEST_F (RenderOutputFiles, InterruptsAtEveryStageLeaveNoPartFile)
{
    // A tempo map of many events, so reading MIDI is a stage of its own.
    juce::MidiMessageSequence track;
    for (int i = 0; i < 20000; ++i)
        track.addEvent (juce::MidiMessage::tempoMetaEvent (400000 + i % 200000), i * 10);
    track.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (480);
    midi.addTrack (track);
    {
        juce::FileOutputStream s (dir.getChildFile ("tempo.mid"));
        ASSERT_TRUE (s.openedOk() && midi.writeTo (s));
    }

    const juce::StringArray args { path ("in.wav"), "-o", path ("out.wav"), "--seconds", "3", "--midi", path ("tempo.mid"),
                                   "--state-in", path ("in.state"), "--state-out", path ("out.state"), "--editor-png",
                                   path ("out.png"), "--preset-out", path ("out") };
    const char* outputs[] = { "out.wav", "out.state", "out.png", "out.skelderpreset" };

    // Delays from the start of the process to well after the render.
    int ended = 0, completed = 0;
    for (const auto sig : { SIGTERM, SIGINT })
        for (const auto delayMs : { 0, 2, 5, 10, 20, 40, 60, 80, 120, 160, 200, 300, 400, 600, 800, 1200, 1600, 2400 })
        {
            SCOPED_TRACE (juce::String (sig == SIGTERM ? "SIGTERM" : "SIGINT") + " after " + juce::String (delayMs) + " ms");
            for (const auto* name : outputs)
                dir.getChildFile (name).deleteFile();
            skld::test::RenderProcess p (args);
            ASSERT_TRUE (p.started());
            juce::Thread::sleep (delayMs);
            p.signal (sig);
            p.wait (60.0);
            ASSERT_FALSE (p.timedOut) << p.text;
            EXPECT_EQ (hiddenFiles(), 0) << p.text;

            int present = 0;
            for (const auto* name : outputs)
                present += dir.getChildFile (name).existsAsFile() ? 1 : 0;
            if (p.exitCode == 0)
                ++completed;
            else
            {
                ++ended;
                EXPECT_EQ (p.killedBy, sig) << p.text;
            }
            // All or none; all only when they were committed.
            EXPECT_TRUE (present == 0 || present == 4) << present << " " << p.text;
            if (present == 4)
            {
                EXPECT_TRUE (isAudio ("out.wav"));
            }
        }
    EXPECT_GT (ended, 0);
}

// During the render itself, the part file exists; a signal then removes it.
TEST_F (RenderOutputFiles, InterruptDuringTheRenderRemovesThePartFile)
{
    for (const auto sig : { SIGTERM, SIGINT })
    {
        skld::test::RenderProcess p ({ "-o", path ("long.wav"), "--seconds", "3600" });
        ASSERT_TRUE (p.started());
        const auto start = juce::Time::getMillisecondCounter();
        while (hiddenFiles() == 0 && juce::Time::getMillisecondCounter() - start < 30000)
            juce::Thread::sleep (5);
        ASSERT_EQ (hiddenFiles(), 1);
        juce::Thread::sleep (100);
        p.signal (sig);
        p.wait (30.0);
        ASSERT_FALSE (p.timedOut);
        EXPECT_EQ (p.killedBy, sig);
        EXPECT_TRUE (p.text.contains ("interrupted: no output was written")) << p.text;
        EXPECT_EQ (hiddenFiles(), 0);
        EXPECT_FALSE (dir.getChildFile ("long.wav").exists());
    }
}
