/*
 * Builds the named inputs for fuzzing openManifest, each with the verdict expected under the test
 * signer's key. A payload is written as JSON text, then signed whole through envelope, or
 * assembled by envelopeOf with one part spoiled. The corpus test compares the results with the
 * files on disk and opens each one, so a change here also calls for writing those files again.
 */
#pragma once

#include "TestSigning.h"

#include <string>
#include <vector>

namespace kelvara::update::testing
{
    struct Seed
    {
        // Doubles as the file name in the corpus folder, so it must be unique.
        std::string name;
        std::string bytes;
        bool accepted;   // opens with the test signer's key
    };

    /** Seeds for the openManifest fuzz target: signed lists that open with the test key,
        and lists broken at each step of the check. Signatures are deterministic, so the
        same files come out every time. */
    inline std::vector<Seed> openManifestSeeds()
    {
        const TestSigner signer;
        // 32 times "5e" gives 64 hex digits, the length of a SHA-256 digest; no real file stands
        // behind it.
        const auto hex = juce::String::repeatedString ("5e", 32);
        // Later seeds edit this text by replacing "48213377" and ".pkg". If either is changed
        // here, the replacement silently does nothing, and signed-bad-size would carry a valid
        // size.
        const auto installer = "{\"url\": \"https://downloads.kelvara.com/Skelder-1.1.0.pkg\", \"sha256\": \"" + hex
                             + "\", \"size\": 48213377, \"min_os\": \"11.0\"}";
        const auto full = payloadWith ("{\"Skelder\": {\"name\": \"Skelder Dub Siren Effect\", \"notes\": \"Faster echo.\\nNew shapes.\", "
                                       "\"page\": \"https://kelvara.com/skelder\", \"version\": \"1.1.0\", "
                                       "\"platforms\": {\"mac-universal\": " + installer + ", \"win-x64\": " + installer.replace (".pkg", "-Setup.exe") + "}}, "
                                       "\"Other\": {\"name\": \"Other\", \"version\": \"2.0\", \"platforms\": {}}}",
                                       "[\"downloads.kelvara.com\", \"cdn.kelvara.com\"]");

        auto seed = [] (const char* name, const juce::String& text, bool accepted)
        {
            return Seed { name, text.toStdString(), accepted };
        };

        // Payload and signature are kept apart so that the seeds below can spoil one and leave the
        // other intact.
        const auto payload64 = TestSigner::base64Of (full);
        const auto signature = signer.signatureOf (TestSigner::signedMessage (full));

        // The signed-bad seeds carry a genuine signature, so their refusal has to come from the
        // content behind it. The last seed drops the payload's closing brace, adds a malformed
        // member and closes it again. The corpus test wants at least three accepted seeds, which
        // is just what the first three provide.
        return {
            seed ("signed-full.json", signer.envelope (full), true),
            seed ("signed-empty-products.json", signer.envelope (payloadWith ("{}")), true),
            seed ("signed-no-installer.json", signer.envelope (payloadWith ("{\"Skelder\": {\"name\": \"S\", \"version\": \"1.0.1\", \"platforms\": {}}}")), true),
            seed ("signed-bad-schema.json", signer.envelope (payloadWith ("{}", "[\"a.com\"]", "2")), false),
            seed ("signed-bad-size.json", signer.envelope (payloadWith (skelderProduct ("1.1", installer.replace ("48213377", "0")))), false),
            seed ("signed-bad-host.json", signer.envelope (payloadWith (skelderProduct (), "[\"Downloads.kelvara.com\"]")), false),
            seed ("unsigned.json", TestSigner::envelopeOf (kManifestFormat, payload64, ""), false),
            seed ("bad-signature.json", TestSigner::envelopeOf (kManifestFormat, payload64, signature.replaceSection (0, 4, "AAAA")), false),
            seed ("short-signature.json", TestSigner::envelopeOf (kManifestFormat, payload64, signature.substring (4)), false),
            seed ("bad-base64.json", TestSigner::envelopeOf (kManifestFormat, "not*base64", signature), false),
            seed ("wrong-format.json", TestSigner::envelopeOf ("kelvara-update-manifest/2", payload64, signature), false),
            seed ("deep.json", juce::String::repeatedString ("[", 40) + juce::String::repeatedString ("]", 40), false),
            seed ("not-json.txt", "kelvara-update-manifest/1", false),
            seed ("long-exponent.json", "[1e11777777777777777777]", false),
            seed ("found-quote-after-minus.json", "[-'9999999999999999999]", false),
            seed ("signed-found-quote-after-minus.json",
                  signer.envelope (payloadWith ("{}").dropLastCharacters (1) + ", \"x\": [-'9999999999999999999]}"), false),
        };
    }
}
