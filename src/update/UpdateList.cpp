/*
 * Turns the bytes of an update list into a checked manifest and judges one product's release
 * against the running version. The openManifest overloads all end in openEnvelope, which scans the
 * outer JSON, decodes payload and signature from base64 and verifies the signature. Only then does
 * readPayload hand the payload to the json-c based parser, and one bad product or installer
 * refuses the whole list. evaluate takes the finished manifest and sorts the release into one kind
 * of verdict. Nothing here keeps state between calls.
 */
#include "update/UpdateList.h"

#include "update/UrlPolicy.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <json-c/json.h>

namespace kelvara::update
{
    //==============================================================================
    std::optional<Version> Version::parse (const juce::String& text)
    {
        // Takes one to four numbers separated by dots: " v1.2.0 " gives the parts 1, 2, 0, while
        // "1.2-beta", ".5" and "1..2" give nullopt.
        auto t = text.trim();

        // One leading letter is dropped at most, so "vv1" still holds a letter and fails the
        // character test below.
        if (t.startsWithChar ('v') || t.startsWithChar ('V'))
            t = t.substring (1);

        // A lone "v" is empty by now. Without the isEmpty test it would pass as a version with no
        // parts, which compares equal to 0.
        if (t.isEmpty() || ! t.containsOnly ("0123456789.") || t.startsWithChar ('.')
            || t.endsWithChar ('.') || t.contains (".."))
            return std::nullopt;

        const auto pieces = juce::StringArray::fromTokens (t, ".", "");

        if (pieces.size() > 4)
            return std::nullopt;

        Version v;

        for (const auto& piece : pieces)
        {
            // Six digits cap a part at 999999, so getIntValue cannot overflow.
            if (piece.isEmpty() || piece.length() > 6)
                return std::nullopt;

            v.parts.push_back (piece.getIntValue());
        }

        return v;
    }

    juce::String Version::toString() const
    {
        juce::StringArray texts;

        // Parts are written as plain numbers, so "v01.2" comes back as "1.2", but trailing zeros
        // stay: "1.0" remains "1.0".
        for (auto part : parts)
            texts.add (juce::String (part));

        return texts.joinIntoString (".");
    }

    // Gives -1, 0 or 1 from the first part that differs. Parts compare as numbers, so 1.10 is
    // above 1.9.
    int Version::compare (const Version& other) const
    {
        const auto length = std::max (parts.size(), other.parts.size());

        for (size_t i = 0; i < length; ++i)
        {
            // A part that one side lacks counts as zero, which makes 1.2 equal to 1.2.0 and below
            // 1.2.0.1.
            const auto mine = i < parts.size() ? parts[i] : 0;
            const auto theirs = i < other.parts.size() ? other.parts[i] : 0;

            if (mine != theirs)
                return mine < theirs ? -1 : 1;
        }

        return 0;
    }

    //==============================================================================
    namespace core_detail
    {
        // Builds the result for a list that is turned down: the reason code and its text are set
        // and no manifest is filled in.
        Opened refuse (Refusal refusal, const juce::String& why)
        {
            Opened result;
            result.refusal = refusal;
            result.why = why;
            return result;
        }

        // Lower case only, so a digest written with A to F is refused rather than converted.
        bool isHex64 (const juce::String& text)
        {
            return text.length() == 64 && text.containsOnly ("0123456789abcdef");
        }

        std::optional<Version> osVersionFromName (const juce::String& systemName)
        {
            const auto words = juce::StringArray::fromTokens (systemName, " ", "");

            // Searches from the last word back, so "Windows 11" gives 11. The first word found
            // with a leading digit decides alone: if it does not parse, earlier words are not
            // tried. A name without such a word gives nullopt, and evaluate then skips its system
            // check.
            for (int i = words.size(); --i >= 0;)
                if (juce::CharacterFunctions::isDigit (words[i][0]))
                    return Version::parse (words[i]);

            return std::nullopt;
        }

