/*
 * Gives tests two ways to run the built offline host, and a fixture with a temporary folder.
 * render() goes through runChild and returns once the program is done. RenderProcess starts the
 * program in its constructor, lets the test send signals, and collects output and exit state in
 * wait(); renderWithin does this in one call. For RenderProcess the order is construct, check
 * started(), then wait(), after which the public results hold.
 */
#pragma once

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <chrono>
#include <csignal>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/BackgroundProgram.h"
#include "support/ChildRun.h"

extern char** environ;

// Runs the built offline host and collects what it says.
namespace skld::test
{
    using RenderResult = ChildRun;

    // When the program does not start, runChild leaves exitCode at -1 and the output empty.
    inline RenderResult render (const juce::StringArray& args)
    {
        juce::StringArray command { juce::String (SKELDER_BINARY_DIR) + "/tools/skelder-render" };
        command.addArray (args);
        return runChild (command);
    }

    // The offline host running in the background, its stdout and stderr in one pipe. Unlike
    // render(), waiting is bounded: a run that hangs is killed and says so, so the test
    // fails instead of hanging with it.
    class RenderProcess
    {
    public:
        // Does not throw or report: after a failed pipe or spawn pid is -1, which started() shows.
        explicit RenderProcess (const juce::StringArray& args)
        {
            int fds[2];
            // With O_CLOEXEC the child keeps only the copies that dup2 makes on stdout and stderr.
            // Other programs spawned meanwhile do not inherit the write end, which would hold back
            // the end of file that wait() looks for.
            if (::pipe2 (fds, O_CLOEXEC) != 0)
                return;
            std::vector<std::string> strings { std::string (SKELDER_BINARY_DIR) + "/tools/skelder-render" };
            for (const auto& a : args)
                strings.push_back (a.toStdString());
            auto argv = cStringList (strings);

            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init (&actions);
            posix_spawn_file_actions_adddup2 (&actions, fds[1], STDOUT_FILENO);
            posix_spawn_file_actions_adddup2 (&actions, fds[1], STDERR_FILENO);
            if (posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
                pid = -1;
            // The parent's write end is closed next, whether or not the spawn worked; left open,
            // it would keep wait() from ever reading end of file.
            posix_spawn_file_actions_destroy (&actions);
            ::close (fds[1]);
            output = fds[0];
        }

        ~RenderProcess()
        {
            // After wait() the child has been reaped and its number may belong to another process,
            // so it must not be signalled again.
            if (pid > 0 && ! finished)
            {
                ::kill (pid, SIGKILL);
                ::waitpid (pid, nullptr, 0);
            }
            if (output >= 0)
                ::close (output);
        }

        bool started() const { return pid > 0; }
        // For use after started() gave true and before wait(), while pid still names this child.
        void signal (int sig) const { ::kill (pid, sig); }

        // Waits for the end, at most `seconds`; then kills the process.
        void wait (double seconds)
        {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double> (seconds);
            for (;;)
            {
                // Worked out afresh on each pass, so a process that keeps printing cannot stretch
                // the limit. Less than one millisecond left counts as zero.
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now()).count();
                if (left <= 0)
                {
                    timedOut = true;
                    break;
                }
                pollfd p { output, POLLIN, 0 };
                // A timeout or an interrupted poll falls through to the deadline check above.
                if (::poll (&p, 1, (int) left) > 0)
                {
                    char buffer[4096];
                    const auto n = ::read (output, buffer, sizeof (buffer));
                    if (n <= 0)
                        break; // every writer has gone: the process has ended
                    text << juce::String::fromUTF8 (buffer, (int) n);
                }
            }
            if (timedOut)
                ::kill (pid, SIGKILL);
            int status = 0;
            ::waitpid (pid, &status, 0);
            finished = true;
            // A program that returns 3 gives exitCode 3 and killedBy 0; one stopped by SIGKILL
            // gives -1 and 9.
            exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
            killedBy = WIFSIGNALED (status) ? WTERMSIG (status) : 0;
        }

        bool timedOut = false;
        int exitCode = -1, killedBy = 0;
        juce::String text;

    private:
        pid_t pid = -1;
        int output = -1;
        bool finished = false;
    };

    // One bounded run to its end.
    struct BoundedRun
    {
        bool timedOut;
        int exitCode, killedBy;
        juce::String output;
    };

    inline BoundedRun renderWithin (double seconds, const juce::StringArray& args)
    {
        RenderProcess p (args);
        // Returns before wait(), which needs a child to wait for.
        if (! p.started())
            return { false, -1, 0, "did not start" };
        p.wait (seconds);
        return { p.timedOut, p.exitCode, p.killedBy, p.text };
    }

    // A fresh folder for the files of one test.
    struct RenderFolder : ::testing::Test
    {
        juce::TemporaryFile folderFile;
        juce::File dir;

        void SetUp() override
        {
            // The temporary file supplies only an unused name; the folder is made at that path.
            dir = folderFile.getFile();
            ASSERT_TRUE (dir.createDirectory());
        }
        void TearDown() override { dir.deleteRecursively(); }

        juce::String path (const char* name) const { return dir.getChildFile (name).getFullPathName(); }
    };
}
