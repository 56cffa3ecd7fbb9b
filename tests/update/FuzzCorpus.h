#pragma once

#include "TestSigning.h"

#include <string>
#include <vector>

namespace kelvara::update::testing
{
    struct Seed
    {
        // Used as the file name in the target's corpus folder, so it must be unique within its
        // list: the corpus test expects as many files as seeds.
        std::string name;
        // The exact file contents. For openSignedManifest this is only the payload, and `accepted`
        // then tells whether it opens once signed.
        std::string bytes;
        bool accepted;   // opens with the test signer's key
    };

    /** Seeds for the openManifest fuzz target: signed lists that open with the test key,
        and lists broken at each step of the check. Signatures are deterministic, so the
        same files come out every time. */
    inline std::vector<Seed> openManifestSeeds()
    {
        // The corpus test verifies with a TestSigner of its own, so this relies on
        // default-constructed signers sharing one key.
        const TestSigner signer;
        // 32 times two digits gives 64, the length of a SHA-256 digest in hex.
        const auto hex = juce::String::repeatedString ("5e", 32);
        // The size must stay in step with the replace call of signed-bad-size.json below, which
        // finds it by its digits; if they differ, that seed keeps a good size.
        const auto installer = "{\"url\": \"https://downloads.kelvara.com/Skelder-1.1.0.pkg\", \"sha256\": \"" + hex
                             + "\", \"size\": 48213377, \"min_os\": \"11.0\"}";
        // The Windows entry reuses the installer text with only the end of the url changed, so
        // hash and size are equal on both platforms. The doubled backslash leaves a JSON escape in
        // the payload, since a JSON string may not hold a raw line break.
        const auto full = payloadWith ("{\"Skelder\": {\"name\": \"Skelder Dub Siren Effect\", \"notes\": \"Faster echo.\\nNew shapes.\", "
                                       "\"page\": \"https://kelvara.com/skelder\", \"version\": \"1.1.0\", "
                                       "\"platforms\": {\"mac-universal\": " + installer + ", \"win-x64\": " + installer.replace (".pkg", "-Setup.exe") + "}}, "
                                       "\"Other\": {\"name\": \"Other\", \"version\": \"2.0\", \"platforms\": {}}}",
                                       "[\"downloads.kelvara.com\", \"cdn.kelvara.com\"]");

        auto seed = [] (const char* name, const juce::String& text, bool accepted)
        {
            return Seed { name, text.toStdString(), accepted };
        };

        const auto payload64 = TestSigner::base64Of (full);
        // The envelopeOf seeds below share this payload and signature and spoil one part each: the
        // signature, the payload text or the format name.
        const auto signature = signer.signatureOf (TestSigner::signedMessage (full));

        // Seeds made with signer.envelope but marked false carry a matching signature, so it is
        // their payload that gets them refused. Overwriting four characters of the signature keeps
        // its length, while cutting them shortens it, so wrong contents and wrong length are both
        // covered. In the last seed the payload's closing brace is dropped to make room for one
        // more member and then put back.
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

    /** Seeds for the openSignedManifest fuzz target, which signs each input as the payload:
        payloads that are accepted and ones refused at each rule of the payload. */
    inline std::vector<Seed> openSignedManifestSeeds()
    {
        const auto hex = juce::String::repeatedString ("5e", 32);
        // The size is passed as text, so a seed can use a form such as 1.5e6.
        const auto installer = [&] (const juce::String& url, const juce::String& size = "48213377")
        {
            return "{\"url\": \"" + url + "\", \"sha256\": \"" + hex + "\", \"size\": " + size + ", \"min_os\": \"11.0\"}";
        };
        // https-only.json is accepted with this list, so the capital letter and the number in it
        // do not refuse the whole list. no-hosts.json, whose one entry has a capital, is refused.
        const auto hosts = juce::String ("[\"downloads.kelvara.com\", \"cdn.kelvara.com\", \"Upper.kelvara.com\", 7]");
        // `platforms` goes between the braces as it is, so an empty string gives a product without
        // installers.
        const auto product = [] (const juce::String& key, const juce::String& version, const juce::String& platforms)
        {
            return "\"" + key + "\": {\"name\": \"Skelder Dub Siren Effect\", \"notes\": \"Faster echo.\\nNew shapes.\", "
                   "\"page\": \"https://kelvara.com/skelder\", \"version\": \"" + version + "\", \"platforms\": {" + platforms + "}}";
        };
        // The last size, 4294967296, is 2^32, one more than an unsigned 32-bit integer holds.
        // full.json carries all three installers and is marked refused; https-only.json has a
        // single plain https one and is marked accepted.
        const auto platforms = "\"mac-universal\": " + installer ("https://downloads.kelvara.com/Skelder-1.1.0.pkg")
                             + ", \"win-x64\": " + installer ("https://CDN.kelvara.com:443/Skelder-1.1.0-Setup.exe?x=1")
                             + ", \"linux-x86_64\": " + installer ("http://127.0.0.1:8080/Skelder-1.1.0-linux", "4294967296");

        auto seed = [] (const char* name, const juce::String& text, bool accepted)
        {
            return Seed { name, text.toStdString(), accepted };
        };

        // Only https-only.json and empty-products.json are accepted, and the corpus test asks for
        // at least two, so neither can go without a replacement.
        return {
            seed ("full.json", payloadWith ("{" + product ("Skelder", "1.1.0", platforms) + ", "
                                            + product ("Other", "v2.0.0.1", "") + "}", hosts), false),
            seed ("https-only.json", payloadWith ("{" + product ("Skelder", "1.1", "\"mac-universal\": "
                                                  + installer ("https://downloads.kelvara.com/a.pkg")) + "}", hosts), true),
            seed ("empty-products.json", payloadWith ("{}"), true),
            seed ("bad-schema.json", payloadWith ("{}", hosts, "2"), false),
            seed ("no-hosts.json", payloadWith ("{}", "[\"Downloads.kelvara.com\"]"), false),
            seed ("bad-host.json", payloadWith ("{" + product ("Skelder", "1.1", "\"mac-universal\": "
                                                + installer ("https://evil.example/a.pkg")) + "}", hosts), false),
            seed ("bad-size.json", payloadWith ("{" + product ("Skelder", "1.1", "\"mac-universal\": "
                                                + installer ("https://downloads.kelvara.com/a.pkg", "1.5e6")) + "}", hosts), false),
            seed ("bad-version.json", payloadWith ("{" + product ("Skelder", "1.2b", "") + "}", hosts), false),
            seed ("array.json", "[1, {\"schema\": 1}]", false),
        };
    }
}
