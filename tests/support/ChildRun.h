#pragma once

#include <juce_core/juce_core.h>

// Runs a program to its end (at most two minutes) and keeps what it printed.
namespace skld::test
{
    struct ChildRun
    {
        int exitCode = -1;
        juce::String output; // stdout and stderr
    };

    inline ChildRun runChild (const juce::StringArray& command)
    {
        juce::ChildProcess child;
        ChildRun result;
        if (! child.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
            return result;
        result.output = child.readAllProcessOutput();
        child.waitForProcessToFinish (120000);
        result.exitCode = (int) child.getExitCode();
        return result;
    }
}