        // Strict decoder: no line breaks, spaces or missing padding. Use `out` only after a true
        // result, since a failure midway can leave earlier bytes in it.
        bool decodeBase64 (const juce::String& text, juce::MemoryBlock& out)
        {
            const auto* s = text.toRawUTF8();
            const auto n = text.getNumBytesAsUTF8();

            out.reset();

            // Empty text passes this test and decodes to zero bytes, so callers that need content
            // check for that themselves.
            if (n % 4 != 0)
                return false;

            auto value = [] (char c) -> int
            {
                if (c >= 'A' && c <= 'Z') return c - 'A';
                if (c >= 'a' && c <= 'z') return c - 'a' + 26;
                if (c >= '0' && c <= '9') return c - '0' + 52;
                if (c == '+') return 62;
                if (c == '/') return 63;
                return -1;
            };

            juce::MemoryOutputStream bytes (out, false);

            for (size_t i = 0; i < n; i += 4)
            {
                const bool last = i + 4 == n;
                // Padding is counted in the last group alone. An '=' anywhere else goes through
                // value(), gives -1 and refuses the text, as "Q===" shows: its second character is
                // still read as a digit.
                const int pad = (last && s[i + 3] == '=') ? (s[i + 2] == '=' ? 2 : 1) : 0;
                int group[4] = {};

                for (int k = 0; k < 4 - pad; ++k)
                    if ((group[k] = value (s[i + (size_t) k])) < 0)
                        return false;

                // Padding stands only at the end, and the bits it hides must be zero so
                // that each byte string has exactly one text.
                if ((pad == 1 && (group[2] & 0x3) != 0) || (pad == 2 && (group[1] & 0xf) != 0))
                    return false;

                // Four 6-bit digits make up to three bytes. "TWE=" gives the digits 19, 22, 4: (19
                // << 2) | (22 >> 4) is 77 and (6 << 4) | (4 >> 2) is 97, so the text is "Ma".
                // "TWF=" would hide a set bit behind the padding and is refused above.
                bytes.writeByte ((char) ((group[0] << 2) | (group[1] >> 4)));

                if (pad < 2)
                    bytes.writeByte ((char) (((group[1] & 0xf) << 4) | (group[2] >> 2)));

                if (pad < 1)
                    bytes.writeByte ((char) (((group[2] & 0x3) << 6) | group[3]));
            }

            // The stream may have grown the block beyond what was written; flushing trims it, so
            // getSize gives the decoded length.
            bytes.flush();
            return true;
        }

        // RFC 3629: no overlong forms, no surrogates, nothing above U+10FFFF.
        bool isValidUtf8 (const char* bytes, size_t n)
        {
            const auto* b = reinterpret_cast<const unsigned char*> (bytes);

            // The bounds test makes a sequence cut off by the end of the text fail instead of
            // reading past it. `lo` and `hi` narrow the second byte where the lead byte requires
            // it.
            auto isContinuation = [&] (size_t at, unsigned char lo = 0x80, unsigned char hi = 0xbf)
            {
                return at < n && b[at] >= lo && b[at] <= hi;
            };

            for (size_t i = 0; i < n;)
            {
                const auto c = b[i];
                size_t length = 0;

                // NUL is legal UTF-8 but is refused here, because json-c keys are read as C
                // strings and would end at it.
                if (c == 0)                          return false;
                // The narrowed second bytes carry the rules: e0 needs a0 or more and f0 needs 90
                // or more against overlong forms, ed stops at 9f before the surrogates, f4 stops
                // at 8f to stay within U+10FFFF. Lead bytes such as c0, c1 and f5 match no branch,
                // so length stays 0.
                if (c < 0x80)                        length = 1;
                else if (c >= 0xc2 && c <= 0xdf)     length = isContinuation (i + 1) ? 2 : 0;
                else if (c == 0xe0)                  length = isContinuation (i + 1, 0xa0) && isContinuation (i + 2) ? 3 : 0;
                else if (c == 0xed)                  length = isContinuation (i + 1, 0x80, 0x9f) && isContinuation (i + 2) ? 3 : 0;
                else if (c >= 0xe1 && c <= 0xef)     length = isContinuation (i + 1) && isContinuation (i + 2) ? 3 : 0;
                else if (c == 0xf0)                  length = isContinuation (i + 1, 0x90) && isContinuation (i + 2) && isContinuation (i + 3) ? 4 : 0;
                else if (c >= 0xf1 && c <= 0xf3)     length = isContinuation (i + 1) && isContinuation (i + 2) && isContinuation (i + 3) ? 4 : 0;
                else if (c == 0xf4)                  length = isContinuation (i + 1, 0x80, 0x8f) && isContinuation (i + 2) && isContinuation (i + 3) ? 4 : 0;

                if (length == 0)
                    return false;

                i += length;
            }

            return true;
        }

