#pragma once

#include <juce_core/juce_core.h>

// The user's own folders on the free desktops, by the XDG base directory rules; the
// framework would put things straight into the home folder or the shared /tmp.
namespace skld::userfolders
{
    /** The folder named by the environment variable `variable` when it holds an absolute
        path (a relative one is ignored, as the rules say), otherwise `fallback` inside the
        home folder: ("XDG_CONFIG_HOME", ".config") or ("XDG_CACHE_HOME", ".cache"). */
    juce::File xdgFolder (const char* variable, const char* fallback);
}
