#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <string>

namespace kelvara::update::testing
{
    /** A fresh scratch folder that stands in for the system's temporary folder (TMPDIR) and
        the user's cache folder (XDG_CACHE_HOME, where downloads go) while it exists, so
        tests never write into the real ones. */
    class ScratchTemp
    {
    public:
        ScratchTemp()
        {
            folder = juce::File::createTempFile ("");
            folder.createDirectory();

            for (auto& v : saved)
            {
                if (const char* old = std::getenv (v.name))
                {
                    v.value = old;
                    v.wasSet = true;
                }

                setenv (v.name, folder.getFullPathName().toRawUTF8(), 1);
            }
        }

        ~ScratchTemp()
        {
            for (const auto& v : saved)
            {
                if (v.wasSet)
                    setenv (v.name, v.value.c_str(), 1);
                else
                    unsetenv (v.name);
            }

            folder.deleteRecursively();
        }

        juce::File folder;

    private:
        struct Saved { const char* name; std::string value; bool wasSet = false; };
        Saved saved[2] { { "TMPDIR", {}, false }, { "XDG_CACHE_HOME", {}, false } };
        JUCE_DECLARE_NON_COPYABLE (ScratchTemp)
    };
}
