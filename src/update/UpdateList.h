#pragma once

#include "update/Signature.h"

#include <juce_core/juce_core.h>

#include <map>
#include <optional>
#include <vector>

// The signed update list: its envelope, the signature check, the payload with products,
// platforms and installers, version numbers, and the evaluation of a list for one product
// on one platform. Pure functions of their inputs: no state, no files, no network.

namespace kelvara::update
{
    /** A version number: one to four parts, most significant first (1.2.10 is {1, 2, 10}). */
    struct Version
    {
        std::vector<int> parts;

        /** Leading "v"/"V" and surrounding white space allowed; at most four parts of at
            most six digits each; no empty parts. Anything else gives no value. */
        static std::optional<Version> parse (const juce::String& text);

        juce::String toString() const;

        /** -1, 0 or +1, comparing part by part with missing parts counting as 0. */
        int compare (const Version& other) const;
    };

    /** One platform's download. */
    struct Installer
    {
        juce::String url;
        juce::int64 size = 0;
        juce::String sha256;   // 64 lower-case hex digits
        juce::String minOs;    // empty for none
    };

    /** One product's entry of the list. */
    struct Release
    {
        juce::String key;
        juce::String name;
        juce::String notes;
        juce::String page;     // empty, or an https address
        Version version;
        std::map<juce::String, Installer> installers;   // platform key -> download
    };

    /** An accepted list. */
    struct Manifest
    {
        juce::String issued;
        juce::StringArray allowedHosts;
        std::map<juce::String, Release> products;       // product key -> release
    };

    enum class Refusal : int
    {
        none = 0,
        notManifest = 1,
        notSigned = 2,
        badSignature = 3,
        badPayload = 4
    };

    /** The result of opening a list: accepted (refusal none, empty why) or refused. */
    struct Opened
    {
        Refusal refusal = Refusal::none;
        juce::String why;
        Manifest manifest;
    };

    /** What an accepted list means for this product on this platform. */
    struct Verdict
    {
        enum Kind : int
        {
            notNewer = 0,
            newer = 1,
            noProduct = 2,
            noInstaller = 3,
            osTooOld = 4
        };

        Kind kind = noProduct;
        Version current;
        Release release;       // empty for noProduct
        Installer installer;   // filled for newer and osTooOld
    };

    /** The format tag of the envelope; also the first line of the signed message. */
    inline constexpr const char* kManifestFormat = "kelvara-update-manifest/1";

    /** Nesting depth above which a list is refused before it is parsed. */
    inline constexpr int kMaxJsonDepth = 32;

    /** Members an object of a list may hold; a list with a larger object is refused. The
        framework's objects find a key by walking their members, so an unchecked reply
        could make reading it take time that grows with the square of its keys. */
    inline constexpr int kMaxJsonMembers = 1024;

    /** Checks the envelope and its signature against `publicKey`, then reads the signed
        payload. The first failing step gives its refusal; nothing of a refused list survives. */
    Opened openManifest (const juce::String& text, const PublicKey& publicKey, bool allowLocalHttp);

    /** The same for the reply's raw bytes: bytes that are not valid UTF-8 are refused as
        not a manifest before anything else is looked at. */
    Opened openManifest (const void* data, size_t size, const PublicKey& publicKey, bool allowLocalHttp);
    Opened openManifest (const juce::MemoryBlock& reply, const PublicKey& publicKey, bool allowLocalHttp);

    Verdict evaluate (const Manifest& manifest, const juce::String& productKey,
                      const Version& current, const juce::String& platform,
                      const std::optional<Version>& os);

    /** The running system's version, taken from the last number in its name. */
    std::optional<Version> thisOsVersion();

    namespace core_detail
    {
        Opened refuse (Refusal refusal, const juce::String& why);

        /** Exactly 64 characters, each of "0123456789abcdef". */
        bool isHex64 (const juce::String& text);

        /** The version at the end of a system name such as "Mac OSX 14.5". */
        std::optional<Version> osVersionFromName (const juce::String& systemName);

        /** Strict standard Base64 (RFC 4648): groups of four characters of the standard
            alphabet, padding only at the very end. False for anything else. */
        bool decodeBase64 (const juce::String& text, juce::MemoryBlock& out);

        /** Valid UTF-8 (RFC 3629) without NUL bytes. The framework's strings must never be
            made from anything else: it reads and writes past their end. */
        bool isValidUtf8 (const char* bytes, size_t size);

        /** The JSON value of the bytes (RFC 8259, strict: one value, no comments, no single
            quotes, no trailing commas), or nothing when they are not such JSON, are not valid
            UTF-8, hold NUL (escaped or not, in a value or a key), an empty key, a number beyond
            the doubles or an object of more than kMaxJsonMembers members, or nest brackets
            deeper than `maxDepth`. Read by json-c's tokener, which keeps its own
            stack instead of recursing. */
        std::optional<juce::var> parseJson (const char* bytes, size_t size, int maxDepth = kMaxJsonDepth);

        /** The three members of the envelope, as the last of each key left them. */
        struct EnvelopeFields
        {
            enum class Kind { missing, null, string, other };
            struct Member { bool present = false; Kind kind = Kind::missing; juce::String text; };
            Member format, payload, signature;
        };

        /** Checks the bytes as one strict JSON value under the same rules as `parseJson`,
            in one pass without building anything, and keeps only the top-level members
            "format", "payload" and "signature" of an object. False when they are not such
            JSON. Time grows with the length of the text alone. */
        bool scanEnvelope (const char* bytes, size_t size, EnvelopeFields& fields, int maxDepth = kMaxJsonDepth);
    }
}
