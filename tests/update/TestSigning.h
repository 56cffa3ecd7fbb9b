#pragma once

// A signing key for tests and the fuzz target only: the product's private key is never
// needed. Lists are built and signed here exactly as the signing service does.

#include "update/Signature.h"
#include "update/UpdateList.h"

#include <juce_core/juce_core.h>
#include <sodium.h>

#include <cstring>
#include <functional>
#include <string>

namespace kelvara::update::testing
{
    struct TestSigner
    {
        PublicKey publicKey {};
        unsigned char secretKey[crypto_sign_SECRETKEYBYTES] {};

        explicit TestSigner (const char* seedText = "kelvara update test signer")
        {
            cryptoLibraryReady();
            unsigned char seed[crypto_sign_SEEDBYTES];
            crypto_generichash (seed, sizeof (seed), reinterpret_cast<const unsigned char*> (seedText),
                                std::strlen (seedText), nullptr, 0);
            crypto_sign_seed_keypair (publicKey.data(), secretKey, seed);
        }

        Signature sign (const void* message, size_t size) const
        {
            Signature signature {};
            crypto_sign_detached (signature.data(), nullptr, static_cast<const unsigned char*> (message),
                                  size, secretKey);
            return signature;
        }

        /** The signed message of a payload: the format tag, a line feed, the payload. */
        static juce::MemoryBlock signedMessage (const juce::String& payload)
        {
            juce::MemoryBlock m;
            m.append (kManifestFormat, std::strlen (kManifestFormat));
            m.append ("\n", 1);
            m.append (payload.toRawUTF8(), payload.getNumBytesAsUTF8());
            return m;
        }

        juce::String signatureOf (const juce::MemoryBlock& message) const
        {
            const auto s = sign (message.getData(), message.getSize());
            return juce::Base64::toBase64 (s.data(), s.size());
        }

        /** A complete, correctly signed envelope around the payload text. */
        juce::String envelope (const juce::String& payload) const
        {
            return envelopeOf (kManifestFormat, base64Of (payload), signatureOf (signedMessage (payload)));
        }

        static juce::String base64Of (const juce::String& text)
        {
            return juce::Base64::toBase64 (text.toRawUTF8(), text.getNumBytesAsUTF8());
        }

        static juce::String envelopeOf (const juce::String& format, const juce::String& payloadBase64,
                                        const juce::String& signatureBase64)
        {
            return "{\"format\": \"" + format + "\", \"payload\": \"" + payloadBase64
                 + "\", \"signature\": \"" + signatureBase64 + "\"}";
        }
    };

    /** A payload with one allowed host and the given products object. */
    inline juce::String payloadWith (const juce::String& products,
                                     const juce::String& hosts = "[\"downloads.kelvara.com\"]",
                                     const juce::String& schema = "1")
    {
        return "{\"schema\": " + schema + ", \"issued\": \"2026-12-01\", \"allowed_hosts\": " + hosts
             + ", \"products\": " + products + "}";
    }

    /** A product entry "Skelder" with one installer for the given platform. */
    inline juce::String skelderProduct (const juce::String& version = "1.1.0",
                                        const juce::String& installer = {},
                                        const juce::String& platform = "mac-universal")
    {
        const auto entry = installer.isNotEmpty()
            ? installer
            : juce::String ("{\"url\": \"https://downloads.kelvara.com/skelder/Skelder-1.1.0.pkg\", "
                            "\"sha256\": \"" + juce::String::repeatedString ("ab", 32) + "\", "
                            "\"size\": 123456, \"min_os\": \"12.0\"}");

        return "{\"Skelder\": {\"name\": \"Skelder Dub Siren Effect\", \"notes\": \"Fixes.\", "
               "\"page\": \"https://kelvara.com/skelder\", \"version\": \"" + version + "\", "
               "\"platforms\": {\"" + platform + "\": " + entry + "}}}";
    }

    /** A signed envelope of about `bytes` bytes whose first members, `prefix`, then
        `filler` as often as fits, then `close`, come before the three that count. */
    inline std::string paddedEnvelope (const TestSigner& signer, size_t bytes, const std::string& prefix,
                                       const std::function<void (std::string&)>& filler, const std::string& close)
    {
        const auto tail = close + signer.envelope (payloadWith (skelderProduct())).substring (1).toStdString();
        auto text = "{" + prefix;

        while (text.size() + tail.size() < bytes)
            filler (text);

        return text + tail;
    }

    /** A signed envelope of about `bytes` bytes of distinct three-letter keys ("abc":0, eight
        bytes each), all in the envelope itself or in objects of as many as one may hold. */
    inline std::string envelopeOfManyKeys (const TestSigner& signer, size_t bytes, bool inObjectsUnderTheCap)
    {
        static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        int n = 0;

        return paddedEnvelope (signer, bytes, inObjectsUnderTheCap ? "\"x\":[{\"-\":0" : "", [&] (std::string& text)
        {
            const int i = n++;

            if (inObjectsUnderTheCap && i % (kMaxJsonMembers - 1) == 0)
                text += "},{\"-\":0";

            text += inObjectsUnderTheCap ? ",\"" : "\"";
            text += alphabet[i % 62];
            text += alphabet[(i / 62) % 62];
            text += alphabet[(i / 3844) % 62];
            text += inObjectsUnderTheCap ? "\":0" : "\":0,";
        }, inObjectsUnderTheCap ? "}]," : "");
    }
}
