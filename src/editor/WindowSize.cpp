#include "editor/WindowSize.h"

#include "core/SafeXml.h"

#include <cmath>
#include <cstdlib>

namespace windowsize
{
    juce::PropertiesFile::Options options (const juce::String& productId)
    {
        juce::PropertiesFile::Options o;
        o.applicationName = productId;
        o.filenameSuffix = ".settings";
        o.folderName = "Kelvara";
        o.osxLibrarySubFolder = "Application Support";
        o.commonToAllUsers = false;
        o.millisecondsBeforeSaving = 0;
        o.storageFormat = juce::PropertiesFile::storeAsXML;
        return o;
    }

    juce::File settingsFile (const juce::String& productId)
    {
        const auto o = options (productId);
       #if JUCE_LINUX || JUCE_BSD
        // The framework would put the folder straight into the home folder.
        juce::File base;
        if (const char* xdg = std::getenv ("XDG_CONFIG_HOME"); xdg != nullptr && juce::File::isAbsolutePath (xdg))
            base = juce::File (xdg);
        else
            base = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".config");
        return base.getChildFile (o.folderName).getChildFile (o.applicationName + o.filenameSuffix);
       #else
        return o.getDefaultFile();
       #endif
    }

    namespace
    {
        // A settings file the framework may parse: small enough and safely nested. A
        // missing file is fine (it reads as empty).
        bool isReadable (const juce::File& file)
        {
            if (! file.existsAsFile())
                return true;
            if (file.getSize() > maxFileSize)
                return false;
            juce::MemoryBlock data;
            if (! file.loadFileAsData (data) || (juce::int64) data.getSize() > maxFileSize)
                return false;
            return skld::safexml::isSafe (data.toString());
        }

        float clampScale (float s) { return juce::jlimit (minScale, maxScale, s); }
    }

    float load (const juce::String& productId)
    {
        const auto file = settingsFile (productId);
        if (! file.existsAsFile() || ! isReadable (file))
            return 1.0f;

        juce::PropertiesFile props (file, options (productId));
        const auto v = (float) props.getDoubleValue (scaleKey, 1.0);
        if (! std::isfinite (v))
            return 1.0f;
        return clampScale (v);
    }

    void save (const juce::String& productId, float scale)
    {
        const auto file = settingsFile (productId);
        // A refused file is not handed to the parser: it is written afresh.
        if (! isReadable (file))
            file.deleteFile();

        file.getParentDirectory().createDirectory();
        juce::PropertiesFile props (file, options (productId));
        const auto s = std::isfinite (scale) ? clampScale (scale) : 1.0f;
        props.setValue (scaleKey, juce::String (s, 4));
        props.saveIfNeeded();
    }
}