        namespace
        {
            bool hasEscapedNul (const char* bytes, size_t size)
            {
                bool inString = false;

                for (size_t i = 0; i < size; ++i)
                {
                    const auto c = bytes[i];

                    if (! inString)
                    {
                        inString = c == '"';
                        continue;
                    }

                    // Reached for unescaped quotes only: the escape branch below steps over the
                    // character after a backslash, so \" does not end the string.
                    if (c == '"')
                    {
                        inString = false;
                    }
                    else if (c == '\\' && i + 1 < size)
                    {
                        // An escape takes the next character, so "\\u0000" is a backslash
                        // followed by text, not a NUL.
                        if (bytes[++i] == 'u' && i + 4 < size && std::memcmp (bytes + i + 1, "0000", 4) == 0)
                            return true;
                    }
                }

                return false;
            }

            // Checks a parsed tree for what the tokener lets through: strings that are not
            // valid UTF-8, empty keys, numbers beyond the doubles and objects holding more
            // than the cap. Recursion is bounded by the tokener's depth limit.
            bool isAcceptable (json_object* node)
            {
                // json-c represents JSON null as a null pointer and reports json_type_null for it,
                // so null children need no test of their own.
                switch (json_object_get_type (node))
                {
                    case json_type_null:
                    case json_type_boolean:
                    case json_type_int:
                        return true;

                    case json_type_double:
                        // A literal too large for a double, such as 1e999, is read as infinity and
                        // refused here.
                        return std::isfinite (json_object_get_double (node));

                    case json_type_string:
                    {
                        // The length is a signed int, so it is tested before the cast; a negative
                        // one would turn into a huge size_t.
                        const auto n = json_object_get_string_len (node);
                        return n >= 0 && isValidUtf8 (json_object_get_string (node), (size_t) n);
                    }

                    case json_type_array:
                    {
                        for (size_t i = 0; i < json_object_array_length (node); ++i)
                            if (! isAcceptable (json_object_array_get_idx (node, i)))
                                return false;

                        return true;
                    }

                    case json_type_object:
                    {
                        // This counts distinct keys, because the tokener has already merged
                        // repeated ones. scanEnvelope counts each key as it is read, repeats
                        // included.
                        if (json_object_object_length (node) > kMaxJsonMembers)
                            return false;

                        json_object_object_foreach (node, key, child)
                        {
                            // strlen gives the full key length because parseJsonTree has already
                            // refused text with an escaped NUL.
                            const auto n = std::strlen (key);

                            if (n == 0 || ! isValidUtf8 (key, n) || ! isAcceptable (child))
                                return false;
                        }

                        return true;
                    }
                }

                return false;
            }

            // The value of a tree that passed isAcceptable.
            juce::var toVar (json_object* node)
            {
                switch (json_object_get_type (node))
                {
                    case json_type_null:    return {};
                    case json_type_boolean: return json_object_get_boolean (node) != 0;
                    case json_type_double:  return json_object_get_double (node);

                    case json_type_int:
                    {
                        // Integers beyond 64 bits saturate.
                        const auto v = (juce::int64) json_object_get_int64 (node);
                        // Values that fit become an int var and larger ones an int64 var:
                        // 4294967296 is stored as int64. Code that reads a number must therefore
                        // accept both isInt and isInt64, as readPayload does.
                        const bool small = v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max();
                        return small ? juce::var ((int) v) : juce::var (v);
                    }

                    case json_type_string:
                        return juce::String::fromUTF8 (json_object_get_string (node), json_object_get_string_len (node));

                    case json_type_array:
                    {
                        juce::Array<juce::var> items;
                        items.ensureStorageAllocated ((int) json_object_array_length (node));

                        for (size_t i = 0; i < json_object_array_length (node); ++i)
                            items.add (toVar (json_object_array_get_idx (node, i)));

                        return juce::var (std::move (items));
                    }

                    case json_type_object:
                    {
                        // The tokener already kept a key given twice in its first place with
                        // its last value.
                        juce::DynamicObject::Ptr object (new juce::DynamicObject());

                        json_object_object_foreach (node, key, child)
                            object->setProperty (juce::String::fromUTF8 (key, (int) std::strlen (key)), toVar (child));

                        // The var takes its own reference, so the object lives on when the local
                        // pointer goes out of scope.
                        return juce::var (object.get());
                    }
                }

                return {};
            }

            using JsonTree = std::unique_ptr<json_object, decltype (&json_object_put)>;

