/*
 * Implements the shell interface by noting each request in a string list and returning a preset
 * result. A test sets the results before the call and reads the lists afterwards.
 */
#pragma once

#include "update/SystemShell.h"

namespace kelvara::update::testing
{
    /** Records what would have been opened, run or shown instead of starting anything. */
    struct RecordingShell final : SystemShell
    {
        juce::String openInstaller (const juce::File& package) override
        {
            installers.add (package.getFullPathName());
            return answer;
        }

        bool openInBrowser (const juce::String& address) override
        {
            pages.add (address);
            return browserOpens;
        }

        bool revealInFileManager (const juce::File& f) override
        {
            revealed.add (f.getFullPathName());
            return revealWorks;
        }

        /* Returned by openInstaller(): empty means success, other text is the error message. */
        juce::String answer;
        bool browserOpens = true, revealWorks = true;
        juce::StringArray installers, pages, revealed;
    };
}
