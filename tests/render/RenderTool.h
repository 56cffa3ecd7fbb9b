#pragma once

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include "support/ChildRun.h"

// Runs the built offline host and collects what it says.
namespace skld::test
{
    using RenderResult = ChildRun;

    inline RenderResult render (const juce::StringArray& args)
    {
        juce::StringArray command { juce::String (SKELDER_BINARY_DIR) + "/tools/skelder-render" };
        command.addArray (args);
        return runChild (command);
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