            // Returns an owning tree, or a null pointer when the text is refused. The size limit
            // exists because the tokener takes its length as an int. The UTF-8 and NUL checks run
            // on the raw bytes first, while nothing has been cut or converted.
            JsonTree parseJsonTree (const char* bytes, size_t size, int maxDepth)
            {
                JsonTree none (nullptr, &json_object_put);

                // The tokener keeps keys as C strings: a key with an escaped NUL would be cut
                // short and read as another key, so such text is refused outright.
                if (size > (size_t) std::numeric_limits<int>::max() || ! isValidUtf8 (bytes, size) || hasEscapedNul (bytes, size))
                    return none;

                // json-c's tokener keeps its own stack, so nesting never reaches ours; strict mode
                // takes RFC 8259 JSON only (no comments, single quotes, trailing commas or text
                // after the value).
                const std::unique_ptr<json_tokener, decltype (&json_tokener_free)> tokener (json_tokener_new_ex (maxDepth),
                                                                                            &json_tokener_free);
                if (tokener == nullptr)
                    return none;

                json_tokener_set_flags (tokener.get(), JSON_TOKENER_STRICT | JSON_TOKENER_VALIDATE_UTF8);
                JsonTree root (json_tokener_parse_ex (tokener.get(), bytes, (int) size), &json_object_put);

                // Text that ends inside a value leaves the tokener asking for more input, which is
                // not success. A document that is just null is refused too, since its tree is a
                // null pointer.
                if (root == nullptr || json_tokener_get_error (tokener.get()) != json_tokener_success)
                    return none;

                // From where the tokener stopped, nothing but the four JSON space characters may
                // follow.
                for (auto i = json_tokener_get_parse_end (tokener.get()); i < size; ++i)
                    if (bytes[i] != ' ' && bytes[i] != '\t' && bytes[i] != '\n' && bytes[i] != '\r')
                        return none;

                if (! isAcceptable (root.get()))
                    return none;

                return root;
            }
        }

        // True only when the whole text is one well-formed JSON value. Nesting is tracked in the
        // `open` vector instead of by recursion, so deep input costs no call stack. Fields are
        // filled during the scan and mean something only after a true result.
        bool scanEnvelope (const char* s, size_t n, EnvelopeFields& fields, int maxDepth)
        {
            if (n > (size_t) std::numeric_limits<int>::max() || ! isValidUtf8 (s, n))
                return false;

            size_t i = 0;
            std::string key;

            auto skipSpace = [&]
            {
                while (i < n && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r'))
                    ++i;
            };

            // Writes one code point as one to four bytes. U+20AC takes the third branch: e0 | 2,
            // then 80 | 02, then 80 | 2c, which is e2 82 ac.
            auto appendUtf8 = [] (std::string& out, juce::uint32 c)
            {
                if (c < 0x80)          { out += (char) c; }
                else if (c < 0x800)    { out += (char) (0xc0 | (c >> 6)); out += (char) (0x80 | (c & 0x3f)); }
                else if (c < 0x10000)  { out += (char) (0xe0 | (c >> 12)); out += (char) (0x80 | ((c >> 6) & 0x3f)); out += (char) (0x80 | (c & 0x3f)); }
                else                   { out += (char) (0xf0 | (c >> 18)); out += (char) (0x80 | ((c >> 12) & 0x3f));
                                         out += (char) (0x80 | ((c >> 6) & 0x3f)); out += (char) (0x80 | (c & 0x3f)); }
            };

            // Reads four hex digits without moving `i`, so a caller can look ahead and still leave
            // the text unread.
            auto hex4 = [&] (size_t at, juce::uint32& value)
            {
                value = 0;

                if (at + 4 > n)
                    return false;

                for (size_t k = at; k < at + 4; ++k)
                {
                    const auto d = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) s[k]);

                    if (d < 0)
                        return false;

                    value = (value << 4) | (juce::uint32) d;
                }

                return true;
            };

