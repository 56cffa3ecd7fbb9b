#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <string>

namespace kelvara::update::testing
{
    /** A fresh scratch folder that stands in for the system's temporary folder (TMPDIR)
        while it exists, so download folders never land in the shared /tmp. */
    class ScratchTemp
    {
    public:
        ScratchTemp()
        {
            if (const char* old = std::getenv ("TMPDIR"))
                previous = old;

            folder = juce::File::createTempFile ("");
            folder.createDirectory();
            setenv ("TMPDIR", folder.getFullPathName().toRawUTF8(), 1);
        }

        ~ScratchTemp()
        {
            if (previous.empty())
                unsetenv ("TMPDIR");
            else
                setenv ("TMPDIR", previous.c_str(), 1);

            folder.deleteRecursively();
        }

        juce::File folder;

    private:
        std::string previous;
        JUCE_DECLARE_NON_COPYABLE (ScratchTemp)
    };
}
