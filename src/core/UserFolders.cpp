/*
 * Picks a folder path from the environment or the home folder; it neither creates the folder nor
 * checks that it exists.
 */
#include "core/UserFolders.h"

#include <cstdlib>

namespace skld::userfolders
{
    juce::File xdgFolder (const char* variable, const char* fallback)
    {
        if (const char* path = std::getenv (variable); path != nullptr && juce::File::isAbsolutePath (path))
            return juce::File (path);

        return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (fallback);
    }
}
