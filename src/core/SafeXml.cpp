#include "core/SafeXml.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <expat.h>

namespace skld::safexml
{
    namespace
    {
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
        // Builds the framework's element tree from expat's events. Expat reads without
        // recursion and refuses anything that is not well-formed XML 1.0 (attributes given
        // twice included); on top of that the document may not declare a document type
        // (no entities from outside), nest deeper than the limit or carry an attribute
        // named "base64:..." (a value tree decodes it as binary data of whatever size its
        // text claims).
        class TreeBuilder
        {
        public:
            explicit TreeBuilder (int limit) : depthLimit (limit) {}

            std::unique_ptr<juce::XmlElement> run (const char* text, size_t size)
            {
                // The text is UTF-8 whatever its declaration says: it came to us as such.
                const std::unique_ptr<XML_ParserStruct, decltype (&XML_ParserFree)> parser (XML_ParserCreate ("UTF-8"),
                                                                                            &XML_ParserFree);
                if (parser == nullptr || size > (size_t) std::numeric_limits<int>::max())
                    return {};

                self = parser.get();
                XML_SetUserData (self, this);
                XML_SetElementHandler (self, &TreeBuilder::startElement, &TreeBuilder::endElement);
                XML_SetCharacterDataHandler (self, &TreeBuilder::characters);
                XML_SetStartDoctypeDeclHandler (self, &TreeBuilder::doctype);

                if (XML_Parse (self, text, (int) size, XML_TRUE) != XML_STATUS_OK || refused)
                    return {};

                return std::move (root);
            }

        private:
            struct Open
            {
                std::unique_ptr<juce::XmlElement> element;
                std::vector<std::unique_ptr<juce::XmlElement>> children;
                std::string text; // UTF-8, gathered here: expat hands it over in many small pieces
            };

            XML_Parser self = nullptr;
            const int depthLimit;
            std::vector<Open> open;
            std::unique_ptr<juce::XmlElement> root;
            bool refused = false;

            void refuse()
            {
                refused = true;
                XML_StopParser (self, XML_FALSE);
            }

            // Text between markup becomes a text element unless it is only white space,
            // as the framework's own parser does.
            static void flushText (Open& o)
            {
                if (o.text.empty())
                    return;

                const auto text = juce::String::fromUTF8 (o.text.data(), (int) o.text.size());

                if (text.containsNonWhitespaceChars())
                    o.children.push_back (std::unique_ptr<juce::XmlElement> (juce::XmlElement::createTextElement (text)));

                o.text.clear();
            }

            static TreeBuilder& of (void* userData) { return *static_cast<TreeBuilder*> (userData); }

            static void startElement (void* userData, const XML_Char* name, const XML_Char** attributes)
            {
                auto& b = of (userData);

                if (b.refused)
                    return;

                if ((int) b.open.size() >= b.depthLimit)
                    return b.refuse();

                if (! b.open.empty())
                    flushText (b.open.back());

                auto element = std::make_unique<juce::XmlElement> (juce::String::fromUTF8 (name));
                int count = 0;

                for (auto** a = attributes; *a != nullptr; a += 2)
                {
                    const auto attributeName = juce::String::fromUTF8 (a[0]);

                    // Each attribute costs a search of those before it, here and in a value tree.
                    if (++count > maxAttributes || attributeName.startsWith ("base64:"))
                        return b.refuse();

                    element->setAttribute (attributeName, juce::String::fromUTF8 (a[1]));
                }

                b.open.push_back ({ std::move (element), {}, {} });
            }

            static void endElement (void* userData, const XML_Char*)
            {
                auto& b = of (userData);

                // After a refusal expat may still report the end of an element it began.
                if (b.refused || b.open.empty())
                    return;

                auto o = std::move (b.open.back());
                b.open.pop_back();
                flushText (o);

                // Prepending from the back keeps adding a child constant-time.
                for (auto c = o.children.rbegin(); c != o.children.rend(); ++c)
                    o.element->prependChildElement (c->release());

                if (b.open.empty())
                    b.root = std::move (o.element);
                else
                    b.open.back().children.push_back (std::move (o.element));
            }

            static void characters (void* userData, const XML_Char* s, int length)
            {
                auto& b = of (userData);

                if (! b.refused && ! b.open.empty())
                    b.open.back().text.append (s, (size_t) length);
            }

            static void doctype (void* userData, const XML_Char*, const XML_Char*, const XML_Char*, int)
            {
                of (userData).refuse();
            }
        };
    }

    std::unique_ptr<juce::XmlElement> parse (const juce::String& text, int depthLimit)
    {
        return TreeBuilder (depthLimit).run (text.toRawUTF8(), text.getNumBytesAsUTF8());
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

            if (*first == '+' && last - first > 1 && first[1] != '-')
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
