#include "editor/WindowSize.h"

#include "core/SafeXml.h"
#include "core/UserFolders.h"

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
        return skld::userfolders::xdgFolder ("XDG_CONFIG_HOME", ".config")
                   .getChildFile (o.folderName).getChildFile (o.applicationName + o.filenameSuffix);
       #else
        return o.getDefaultFile();
       #endif
    }

    namespace
    {
        // The settings document, read with the guarded parser: small enough, well-formed
        // and shallow, or null. A missing file reads as null too.
        std::unique_ptr<juce::XmlElement> readSettings (const juce::File& file)
        {
            if (! file.existsAsFile() || file.getSize() > maxFileSize)
                return {};
            juce::MemoryBlock data;
            if (! file.loadFileAsData (data) || (juce::int64) data.getSize() > maxFileSize)
                return {};
            return skld::safexml::parse (data.toString());
        }

        // A settings file the framework may parse when saving: a missing file is fine.
        bool isReadable (const juce::File& file)
        {
            return ! file.existsAsFile() || readSettings (file) != nullptr;
        }

        float clampScale (float s) { return juce::jlimit (minScale, maxScale, s); }

        // The stored scale as the properties file's number reader takes it (its leading
        // number, 0 for words), but read without overflow: a value that is not finite,
        // even as a float, is scale 1.
        float scaleFromText (const juce::String& text)
        {
            const auto t = text.trim();
            const auto numeric = t.initialSectionContainingOnly ("0123456789.-+eE");
            if (numeric.isEmpty())
                return t.startsWithIgnoreCase ("nan") || t.startsWithIgnoreCase ("inf")
                           || t.startsWithIgnoreCase ("-inf") || t.startsWithIgnoreCase ("+inf")
                         ? 1.0f : minScale;
            const auto v = skld::safexml::finiteNumber (numeric);
            if (! v.has_value() || ! std::isfinite ((float) *v))
                return 1.0f;
            return clampScale ((float) *v);
        }
    }

    float load (const juce::String& productId)
    {
        // The properties file's own form (<PROPERTIES><VALUE name=".." val=".."/>), read
        // here rather than by the framework, whose number reader overflows on long exponents.
        const auto xml = readSettings (settingsFile (productId));
        if (xml == nullptr || xml->getTagName() != "PROPERTIES")
            return 1.0f;
        for (const auto* value : xml->getChildWithTagNameIterator ("VALUE"))
            if (value->getStringAttribute ("name") == scaleKey)
            {
                return scaleFromText (value->getStringAttribute ("val"));
            }
        return 1.0f;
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