            // A string at s[i]; its text goes to `out` when given. No NUL, escaped or not.
            auto readString = [&] (std::string* out)
            {
                // Entered with `i` on the opening quote and left just past the closing one. Escape
                // branches leave `i` on their last character, because this loop's own step moves
                // past it.
                for (++i; i < n; ++i)
                {
                    const auto c = (unsigned char) s[i];

                    if (c == '"')
                    {
                        ++i;
                        return true;
                    }

                    // Raw control characters are taken, as the payload's parser takes them.
                    if (c != '\\')
                    {
                        // A null `out` means the string is checked but not kept, which spares
                        // copying text the envelope does not need.
                        if (out != nullptr)
                            *out += (char) c;

                        continue;
                    }

                    if (++i >= n)
                        return false;

                    char plain = 0;

                    switch (s[i])
                    {
                        case '"':  plain = '"';  break;
                        case '\\': plain = '\\'; break;
                        case '/':  plain = '/';  break;
                        case 'b':  plain = '\b'; break;
                        case 'f':  plain = '\f'; break;
                        case 'n':  plain = '\n'; break;
                        case 'r':  plain = '\r'; break;
                        case 't':  plain = '\t'; break;

                        case 'u':
                        {
                            juce::uint32 c1 = 0, c2 = 0;

                            // An escaped NUL is refused, matching the payload's parser, and no C
                            // string made from the result can be cut short.
                            if (! hex4 (i + 1, c1) || c1 == 0)
                                return false;

                            // `i` stood on the 'u' and now stands on the last hex digit.
                            i += 4;

                            // A surrogate without its partner reads as U+FFFD, as in the parser.
                            if (c1 >= 0xd800 && c1 <= 0xdbff && i + 2 < n && s[i + 1] == '\\' && s[i + 2] == 'u'
                                && hex4 (i + 3, c2) && c2 >= 0xdc00 && c2 <= 0xdfff)
                            {
                                // Skips the second escape as well: a backslash, the 'u' and four
                                // digits.
                                i += 6;
                                c1 = 0x10000 + ((c1 - 0xd800) << 10) + (c2 - 0xdc00);
                            }
                            else if (c1 >= 0xd800 && c1 <= 0xdfff)
                            {
                                c1 = 0xfffd;
                            }

                            if (out != nullptr)
                                appendUtf8 (*out, c1);

                            continue;
                        }

                        default:
                            // Escapes outside the JSON set, such as \x, refuse the whole text.
                            return false;
                    }

                    if (out != nullptr)
                        *out += plain;
                }

                return false;
            };

            // Integers of any length are taken (they saturate when read); a fraction or an
            // exponent must give a finite double.
            auto readNumber = [&]
            {
                const auto start = i;
                bool isInteger = true;
                auto digits = [&]
                {
                    const auto from = i;

                    while (i < n && s[i] >= '0' && s[i] <= '9')
                        ++i;

                    return i > from;
                };

                if (s[i] == '-')
                    ++i;

                // A leading zero stands alone. For "012" this takes the 0 and leaves "12", which
                // then fails as neither a comma nor a closing bracket.
                if (i < n && s[i] == '0')
                    ++i;
                else if (! digits())
                    return false;

                if (i < n && s[i] == '.')
                {
                    ++i;
                    isInteger = false;

                    if (! digits())
                        return false;
                }

                if (i < n && (s[i] == 'e' || s[i] == 'E'))
                {
                    ++i;
                    isInteger = false;

                    if (i < n && (s[i] == '+' || s[i] == '-'))
                        ++i;

                    if (! digits())
                        return false;
                }

                // strtod needs a terminated string and the text has no terminator of its own, so
                // the digits are copied first. 1e999 becomes infinite and is refused.
                return isInteger || std::isfinite (std::strtod (std::string (s + start, i - start).c_str(), nullptr));
            };

            // Does not look at the character after the word. "nullx" is still refused, because the
            // x is no valid follower of a value.
            auto readWord = [&] (const char* word)
            {
                const auto length = std::strlen (word);

                if (n - i < length || std::memcmp (s + i, word, length) != 0)
                    return false;

                i += length;
                return true;
            };

            // One entry per container not yet closed, innermost last, with the number of keys read
            // in it so far.
            struct Open { bool isObject; int members; };
            std::vector<Open> open;
            open.reserve ((size_t) maxDepth);
            EnvelopeFields::Member* member = nullptr;   // the envelope member being read

            // A key and its colon; the envelope's own keys are noted at the top level.
            auto readKey = [&]
            {
                // Runs after an opening brace and after each comma in an object. A key is required
                // both times, so {"a":1,} is refused.
                skipSpace();
                key.clear();

                // The text of the key is collected at any depth, as the empty-key test needs it.
                // The count rises for repeated keys too, which bounds the work per object.
                if (i >= n || s[i] != '"' || ! readString (&key) || key.empty() || ++open.back().members > kMaxJsonMembers)
                    return false;

                // Cleared for each key; otherwise the value of an unknown key would be written to
                // the member noted before it.
                member = nullptr;

                // A "payload" or "signature" inside a nested object is not the envelope's own and
                // is passed over.
                if (open.size() == 1)
                {
                    if (key == "format")         member = &fields.format;
                    else if (key == "payload")   member = &fields.payload;
                    else if (key == "signature") member = &fields.signature;
                }

                skipSpace();

                if (i >= n || s[i] != ':')
                    return false;

                ++i;
                return true;
            };

