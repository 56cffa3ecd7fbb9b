/*
 * Opens a signed update list and decides what it means for one product on one platform. The
 * openManifest overloads all end in openEnvelope, which parses the outer JSON, decodes payload and
 * signature from Base64, verifies the signature and only then hands the payload to readPayload.
 * There the payload goes through parseJson as a document of its own and is checked field by field.
 * The first failure returns an Opened built by refuse, with an empty Manifest. An accepted
 * Manifest goes to evaluate, which compares Version values and gives a Verdict.
 */
#include "update/UpdateList.h"

#include "update/UrlPolicy.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include <json-c/json.h>

namespace kelvara::update
{
    //==============================================================================
    std::optional<Version> Version::parse (const juce::String& text)
    {
        // White space is trimmed before the prefix is removed and not again afterwards: " v1.2 "
        // parses, while "v 1.2" fails the digit test.
        auto t = text.trim();

        if (t.startsWithChar ('v') || t.startsWithChar ('V'))
            t = t.substring (1);

        // Text that passes begins and ends with a digit and has no two points in a row, so the
        // split below yields no empty pieces. A lone "v" is empty by now and stops here.
        if (t.isEmpty() || ! t.containsOnly ("0123456789.") || t.startsWithChar ('.')
            || t.endsWithChar ('.') || t.contains (".."))
            return std::nullopt;

        const auto pieces = juce::StringArray::fromTokens (t, ".", "");

        if (pieces.size() > 4)
            return std::nullopt;

        Version v;

        for (const auto& piece : pieces)
        {
            // Six digits keep each part at 999999 or less, so getIntValue cannot overflow an int.
            if (piece.isEmpty() || piece.length() > 6)
                return std::nullopt;

            v.parts.push_back (piece.getIntValue());
        }

        return v;
    }

    juce::String Version::toString() const
    {
        // The text is rebuilt from the numbers, so a prefix and leading zeros do not come back:
        // "v1.02" parses to {1, 2} and prints as "1.2".
        juce::StringArray texts;

        for (auto part : parts)
            texts.add (juce::String (part));

        return texts.joinIntoString (".");
    }

