#include "core/SafeXml.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>

namespace skld::safexml
{
    namespace
    {
        // Follows the framework parser's reading of markup over the UTF-8 bytes. Markup is
        // ASCII, and bytes of multi-byte characters are all 0x80 or above, so they never
        // look like markup. Anything the scanner cannot follow exactly is refused, so it
        // never counts fewer levels than the parser would recurse.
        class Scanner
        {
        public:
            Scanner (const char* text, size_t size, int limit) : p (text), end (text + size), depthLimit (limit) {}

            bool run()
            {
                while (p < end)
                {
                    if (*p != '<')
                    {
                        ++p; // character data (entities and '>' included)
                        continue;
                    }

                    if (startsWith ("<!--"))      { if (! skipPast (4, "-->")) return false; }
                    else if (startsWith ("<?"))
                    {
                        // Only before or after the root: inside an element, a processing
                        // instruction followed by text sends the parser round forever.
                        if (depth > 0 || ! skipPast (2, "?>"))
                            return false;
                    }
                    else if (startsWith ("<![CDATA[")) { if (! skipPast (9, "]]>")) return false; }
                    else if (startsWith ("<!"))   return false; // DOCTYPE and other declarations
                    else if (startsWith ("</"))
                    {
                        if (--depth < 0 || ! skipPast (2, ">"))
                            return false;
                    }
                    else if (! openTag())
                        return false;
                }

                return true;
            }

        private:
            const char* p;
            const char* const end;
            const int depthLimit;
            int depth = 0;

            bool startsWith (const char* literal) const
            {
                const auto n = std::strlen (literal);
                return (size_t) (end - p) >= n && std::memcmp (p, literal, n) == 0;
            }

            bool skipPast (size_t skip, const char* terminator)
            {
                const auto n = std::strlen (terminator);
                p += skip;

                for (; (size_t) (end - p) >= n; ++p)
                {
                    if (std::memcmp (p, terminator, n) == 0)
                    {
                        p += n;
                        return true;
                    }
                }

                return false;
            }

            static bool isSpace (char c)
            {
                return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
            }

            static bool isNameChar (char c)
            {
                const auto u = (unsigned char) c;
                return u >= 0x80 || juce::CharacterFunctions::isLetterOrDigit ((char) c)
                    || c == '_' || c == '-' || c == ':' || c == '.';
            }

            // White space as the parser skips it inside markup: blanks, comments and
            // processing instructions.
            bool skipSpace()
            {
                for (;;)
                {
                    while (p < end && isSpace (*p))
                        ++p;

                    if (startsWith ("<!--"))     { if (! skipPast (4, "-->")) return false; }
                    else if (startsWith ("<?"))  { if (! skipPast (2, "?>")) return false; }
                    else return true;
                }
            }

            bool skipName()
            {
                const auto* start = p;

                while (p < end && isNameChar (*p))
                    ++p;

                return p != start;
            }

            bool openTag()
            {
                ++p; // '<'

                if (! skipName())
                {
                    if (! skipSpace() || ! skipName())
                        return false;
                }

                for (;;)
                {
                    if (! skipSpace() || p >= end)
                        return false;

                    if (startsWith ("/>"))
                    {
                        p += 2;
                        return depth + 1 <= depthLimit;
                    }

                    if (*p == '>')
                    {
                        ++p;
                        return ++depth <= depthLimit;
                    }

                    // attribute: name, '=', quoted value
                    if (! skipName() || ! skipSpace() || p >= end || *p != '=')
                        return false;

                    ++p;

                    if (! skipSpace() || p >= end || (*p != '"' && *p != '\''))
                        return false;

                    const auto quote = *p++;

                    while (p < end && *p != quote)
                        ++p;

                    if (p >= end)
                        return false;

                    ++p;
                }
            }
        };

        // Strict UTF-8: well-formed sequences only, so that building a string from the bytes
        // never reads past them.
        bool isValidUtf8 (const unsigned char* s, size_t n)
        {
            size_t i = 0;

            while (i < n)
            {
                const auto c = s[i];

                if (c < 0x80) { ++i; continue; }

                size_t extra = 0;
                uint32_t cp = 0;

                if ((c & 0xe0) == 0xc0)      { extra = 1; cp = c & 0x1fu; }
                else if ((c & 0xf0) == 0xe0) { extra = 2; cp = c & 0x0fu; }
                else if ((c & 0xf8) == 0xf0) { extra = 3; cp = c & 0x07u; }
                else return false;

                if (n - i <= extra)
                    return false;

                for (size_t k = 1; k <= extra; ++k)
                {
                    if ((s[i + k] & 0xc0) != 0x80)
                        return false;

                    cp = (cp << 6) | (s[i + k] & 0x3fu);
                }

                static constexpr uint32_t minimum[] = { 0, 0x80, 0x800, 0x10000 };

                if (cp < minimum[extra] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
                    return false;

                i += extra + 1;
            }

            return true;
        }
    }