            for (;;)
            {
                // A value.
                skipSpace();

                // Refuses any value that would sit inside maxDepth open containers. With a limit
                // of 2, [[]] passes but [[1]] does not. It also keeps `open` within the storage
                // reserved for it.
                if (i >= n || (int) open.size() >= maxDepth)
                    return false;

                // Taken before a container is pushed, so it refers to the value of an envelope key
                // and not to something inside that value.
                auto* noted = open.size() == 1 ? member : nullptr;
                const auto c = s[i];

                // Replaces whatever an earlier copy of the same key left, so the last value wins,
                // as in the payload's parser. Strings and null refine the kind below; all else
                // stays `other`.
                if (noted != nullptr)
                    *noted = { true, EnvelopeFields::Kind::other, {} };

                if (c == '{' || c == '[')
                {
                    ++i;
                    open.push_back ({ c == '{', 0 });
                    skipSpace();

                    // An empty container closes at once and counts as a finished value. Otherwise
                    // an object needs its first key, while an array goes straight on to its first
                    // element.
                    if (i < n && s[i] == (c == '{' ? '}' : ']'))
                    {
                        ++i;
                        open.pop_back();
                    }
                    else
                    {
                        if (c == '{' && ! readKey())
                            return false;

                        continue;
                    }
                }
                else if (c == '"')
                {
                    std::string text;

                    if (! readString (noted != nullptr ? &text : nullptr))
                        return false;

                    if (noted != nullptr)
                        *noted = { true, EnvelopeFields::Kind::string, juce::String::fromUTF8 (text.data(), (int) text.size()) };
                }
                else if (c == '-' || (c >= '0' && c <= '9'))
                {
                    if (! readNumber())
                        return false;
                }
                else if (readWord ("null"))
                {
                    if (noted != nullptr)
                        noted->kind = EnvelopeFields::Kind::null;
                }
                else if (! readWord ("true") && ! readWord ("false"))
                {
                    return false;
                }

                // After a value: a comma, or the ends of whatever closes here.
                for (;;)
                {
                    skipSpace();

                    // The outermost value is complete, so the text must end here apart from
                    // spaces.
                    if (open.empty())
                        return i == n;

                    if (i >= n)
                        return false;

                    if (s[i] == ',')
                    {
                        ++i;

                        if (open.back().isObject && ! readKey())
                            return false;

                        // Leaves the inner loop to read the next value. In an array a closing
                        // bracket right after the comma is not a value, so [1,] is refused.
                        break;
                    }

                    // The bracket must match the innermost container, which rules out [1}.
                    if (s[i] != (open.back().isObject ? '}' : ']'))
                        return false;

                    // Closing a container completes a value of the one around it, so the loop goes
                    // round again: {"a":[1]} closes two containers in turn.
                    ++i;
                    open.pop_back();
                }
            }
        }