    int Version::compare (const Version& other) const
    {
        const auto length = std::max (parts.size(), other.parts.size());

        for (size_t i = 0; i < length; ++i)
        {
            // Padding with 0 makes 1.2 and 1.2.0 equal. Parts compare as numbers, not text: 1.10
            // against 1.9 meets 10 and 9 at i = 1 and returns 1.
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
        // The manifest stays default constructed, so a refusal from halfway through readPayload
        // passes on nothing collected up to then.
        Opened refuse (Refusal refusal, const juce::String& why)
        {
            Opened result;
            result.refusal = refusal;
            result.why = why;
            return result;
        }

        bool isHex64 (const juce::String& text)
        {
            return text.length() == 64 && text.containsOnly ("0123456789abcdef");
        }

        std::optional<Version> osVersionFromName (const juce::String& systemName)
        {
            const auto words = juce::StringArray::fromTokens (systemName, " ", "");

            // The search runs from the right and stops at the first word that starts with a digit,
            // even if that word does not parse. "Mac OSX 14.5" gives {14, 5}; a last word like
            // "14.5beta" gives no value instead of moving on to an earlier word.
            for (int i = words.size(); --i >= 0;)
                if (juce::CharacterFunctions::isDigit (words[i][0]))
                    return Version::parse (words[i]);

            return std::nullopt;
        }

        // Turns each group of four characters into four 6-bit values and packs them into one to
        // three bytes. After a false return `out` may still hold the bytes of earlier groups and
        // must not be used. Empty text succeeds with an empty block, so callers that need content
        // have to test for it.
        bool decodeBase64 (const juce::String& text, juce::MemoryBlock& out)
        {
            const auto* s = text.toRawUTF8();
            const auto n = text.getNumBytesAsUTF8();

            out.reset();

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
                // Only the last group can have padding. An "=" anywhere else, or third without a
                // fourth as in "QQ=Q", reaches value(), gives -1 and ends the decoding.
                const int pad = (last && s[i + 3] == '=') ? (s[i + 2] == '=' ? 2 : 1) : 0;
                int group[4] = {};

                for (int k = 0; k < 4 - pad; ++k)
                    if ((group[k] = value (s[i + (size_t) k])) < 0)
                        return false;

                // Padding stands only at the end, and the bits it hides must be zero so
                // that each byte string has exactly one text.
                if ((pad == 1 && (group[2] & 0x3) != 0) || (pad == 2 && (group[1] & 0xf) != 0))
                    return false;

                // For "QQ==" the group is 16, 16, 0, 0 with pad 2: (16 << 2) | (16 >> 4) is 65,
                // and the two writes below are skipped. "QR==" has 17 in second place, whose low
                // four bits are 1, so the test above refuses it.
                bytes.writeByte ((char) ((group[0] << 2) | (group[1] >> 4)));

                if (pad < 2)
                    bytes.writeByte ((char) (((group[1] & 0xf) << 4) | (group[2] >> 2)));

                if (pad < 1)
                    bytes.writeByte ((char) (((group[2] & 0x3) << 6) | group[3]));
            }

            // The stream may have grown the block beyond what was written; flushing cuts it to the
            // exact byte count, which openEnvelope relies on when it tests sizes.
            bytes.flush();
            return true;
        }

        // RFC 3629: no overlong forms, no surrogates, nothing above U+10FFFF.
        bool isValidUtf8 (const char* bytes, size_t n)
        {
            const auto* b = reinterpret_cast<const unsigned char*> (bytes);

            // The test of `at` against n comes first, so a sequence cut off by the end of the data
            // is refused without reading past it. Narrower bounds are passed for lead bytes whose
            // second byte has a smaller range.
            auto isContinuation = [&] (size_t at, unsigned char lo = 0x80, unsigned char hi = 0xbf)
            {
                return at < n && b[at] >= lo && b[at] <= hi;
            };

            for (size_t i = 0; i < n;)
            {
                const auto c = b[i];
                // Zero means refusal. It remains for lead bytes that no branch takes (0x80 to
                // 0xc1, and 0xf5 upwards) and is set when a continuation fails: e0 80 80 is
                // overlong, and its 0x80 lies below the 0xa0 required after e0.
                size_t length = 0;

                if (c == 0)                          return false;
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
            // The value of a parsed JSON node, or nothing when it holds a string that is not
            // valid UTF-8 without NUL, an empty key or a number beyond the doubles. Recursion
            // is bounded by the tokener's depth limit.
            std::optional<juce::var> toVar (json_object* node)
            {
                // json-c represents a JSON null as a null pointer and reports json_type_null for
                // it, so null children need no test before the switch.
                switch (json_object_get_type (node))
                {
                    case json_type_null:    return juce::var();
                    case json_type_boolean: return juce::var (json_object_get_boolean (node) != 0);

                    case json_type_double:
                    {
                        // A literal such as 1e999 is well-formed JSON but becomes infinity as a
                        // double, so it is refused here.
                        const auto d = json_object_get_double (node);
                        return std::isfinite (d) ? std::optional<juce::var> (d) : std::nullopt;
                    }

                    case json_type_int:
                    {
                        // Integers beyond 64 bits saturate.
                        const auto v = (juce::int64) json_object_get_int64 (node);
                        // An integer arrives as int or int64 depending on its value, so code that
                        // reads one has to accept both types, as isSchemaOne and the installer
                        // size do.
                        const bool small = v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max();
                        return small ? juce::var ((int) v) : juce::var (v);
                    }

                    case json_type_string:
                    {
                        const auto* s = json_object_get_string (node);
                        // The length comes from json-c and not from strlen, so an escaped NUL
                        // inside the string lies within the tested range and makes isValidUtf8
                        // refuse it.
                        const auto n = json_object_get_string_len (node);

                        if (n < 0 || ! isValidUtf8 (s, (size_t) n))
                            return std::nullopt;

                        return juce::var (juce::String::fromUTF8 (s, n));
                    }

                    case json_type_array:
                    {
                        juce::Array<juce::var> items;

                        for (size_t i = 0; i < json_object_array_length (node); ++i)
                        {
                            // One bad element refuses the whole document, because the empty result
                            // is passed up through every level.
                            auto item = toVar (json_object_array_get_idx (node, i));

                            if (! item)
                                return std::nullopt;

                            items.add (std::move (*item));
                        }

                        return juce::var (std::move (items));
                    }

                    case json_type_object:
                    {
                        // A key given twice keeps its first place and its last value.
                        juce::DynamicObject::Ptr object (new juce::DynamicObject());
                        json_object_object_foreach (node, key, child)
                        {
                            const auto n = std::strlen (key);
                            auto value = toVar (child);

                            if (n == 0 || ! isValidUtf8 (key, n) || ! value)
                                return std::nullopt;

                            object->setProperty (juce::String::fromUTF8 (key, (int) n), std::move (*value));
                        }

                        // The var takes its own reference to the object, which therefore outlives
                        // the local Ptr.
                        return juce::var (object.get());
                    }
                }

                return std::nullopt;
            }
        }

        std::optional<juce::var> parseJson (const char* bytes, size_t size, int maxDepth)
        {
            // The tokener takes its length as an int, so larger sizes must be turned away before
            // the cast below.
            if (size > (size_t) std::numeric_limits<int>::max() || ! isValidUtf8 (bytes, size))
                return std::nullopt;

            // json-c's tokener keeps its own stack, so nesting never reaches ours; strict mode
            // takes RFC 8259 JSON only (no comments, single quotes, trailing commas or text
            // after the value).
            const std::unique_ptr<json_tokener, decltype (&json_tokener_free)> tokener (json_tokener_new_ex (maxDepth),
                                                                                        &json_tokener_free);
            if (tokener == nullptr)
                return std::nullopt;

            json_tokener_set_flags (tokener.get(), JSON_TOKENER_STRICT | JSON_TOKENER_VALIDATE_UTF8);
            const std::unique_ptr<json_object, decltype (&json_object_put)> root (json_tokener_parse_ex (tokener.get(), bytes, (int) size),
                                                                                 &json_object_put);

            // The text `null` parses with success but has a null root, so it is refused too. Input
            // that ends too early leaves the tokener waiting for more, which is not success
            // either.
            if (root == nullptr || json_tokener_get_error (tokener.get()) != json_tokener_success)
                return std::nullopt;

            // Whatever the tokener left unread may only be JSON's four white space characters, so
            // "{} x" gives no value.
            for (auto i = json_tokener_get_parse_end (tokener.get()); i < size; ++i)
                if (bytes[i] != ' ' && bytes[i] != '\t' && bytes[i] != '\n' && bytes[i] != '\r')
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
            // The type is tested before the value, so the text "1" or the value true does not pass
            // as schema 1.
            return ((schema.isInt() || schema.isInt64()) && static_cast<juce::int64> (schema) == 1)
                || (schema.isDouble() && static_cast<double> (schema) == 1.0);
        }

        // Fills a local Manifest and returns it only once each product and platform has passed;
        // one bad entry refuses the whole list. Empty "products" or "platforms" objects are
        // accepted, and evaluate then finds no product or no installer. The signature must have
        // been verified before this is called.
        Opened readPayload (const juce::MemoryBlock& payloadBytes, bool allowLocalHttp)
        {
            const auto parsed = core_detail::parseJson (static_cast<const char*> (payloadBytes.getData()), payloadBytes.getSize());

            // A payload that is not JSON, is not an object or lacks the schema gets the same
            // message. A missing member reads as a void var, which isSchemaOne turns down.
            if (! parsed || ! parsed->isObject() || ! isSchemaOne ((*parsed)["schema"]))
                return refuse (Refusal::badPayload, badSchemaWhy);

            const auto& payload = *parsed;
            Manifest manifest;
            manifest.issued = payload["issued"].toString();

            // Entries that are not strings, are empty or contain capitals are skipped, not
            // refused; the list stands as long as one name remains. The hosts must be read before
            // the products, since each installer address is checked against them.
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

                const auto version = Version::parse (product.value["version"].toString());

                if (! version || release.name.isEmpty())
                    return refuse (Refusal::badPayload, K + ": no name or version");

                release.version = *version;

                // The page is optional; one that is given must start with the scheme in lower
                // case.
                if (release.page.isNotEmpty() && ! release.page.startsWith ("https://"))
                    return refuse (Refusal::badPayload, K + ": the page is not https");

                auto* platforms = product.value["platforms"].getDynamicObject();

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
                    // Anything but a JSON integer becomes 0, which the range test below refuses,
                    // so neither 1024.0 nor "1024" counts as a size. The upper limit 4294967296 is
                    // itself allowed.
                    installer.size = (size.isInt() || size.isInt64()) ? static_cast<juce::int64> (size) : 0;

                    if (! urlAllowed (installer.url, manifest.allowedHosts, allowLocalHttp))
                        return refuse (Refusal::badPayload, L + ": the installer is not https on an allowed host");

                    if (installer.size < 1 || installer.size > 4294967296LL)
                        return refuse (Refusal::badPayload, L + ": no size");

                    if (! core_detail::isHex64 (installer.sha256))
                        return refuse (Refusal::badPayload, L + ": no sha256");

                    // The requirement is stored as text and parsed again in evaluate; checking it
                    // here ensures that the later parse gives a value for a list opened this way.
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

        // The payload is decoded but not interpreted until its signature verifies. The order of
        // the tests decides which Refusal is reported: a list with no signature and a broken
        // payload text gives notSigned, because the signature's presence is tested first.
        Opened openEnvelope (const char* bytes, size_t size, const PublicKey& publicKey, bool allowLocalHttp)
        {
            const auto parsed = core_detail::parseJson (bytes, size);

            if (! parsed || ! parsed->isObject())
                return refuse (Refusal::notManifest, notManifestWhy);

            const auto& document = *parsed;

            if (document["format"].toString() != kManifestFormat)
                return refuse (Refusal::notManifest, notManifestWhy);

            const auto& payload = document["payload"];

            // The type test is needed because toString would turn a number into text: a payload of
            // 1234 would become "1234", four valid Base64 characters.
            if (! payload.isString())
                return refuse (Refusal::notManifest, notManifestWhy);

            const auto signatureText = document["signature"].toString();

            // A missing, null or empty signature counts as unsigned; one that is there but does
            // not decode to 64 bytes is reported as badSignature further down.
            if (! document.hasProperty ("signature") || signatureText.isEmpty())
                return refuse (Refusal::notSigned, "the update list is not signed");

            juce::MemoryBlock payloadBytes, signatureBytes;

            if (payload.toString().isEmpty() || ! core_detail::decodeBase64 (payload.toString(), payloadBytes)
                || payloadBytes.getSize() == 0)
                return refuse (Refusal::notManifest, "the update list's payload is not base64");

            if (! core_detail::decodeBase64 (signatureText, signatureBytes) || signatureBytes.getSize() != 64)
                return refuse (Refusal::badSignature, "the update list's signature is malformed");

            // The signed message: the format tag, one line feed, the payload bytes.
            juce::MemoryBlock message;
            // The signature covers the decoded payload, not its Base64 text, so a signer must
            // build exactly these bytes. One made over the payload alone does not match. strlen
            // leaves out the tag's terminating NUL.
            message.append (kManifestFormat, std::strlen (kManifestFormat));
            message.append ("\n", 1);
            message.append (payloadBytes.getData(), payloadBytes.getSize());

            Signature signature;
            signatureBytes.copyTo (signature.data(), 0, signature.size());

            if (! verifySignature (signature, publicKey, message.getData(), message.getSize()))
                return refuse (Refusal::badSignature, "the update list's signature does not verify");

            // Reads the very bytes that went into the verified message, not the document again.
            return readPayload (payloadBytes, allowLocalHttp);
        }
    }

    Opened openManifest (const juce::String& text, const PublicKey& publicKey, bool allowLocalHttp)
    {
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
        // Each return leaves filled what was found up to then: the release after the product
        // lookup, the installer after the platform lookup. Since versions are compared first, a
        // product that is up to date gives notNewer even when the platform has no installer.
        Verdict verdict;
        verdict.kind = Verdict::noProduct;
        verdict.current = current;

        const auto product = manifest.products.find (productKey);

        if (product == manifest.products.end())
            return verdict;

        verdict.release = product->second;

        // Equal counts as not newer: a listed 1.2.0 against a current 1.2 compares as 0. A listed
        // version older than the current one gives -1 and ends here as well.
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

        verdict.installer = installer->second;

        // The requirement applies only when both sides are known; without an `os` value the
        // verdict is newer. With minOs "11", a system at 10.15 compares 10 with 11, gives -1 and
        // is too old, while 11.0 compares as 0 and passes.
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
        // There is no value when the name has no word starting with a digit, or when the word
        // found does not parse; evaluate then skips its system check.
        return core_detail::osVersionFromName (juce::SystemStats::getOperatingSystemName());
    }
}
