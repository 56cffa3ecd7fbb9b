#pragma once

#include "PluginInfo.h"

#include <juce_core/juce_core.h>

// The VST3 and LV2 bundles of this build, for tests that load the plug-in the way a host
// does; a missing file when the build made no plug-in formats. Needs the test's
// SKELDER_BINARY_DIR.
namespace skld::test
{
    inline juce::File builtBundle (const juce::String& extension)
    {
        const auto artefacts = juce::File (SKELDER_BINARY_DIR).getChildFile ("Skelder_artefacts");
        for (const auto& bundle : artefacts.findChildFiles (juce::File::findDirectories, true, "*" + extension))
            if (bundle.getFileNameWithoutExtension() == skld::info::productName)
                return bundle;
        return {};
    }

    inline juce::File builtVst3Bundle() { return builtBundle (".vst3"); }
    inline juce::File builtLv2Bundle() { return builtBundle (".lv2"); }
}