        std::optional<juce::var> parseJson (const char* bytes, size_t size, int maxDepth)
        {
            const auto root = parseJsonTree (bytes, size, maxDepth);

            // nullopt stands for refused text; a var alone could not tell that apart from a null
            // value.
            if (root == nullptr)
                return std::nullopt;

            return toVar (root.get());
        }
    }

    //==============================================================================
    namespace
    {
        using core_detail::refuse;

        const char* const notManifestWhy = "not a Kelvara update manifest";
        const char* const badSchemaWhy = "unknown update list schema";

        // Schema 1, written as an integer (or as 1.0): nothing is converted that could overflow.
        bool isSchemaOne (const juce::var& schema)
        {
            // The type is tested before the conversion because a var also converts text and
            // booleans: the string "1" and true must not count as schema 1.
            return ((schema.isInt() || schema.isInt64()) && static_cast<juce::int64> (schema) == 1)
                || (schema.isDouble() && static_cast<double> (schema) == 1.0);
        }

        // Expects bytes whose signature has been verified. The manifest is built locally and
        // handed out only after the last entry has passed, so a refusal never exposes half a list.
        Opened readPayload (const juce::MemoryBlock& payloadBytes, bool allowLocalHttp)
        {
            const auto parsed = core_detail::parseJson (static_cast<const char*> (payloadBytes.getData()), payloadBytes.getSize());

            if (! parsed || ! parsed->isObject() || ! isSchemaOne ((*parsed)["schema"]))
                return refuse (Refusal::badPayload, badSchemaWhy);

            const auto& payload = *parsed;
            Manifest manifest;
            // Kept as text without a check; a missing value becomes an empty string.
            manifest.issued = payload["issued"].toString();

            // Entries that are not strings, are empty or contain capitals are skipped silently.
            // The list is refused only if no host remains. This must come before the products,
            // whose addresses are checked against these hosts.
            if (const auto* hosts = payload["allowed_hosts"].getArray())
                for (const auto& host : *hosts)
                    if (host.isString())
                        if (const auto name = host.toString(); name.isNotEmpty() && name == name.toLowerCase())
                            manifest.allowedHosts.add (name);

            if (manifest.allowedHosts.isEmpty())
                return refuse (Refusal::badPayload, "the update list names no download hosts");

            auto* products = payload["products"].getDynamicObject();

            if (products == nullptr)
                return refuse (Refusal::badPayload, "the update list has no products");

            for (const auto& product : products->getProperties())
            {
                Release release;
                release.key = product.name.toString();
                release.name = product.value["name"].toString();
                release.notes = product.value["notes"].toString();
                release.page = product.value["page"].toString();
                const auto& K = release.key;

                // If the product is not an object, its lookups give void values and empty strings,
                // so it ends in the refusal below.
                const auto version = Version::parse (product.value["version"].toString());

                if (! version || release.name.isEmpty())
                    return refuse (Refusal::badPayload, K + ": no name or version");

                release.version = *version;

                if (release.page.isNotEmpty() && ! release.page.startsWith ("https://"))
                    return refuse (Refusal::badPayload, K + ": the page is not https");

                auto* platforms = product.value["platforms"].getDynamicObject();

                // An empty platforms object is accepted. The product then has no installers, and
                // evaluate reports noInstaller if its version is newer.
                if (platforms == nullptr)
                    return refuse (Refusal::badPayload, K + ": no platforms");

                for (const auto& platform : platforms->getProperties())
                {
                    const auto L = K + " " + platform.name.toString();
                    const auto& entry = platform.value;
                    const auto& size = entry["size"];

                    Installer installer;
                    installer.url = entry["url"].toString();
                    installer.sha256 = entry["sha256"].toString();
                    installer.minOs = entry["min_os"].toString();
                    // A size written as text or as a fraction becomes 0, which the range test
                    // below refuses.
                    installer.size = (size.isInt() || size.isInt64()) ? static_cast<juce::int64> (size) : 0;

                    if (! urlAllowed (installer.url, manifest.allowedHosts, allowLocalHttp))
                        return refuse (Refusal::badPayload, L + ": the installer is not https on an allowed host");

                    // The upper bound is 4 GiB and is itself allowed; one byte more is refused.
                    if (installer.size < 1 || installer.size > 4294967296LL)
                        return refuse (Refusal::badPayload, L + ": no size");

                    if (! core_detail::isHex64 (installer.sha256))
                        return refuse (Refusal::badPayload, L + ": no sha256");

                    // An absent min_os is an empty string and means no minimum. Text that is
                    // present must parse, so evaluate can rely on it.
                    if (installer.minOs.isNotEmpty() && ! Version::parse (installer.minOs))
                        return refuse (Refusal::badPayload, L + ": min_os is not a version");

                    release.installers[platform.name.toString()] = installer;
                }

                manifest.products[K] = release;
            }

            Opened accepted;
            accepted.manifest = std::move (manifest);
            return accepted;
        }

        // The order of checks decides which reason is reported: first the shape of the envelope,
        // then a missing signature, then the base64 of both texts, then the signature itself. The
        // payload's content is not parsed until the signature has verified.
        Opened openEnvelope (const char* bytes, size_t size, const PublicKey& publicKey, bool allowLocalHttp)
        {
            // Unsigned text: checked as strict JSON in one pass that keeps nothing but the
            // three members of the envelope.
            core_detail::EnvelopeFields envelope;
            using Kind = core_detail::EnvelopeFields::Kind;

            // Leading spaces are skipped so that the next test can require an object; scanEnvelope
            // alone would accept any JSON value.
            while (size > 0 && (bytes[0] == ' ' || bytes[0] == '\t' || bytes[0] == '\n' || bytes[0] == '\r'))
                ++bytes, --size;

            if (size == 0 || bytes[0] != '{' || ! core_detail::scanEnvelope (bytes, size, envelope))
                return refuse (Refusal::notManifest, notManifestWhy);

            if (envelope.format.kind != Kind::string || envelope.format.text != kManifestFormat)
                return refuse (Refusal::notManifest, notManifestWhy);

            if (envelope.payload.kind != Kind::string)
                return refuse (Refusal::notManifest, notManifestWhy);

            const auto& payloadText = envelope.payload.text;
            const auto& signatureText = envelope.signature.text;

            // Missing, null or empty is unsigned; any other value that is not a string can
            // never be a signature.
            if (! envelope.signature.present || envelope.signature.kind == Kind::null
                || (envelope.signature.kind == Kind::string && signatureText.isEmpty()))
                return refuse (Refusal::notSigned, "the update list is not signed");

            juce::MemoryBlock payloadBytes, signatureBytes;

            // Comes after the unsigned case, so a list with neither a signature nor a readable
            // payload is reported as not signed.
            if (payloadText.isEmpty() || ! core_detail::decodeBase64 (payloadText, payloadBytes)
                || payloadBytes.getSize() == 0)
                return refuse (Refusal::notManifest, "the update list's payload is not base64");

            if (envelope.signature.kind != Kind::string || ! core_detail::decodeBase64 (signatureText, signatureBytes) || signatureBytes.getSize() != 64)
                return refuse (Refusal::badSignature, "the update list's signature is malformed");

            // The signed message: the format tag, one line feed, the payload bytes.
            juce::MemoryBlock message;
            // strlen leaves out the terminating NUL, which is not part of the signed message.
            // Changing the tag, the line feed or their order makes existing signatures fail.
            message.append (kManifestFormat, std::strlen (kManifestFormat));
            message.append ("\n", 1);
            message.append (payloadBytes.getData(), payloadBytes.getSize());

            Signature signed64;
            signatureBytes.copyTo (signed64.data(), 0, signed64.size());

            if (! verifySignature (signed64, publicKey, message.getData(), message.getSize()))
                return refuse (Refusal::badSignature, "the update list's signature does not verify");

            // Passes on the same decoded bytes that went into the verified message, so what is
            // parsed is exactly what was signed.
            return readPayload (payloadBytes, allowLocalHttp);
        }
    }

    Opened openManifest (const juce::String& text, const PublicKey& publicKey, bool allowLocalHttp)
    {
        // The byte count excludes the terminating NUL; including it would make the UTF-8 check
        // refuse the text.
        return openEnvelope (text.toRawUTF8(), text.getNumBytesAsUTF8(), publicKey, allowLocalHttp);
    }

    Opened openManifest (const void* data, size_t size, const PublicKey& publicKey, bool allowLocalHttp)
    {
        return openEnvelope (static_cast<const char*> (data), size, publicKey, allowLocalHttp);
    }

    Opened openManifest (const juce::MemoryBlock& reply, const PublicKey& publicKey, bool allowLocalHttp)
    {
        return openManifest (reply.getData(), reply.getSize(), publicKey, allowLocalHttp);
    }

    //==============================================================================
    Verdict evaluate (const Manifest& manifest, const juce::String& productKey,
                      const Version& current, const juce::String& platform,
                      const std::optional<Version>& os)
    {
        // Starts as noProduct and is narrowed step by step. Each early return keeps what was found
        // so far, so a caller can still show the release when no installer fits.
        Verdict verdict;
        verdict.kind = Verdict::noProduct;
        verdict.current = current;

        const auto product = manifest.products.find (productKey);

        if (product == manifest.products.end())
            return verdict;

        verdict.release = product->second;

        // An equal version is not newer: 1.2 in the list against a running 1.2.0 compares as 0.
        // This comes before the platform lookup, so a current build is not told that its installer
        // is missing.
        if (verdict.release.version.compare (current) <= 0)
        {
            verdict.kind = Verdict::notNewer;
            return verdict;
        }

        const auto installer = verdict.release.installers.find (platform);

        if (installer == verdict.release.installers.end())
        {
            verdict.kind = Verdict::noInstaller;
            return verdict;
        }

        // Filled in before the system check, so an osTooOld verdict still carries the installer
        // and its minOs.
        verdict.installer = installer->second;

        // With an unknown system version or no minimum the check is skipped and the release counts
        // as newer. With a minimum of "11", system 10.15.7 is too old; with "10.15" it passes.
        if (os && verdict.installer.minOs.isNotEmpty())
            if (const auto minOs = Version::parse (verdict.installer.minOs); minOs && os->compare (*minOs) < 0)
            {
                verdict.kind = Verdict::osTooOld;
                return verdict;
            }

        verdict.kind = Verdict::newer;
        return verdict;
    }

    std::optional<Version> thisOsVersion()
    {
        // Gives nullopt when the system's name has no word that starts with a digit.
        return core_detail::osVersionFromName (juce::SystemStats::getOperatingSystemName());
    }
}
