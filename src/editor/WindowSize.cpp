#include "editor/WindowSize.h"

#include "core/SafeXml.h"
#include "core/UserFolders.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>

#if ! JUCE_WINDOWS
 #include <locale.h>
 #if JUCE_MAC
  #include <xlocale.h>
 #endif
#endif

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

        // The leading number of a stored text, as the properties file's number reader
        // takes it: blanks, one sign, then "nan" or "inf", or digits with one decimal point
        // and an exponent when digits follow the "e"; 0 when there are no digits at all
        // ("e5", "-", "."). Read by the C library in the C locale, so long digit runs and
        // exponents neither overflow nor depend on the user's decimal separator.
        double leadingNumber (const juce::String& text)
        {
            const auto s = text.trimStart().toStdString();
            size_t i = 0;
            const auto at = [&s] (size_t k) { return k < s.size() ? s[k] : '\0'; };
            const auto digitAt = [&at] (size_t k) { return at (k) >= '0' && at (k) <= '9'; };

            if (at (i) == '-' || at (i) == '+')
                ++i;
            const auto word = juce::String (s.substr (i, 3)).toLowerCase();
            if (word == "nan")
                return std::numeric_limits<double>::quiet_NaN();
            if (word == "inf")
                return s[0] == '-' ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();

            bool digits = false, point = false;
            for (;; ++i)
            {
                if (digitAt (i))
                    digits = true;
                else if (at (i) == '.' && ! point)
                    point = true;
                else
                    break;
            }
            if (! digits)
                return 0.0;

            if (at (i) == 'e' || at (i) == 'E')
            {
                const size_t sign = at (i + 1) == '-' || at (i + 1) == '+' ? 1 : 0;
                if (digitAt (i + 1 + sign))
                    for (i += 1 + sign; digitAt (i); ++i) {}
            }

            const auto number = s.substr (0, i);
           #if JUCE_WINDOWS
            static const auto cLocale = _create_locale (LC_ALL, "C");
            return _strtod_l (number.c_str(), nullptr, cLocale);
           #else
            static const auto cLocale = newlocale (LC_ALL_MASK, "C", nullptr);
            return strtod_l (number.c_str(), nullptr, cLocale);
           #endif
        }

        // A stored text as a scale: its leading number as a float, 1 when that is not
        // finite (NaN, infinite, beyond a float), otherwise clamped; words read as 0.
        float scaleFromText (const juce::String& text)
        {
            const auto v = leadingNumber (text);
            if (! std::isfinite (v) || std::abs (v) > (double) std::numeric_limits<float>::max())
                return 1.0f;
            return clampScale ((float) v);
        }
    }

    float load (const juce::String& productId)
    {
        // The properties file's own form (<PROPERTIES><VALUE name=".." val=".."/>), read
        // here rather than by the framework, whose number reader overflows on long
        // exponents. As the framework's reader does, a later entry of a name replaces an
        // earlier one, and an entry holding an element stores that element's text.
        const auto xml = readSettings (settingsFile (productId));
        if (xml == nullptr || xml->getTagName() != "PROPERTIES")
            return 1.0f;
        std::optional<juce::String> stored;
        for (const auto* value : xml->getChildWithTagNameIterator ("VALUE"))
            if (value->getStringAttribute ("name") == scaleKey)
            {
                const auto* inner = value->getFirstChildElement();
                stored = inner != nullptr ? inner->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())
                                          : value->getStringAttribute ("val");
            }
        return stored.has_value() ? scaleFromText (*stored) : 1.0f;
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
