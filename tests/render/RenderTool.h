#pragma once

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

// Runs the built offline host and collects what it says.
namespace skld::test
{
    struct RenderResult
    {
        int exitCode = -1;
        juce::String output; // stdout and stderr
    };

    inline RenderResult render (const juce::StringArray& args)
    {
        juce::StringArray command { juce::String (SKELDER_BINARY_DIR) + "/tools/skelder-render" };
        command.addArray (args);
        juce::ChildProcess child;
        RenderResult r;
        if (! child.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
            return r;
        r.output = child.readAllProcessOutput();
        child.waitForProcessToFinish (120000);
        r.exitCode = (int) child.getExitCode();
        return r;
    }

    // A fresh folder for the files of one test.
    struct RenderFolder : ::testing::Test
    {
        juce::TemporaryFile folderFile;
        juce::File dir;

        void SetUp() override
        {
            dir = folderFile.getFile();
            ASSERT_TRUE (dir.createDirectory());
        }
        void TearDown() override { dir.deleteRecursively(); }

        juce::String path (const char* name) const { return dir.getChildFile (name).getFullPathName(); }
    };
}
