#pragma once

#include "PluginInfo.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <memory>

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

    enum class BuiltFormat { vst3, lv2 };

    // The framework's host for one format and what it found in the built bundle: the
    // description is null when the bundle is missing or the host finds no plug-in in it.
    struct BuiltPluginType
    {
        std::unique_ptr<juce::AudioPluginFormat> format;
        std::unique_ptr<juce::PluginDescription> description;
        bool bundleBuilt = false;
    };

    inline BuiltPluginType findBuiltPlugin (BuiltFormat which)
    {
        BuiltPluginType found;
        juce::OwnedArray<juce::PluginDescription> types;
        if (which == BuiltFormat::vst3)
        {
            const auto bundle = builtVst3Bundle();
            found.bundleBuilt = bundle.exists();
            found.format = std::make_unique<juce::VST3PluginFormat>();
            if (found.bundleBuilt)
                found.format->findAllTypesForFile (types, bundle.getFullPathName());
        }
        else
        {
            // An LV2 host finds plug-ins by URI on its search path.
            const auto bundle = builtLv2Bundle();
            found.bundleBuilt = bundle.exists();
            found.format = std::make_unique<juce::LV2PluginFormat>();
            if (found.bundleBuilt)
            {
                found.format->searchPathsForPlugins (juce::FileSearchPath (bundle.getParentDirectory().getFullPathName()), false, false);
                found.format->findAllTypesForFile (types, skld::info::lv2Uri);
            }
        }
        if (types.size() == 1)
            found.description = std::make_unique<juce::PluginDescription> (*types[0]);
        return found;
    }
}