    namespace
    {
        // The parser keeps every attribute it reads, so a name can appear twice in one
        // element. Readers see the first, but a value tree built from it writes the last:
        // the saved text would differ from what was loaded. The first one is kept.
        // An attribute named "base64:..." is refused (false): a value tree decodes it as
        // binary data of whatever size its text claims. The scanner bounds the recursion.
        bool tidyAttributes (juce::XmlElement& element)
        {
            std::set<juce::String> seen;
            juce::StringArray names, values;

            for (int i = 0; i < element.getNumAttributes(); ++i)
            {
                const auto name = element.getAttributeName (i);

                if (name.startsWith ("base64:"))
                    return false;

                if (seen.insert (name).second)
                {
                    names.add (name);
                    values.add (element.getAttributeValue (i));
                }
            }

            if (names.size() != element.getNumAttributes())
            {
                element.removeAllAttributes();

                for (int i = 0; i < names.size(); ++i)
                    element.setAttribute (names[i], values[i]);
            }

            for (auto* child : element.getChildIterator())
                if (! tidyAttributes (*child))
                    return false;

            return true;
        }
    }

    bool isSafe (const juce::String& text, int depthLimit)
    {
        if (text.containsIgnoreCase ("<!DOCTYPE"))
            return false;

        return Scanner (text.toRawUTF8(), text.getNumBytesAsUTF8(), depthLimit).run();
    }

    std::unique_ptr<juce::XmlElement> parse (const juce::String& text)
    {
        if (! isSafe (text))
            return {};

        auto xml = juce::XmlDocument (text).getDocumentElement();

        if (xml == nullptr || ! tidyAttributes (*xml))
            return {};

        return xml;
    }

    std::unique_ptr<juce::XmlElement> fromBinary (const void* data, int sizeInBytes)
    {
        constexpr juce::uint32 marker = 0x21324356;

        if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != marker)
            return {};

        const auto count = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));

        if (count <= 0)
            return {};

        // The text ends at its byte count, the end of the blob or its first zero byte.
        const auto* text = static_cast<const unsigned char*> (data) + 8;
        const auto available = (size_t) juce::jmin (sizeInBytes - 8, count);
        const auto* zero = static_cast<const unsigned char*> (std::memchr (text, 0, available));
        const auto length = zero != nullptr ? (size_t) (zero - text) : available;

        if (length == 0 || ! isValidUtf8 (text, length))
            return {};

        return parse (juce::String::fromUTF8 (reinterpret_cast<const char*> (text), (int) length));
    }

    int intValue (const juce::String& text)
    {
        auto t = text.getCharPointer().findEndOfWhitespace();
        const bool negative = *t == '-';

        if (negative)
            ++t;

        juce::int64 v = 0;

        for (;;)
        {
            const auto c = t.getAndAdvance();

            if (c < '0' || c > '9')
                break;

            v = juce::jmin (v * 10 + (c - '0'), (juce::int64) std::numeric_limits<int>::max() + 1);
        }

        v = negative ? -v : v;
        return (int) juce::jlimit ((juce::int64) std::numeric_limits<int>::min(),
                                   (juce::int64) std::numeric_limits<int>::max(), v);
    }

    std::optional<double> finiteNumber (const juce::var& value)
    {
        double d = 0.0;

        if (value.isString())
        {
            const auto text = value.toString().trim();

            if (text.isEmpty() || ! text.containsOnly ("0123456789.-+eE"))
                return {};

            // Read without the framework's number reader, whose exponent overflows on long
            // digit runs, and without the C locale's decimal separator: the leading number,
            // with nothing when it is out of range or missing.
            const auto utf8 = text.toStdString();
            const auto* first = utf8.data();
            const auto* last = first + utf8.size();

            if (*first == '+')
                ++first;

            if (const auto [end, error] = std::from_chars (first, last, d); error != std::errc() || end == first)
                return {};
        }
        else if (value.isDouble() || value.isInt() || value.isInt64() || value.isBool())
        {
            d = (double) value;
        }
        else
        {
            return {};
        }

        if (! std::isfinite (d))
            return {};

        return d;
    }
}
