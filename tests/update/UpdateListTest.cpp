/*
 * Tests the update list code from raw reply to verdict. Most cases build a JSON envelope with
 * format, payload and signature, sign it with a throwaway TestSigner key, pass it to openManifest
 * with that signer's public key, and compare the refusal code and its exact text. The signature
 * covers the format tag, a line feed and the payload bytes, so the envelope tests vary that
 * framing, while the payload tests sign properly and vary only the content. Later tests call the
 * version, digest and Base64 helpers directly, and the last group feeds hand-built manifests to
 * evaluate.
 */
#include "TestSigning.h"

#include "update/UpdateList.h"

#include <gtest/gtest.h>

namespace kelvara::update
{
    namespace
    {
        using testing::TestSigner;
        using testing::payloadWith;
        using testing::skelderProduct;

        // The expected texts are compared letter for letter with the why of the result, so
        // rewording a message in the update code fails these tests. The text matters beside the
        // code: notManifest and notBase64 both come with Refusal::notManifest, and malformed and
        // noVerify both come with Refusal::badSignature.
        const char* const notManifest = "not a Kelvara update manifest";
        const char* const notSigned = "the update list is not signed";
        const char* const notBase64 = "the update list's payload is not base64";
        const char* const malformed = "the update list's signature is malformed";
        const char* const noVerify = "the update list's signature does not verify";
        const char* const badSchema = "unknown update list schema";

        // Gives balanced empty arrays, so the result is valid JSON whose only remarkable trait is
        // its depth: nested (3) is "[[[]]]".
        juce::String nested (int depth)
        {
            return juce::String::repeatedString ("[", depth) + juce::String::repeatedString ("]", depth);
        }

        // The block is zero-filled and encodes to well-formed Base64, so a refusal of the 63 or 65
        // byte case comes from the length and not from the encoding.
        juce::String signatureOfBytes (size_t bytes)
        {
            juce::MemoryBlock m (bytes, true);
            return juce::Base64::toBase64 (m.getData(), m.getSize());
        }

        // Bits count from the lowest bit of the first byte: bit 11 is in byte 11 / 8 = 1 with mask
        // 1 << 3 = 8. The caller must keep bit below eight times the byte count. The result is
        // returned as Base64 and not as text, because the changed bytes may no longer be valid
        // UTF-8.
        juce::String flipPayloadBit (const juce::String& payload, size_t bit)
        {
            juce::MemoryBlock m (payload.toRawUTF8(), payload.getNumBytesAsUTF8());
            static_cast<char*> (m.getData())[bit / 8] ^= (char) (1 << (bit % 8));
            return juce::Base64::toBase64 (m.getData(), m.getSize());
        }

        // Converting to std::string makes the comparison with a const char* go by content and lets
        // GoogleTest print both sides readably when they differ.
        std::string text (const juce::String& s) { return s.toStdString(); }
    }

    //==============================================================================
    // The envelope: each step in order, and the first failing one decides.
    TEST (UpdateEnvelope, EachStepRefusesWithItsOwnText)
    {
        const TestSigner signer;
        // A second signer made from another seed text has its own key, so its signatures are well
        // formed but do not verify under the first signer's public key.
        const TestSigner otherSigner ("someone else");
        const auto payload = payloadWith (skelderProduct());
        const auto payload64 = TestSigner::base64Of (payload);
        const auto goodSignature = signer.signatureOf (TestSigner::signedMessage (payload));
        const auto envelope = [] (auto f, auto p, auto s) { return TestSigner::envelopeOf (f, p, s); };

        // Four near misses of the signed message follow: the payload without the tag, a CR before
        // the line feed, no line feed at all, and an extra line feed at the end. Each gets a
        // genuine signature below, so the framing is the only thing wrong with it.
        juce::MemoryBlock unframed (payload.toRawUTF8(), payload.getNumBytesAsUTF8());
        auto crlf = TestSigner::signedMessage (payload);
        // Inserting at the length of the tag puts the CR between the tag and the line feed that
        // signedMessage already wrote, which gives tag, CR, LF, payload.
        crlf.insert ("\r", 1, std::strlen (kManifestFormat));
        juce::MemoryBlock noBreak (kManifestFormat, std::strlen (kManifestFormat));
        noBreak.append (payload.toRawUTF8(), payload.getNumBytesAsUTF8());
        auto trailing = TestSigner::signedMessage (payload);
        trailing.append ("\n", 1);

        struct Case { const char* what; juce::String document; Refusal refusal; const char* why; };
        // Entries with two faults pin the order of the steps. A wrong format with an empty
        // signature must report the format, and the payload "***" with an empty signature must
        // report the missing signature, so decoding may not move ahead of that check. The
        // malformed signatures come with a good payload, so only the signature step can refuse
        // them.
        const Case cases[] = {
            { "empty text", "", Refusal::notManifest, notManifest },
            { "not JSON", "this is not json", Refusal::notManifest, notManifest },
            { "a JSON array", "[1, 2, 3]", Refusal::notManifest, notManifest },
            { "no format", "{\"payload\": \"" + payload64 + "\", \"signature\": \"" + goodSignature + "\"}", Refusal::notManifest, notManifest },
            { "format in another case", envelope ("Kelvara-Update-Manifest/1", payload64, goodSignature), Refusal::notManifest, notManifest },
            { "another format version", envelope ("kelvara-update-manifest/2", payload64, goodSignature), Refusal::notManifest, notManifest },
            { "format wins over a missing signature", envelope ("other", payload64, ""), Refusal::notManifest, notManifest },
            { "payload not a string", "{\"format\": \"kelvara-update-manifest/1\", \"payload\": 12, \"signature\": \"" + goodSignature + "\"}", Refusal::notManifest, notManifest },
            { "no signature key", "{\"format\": \"kelvara-update-manifest/1\", \"payload\": \"" + payload64 + "\"}", Refusal::notSigned, notSigned },
            { "empty signature", envelope (kManifestFormat, payload64, ""), Refusal::notSigned, notSigned },
            { "signature checked before the payload is decoded", envelope (kManifestFormat, "***", ""), Refusal::notSigned, notSigned },
            { "empty payload", envelope (kManifestFormat, "", goodSignature), Refusal::notManifest, notBase64 },
            { "payload with a character outside Base64", envelope (kManifestFormat, "ab*d", goodSignature), Refusal::notManifest, notBase64 },
            { "payload cut short", envelope (kManifestFormat, payload64.dropLastCharacters (1), goodSignature), Refusal::notManifest, notBase64 },
            { "payload padded in the middle", envelope (kManifestFormat, "AA==" + payload64, goodSignature), Refusal::notManifest, notBase64 },
            { "signature of 63 bytes", envelope (kManifestFormat, payload64, signatureOfBytes (63)), Refusal::badSignature, malformed },
            { "signature of 65 bytes", envelope (kManifestFormat, payload64, signatureOfBytes (65)), Refusal::badSignature, malformed },
            { "signature with a character outside Base64", envelope (kManifestFormat, payload64, "!" + goodSignature.substring (1)), Refusal::badSignature, malformed },
            { "signature by another key", envelope (kManifestFormat, payload64, otherSigner.signatureOf (TestSigner::signedMessage (payload))), Refusal::badSignature, noVerify },
            { "one byte added to the payload", envelope (kManifestFormat, TestSigner::base64Of (payload + " "), goodSignature), Refusal::badSignature, noVerify },
            { "signed over the payload alone", envelope (kManifestFormat, payload64, signer.signatureOf (unframed)), Refusal::badSignature, noVerify },
            { "signed with a CR LF after the tag", envelope (kManifestFormat, payload64, signer.signatureOf (crlf)), Refusal::badSignature, noVerify },
            { "signed without the line feed", envelope (kManifestFormat, payload64, signer.signatureOf (noBreak)), Refusal::badSignature, noVerify },
            { "signed with a line feed after the payload", envelope (kManifestFormat, payload64, signer.signatureOf (trailing)), Refusal::badSignature, noVerify },
            { "the good list", envelope (kManifestFormat, payload64, goodSignature), Refusal::none, "" },
            { "other keys are ignored", "{\"note\": {\"a\": [1, 2]}, \"format\": \"kelvara-update-manifest/1\", \"payload\": \"" + payload64 + "\", \"signature\": \"" + goodSignature + "\"}", Refusal::none, "" },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            // The last argument is the switch for installers on local http; it stays off except in
            // the payload case that sets localHttp.
            const auto opened = openManifest (c.document, signer.publicKey, false);
            EXPECT_EQ (opened.refusal, c.refusal);
            EXPECT_EQ (text (opened.why), c.why);

            if (c.refusal != Refusal::none)
            {
                // A refused list must hand back an empty manifest, so a caller that overlooks the
                // refusal finds no products or hosts to act on.
                EXPECT_TRUE (opened.manifest.products.empty() && opened.manifest.allowedHosts.isEmpty());
            }
        }
    }

    // Many flipped payloads are no longer JSON or even UTF-8, yet the expected answer is
    // badSignature for each bit. This fixes the order: the signature is verified over the decoded
    // bytes before anything tries to parse them.
    TEST (UpdateEnvelope, AnyOneBitChangeOfTheSignedPayloadFailsToVerify)
    {
        const TestSigner signer;
        const auto payload = payloadWith (skelderProduct());
        const auto signature = signer.signatureOf (TestSigner::signedMessage (payload));

        // The count is in UTF-8 bytes and not characters, times eight, so the last bit of the last
        // byte is covered too.
        for (size_t bit = 0; bit < (size_t) payload.getNumBytesAsUTF8() * 8; ++bit)
        {
            const auto doc = TestSigner::envelopeOf (kManifestFormat, flipPayloadBit (payload, bit), signature);
            const auto opened = openManifest (doc, signer.publicKey, false);
            // ASSERT ends the test at the first bit that goes wrong; otherwise one fault in the
            // verification could print a failure for thousands of bits.
            ASSERT_EQ (opened.refusal, Refusal::badSignature) << "bit " << bit;
            ASSERT_EQ (text (opened.why), noVerify) << "bit " << bit;
        }

        // The format tag is part of the signed message too: a list signed under another
        // tag does not verify under this one.
        juce::MemoryBlock otherTag ("kelvara-update-manifest/0\n", 26);
        // The 26 above counts the 25 characters of the tag and the line feed but not the closing
        // NUL, so the payload follows the line feed directly, as in a properly framed message.
        // Only the version digit differs.
        otherTag.append (payload.toRawUTF8(), payload.getNumBytesAsUTF8());
        const auto doc = TestSigner::envelopeOf (kManifestFormat, TestSigner::base64Of (payload), signer.signatureOf (otherTag));
        EXPECT_EQ (openManifest (doc, signer.publicKey, false).refusal, Refusal::badSignature);
    }

    // The reply is unsigned until its signature is checked: deep nesting, text that is not
    // strict JSON and bytes that are not UTF-8 are refused, in either document.
    TEST (UpdateEnvelope, DeepNestingAndBadTextAreRefused)
    {
        const TestSigner signer;
        const auto payload = payloadWith (skelderProduct());
        const auto signature = signer.signatureOf (TestSigner::signedMessage (payload));
        // The extra value is pasted in raw, without quotes, so a case can place any text where a
        // JSON value belongs. Format, payload and signature stay good, which means a refusal can
        // only come from the extra text or from what is added after the document.
        const auto withExtra = [&] (const juce::String& extra)
        {
            return "{\"extra\": " + extra + ", \"format\": \"kelvara-update-manifest/1\", \"payload\": \""
                 + TestSigner::base64Of (payload) + "\", \"signature\": \"" + signature + "\"}";
        };

        // The envelope itself is one level: 31 more are allowed, 32 more are not.
        EXPECT_EQ (openManifest (withExtra (nested (31)), signer.publicKey, false).refusal, Refusal::none);
        EXPECT_EQ (text (openManifest (withExtra (nested (32)), signer.publicKey, false).why), notManifest);
        // A hundred thousand levels must come back as an ordinary refusal, not exhaust the stack.
        // The second text opens objects and never closes them, so the depth limit has to hold for
        // objects as well as arrays and must not depend on finding the end.
        EXPECT_EQ (openManifest (nested (100000), signer.publicKey, false).refusal, Refusal::notManifest);
        EXPECT_EQ (openManifest (juce::String::repeatedString ("{\"a\":", 100000), signer.publicKey, false).refusal, Refusal::notManifest);

        // Brackets inside strings do not count; an escaped quote does not end one.
        EXPECT_EQ (openManifest (withExtra ("\"" + nested (40) + "\\\"" + nested (40) + "\""), signer.publicKey, false).refusal, Refusal::none);

        // Only RFC 8259 JSON: no single quotes, comments, trailing commas, bare words,
        // escaped NUL, empty keys or text after the value.
        for (const char* bad : { "'x'", "[-'9999999999999999999]", "[1,]", "/* c */ 1", "NaN", "Infinity", "01", "-",
                                 "\"a\\u0000b\"", "{\"\": 1}", "[\"\\x41\"]", "tru", "[1 2]" })
        {
            SCOPED_TRACE (bad);
            EXPECT_EQ (openManifest (withExtra (bad), signer.publicKey, false).refusal, Refusal::notManifest);
        }

        // White space after the closing brace is part of the JSON text and is allowed. Anything
        // else there is refused, even a second complete object.
        EXPECT_EQ (openManifest (withExtra ("1") + " \n", signer.publicKey, false).refusal, Refusal::none);
        EXPECT_EQ (openManifest (withExtra ("1") + " x", signer.publicKey, false).refusal, Refusal::notManifest);
        EXPECT_EQ (openManifest (withExtra ("1") + "{}", signer.publicKey, false).refusal, Refusal::notManifest);

        // Numbers are read without overflow: long integers saturate, and a number beyond
        // the doubles is refused.
        EXPECT_EQ (openManifest (withExtra ("123456789012345678"), signer.publicKey, false).refusal, Refusal::none);
        EXPECT_EQ (openManifest (withExtra ("-99999999999999999999999"), signer.publicKey, false).refusal, Refusal::none);
        EXPECT_EQ (openManifest (withExtra ("1.12345678901234567890123"), signer.publicKey, false).refusal, Refusal::none);
        EXPECT_EQ (openManifest (withExtra ("1e-308"), signer.publicKey, false).refusal, Refusal::none);
        // A magnitude too small for a double is accepted, while one too large is refused, so
        // underflow and overflow must be told apart even when the exponent itself does not fit a
        // 32-bit integer.
        EXPECT_EQ (openManifest (withExtra ("1e-99999999999"), signer.publicKey, false).refusal, Refusal::none);
        EXPECT_EQ (openManifest (withExtra ("1.5E+123456"), signer.publicKey, false).refusal, Refusal::notManifest);
        // An exponent kept in a 32-bit integer would wrap: 11777777777 becomes -1107124111, and
        // the huge number would pass as a tiny one. It must still be seen as beyond the doubles.
        EXPECT_EQ (openManifest (withExtra ("1e11777777777"), signer.publicKey, false).refusal, Refusal::notManifest);
        EXPECT_EQ (openManifest (withExtra ("[1e117777777777777777]"), signer.publicKey, false).refusal, Refusal::notManifest);

        // The raw reply: invalid UTF-8 and NUL bytes are refused before anything else.
        const auto good = withExtra ("\"caf\xc3\xa9\"");
        // This overload takes bytes and a length. The bad samples below need it, since they hold
        // byte sequences and an embedded NUL that a juce::String cannot carry unchanged. The valid
        // two-byte character here shows that text beyond ASCII is not refused as such.
        EXPECT_EQ (openManifest (good.toRawUTF8(), good.getNumBytesAsUTF8(), signer.publicKey, false).refusal, Refusal::none);

        // In order: a lead byte without its continuation, an overlong form, a surrogate, a code
        // point above U+10FFFF, a byte that UTF-8 does not use, a sequence cut off by the closing
        // quote, and a NUL between two letters. The last needs the explicit length 3, or the
        // std::string would end at the NUL.
        for (const std::string& bad : { std::string ("\xc3\x28"), std::string ("\xe0\x80\xaf"), std::string ("\xed\xa0\x80"),
                                       std::string ("\xf4\x90\x80\x80"), std::string ("\xff"), std::string ("\xc3"), std::string ("a\0b", 3) })
        {
            auto bytes = withExtra ("\"X\"").toStdString();
            // The find hits the placeholder because the extra value comes first in the document; a
            // capital X in the Base64 text further on is never reached.
            bytes.replace (bytes.find ("X"), 1, bad);
            EXPECT_EQ (text (openManifest (bytes.data(), bytes.size(), signer.publicKey, false).why), notManifest);
        }

        // The signed payload gets the same checks, with the payload's refusal.
        const auto signedPayload = [&] (const std::string& bytes)
        {
            // The signed message is put together by hand from tag, line feed and bytes, because
            // the payload may not be valid text. The signature and the Base64 are taken from the
            // same bytes, so the signature verifies and the refusal must come from the payload
            // checks.
            juce::MemoryBlock m (kManifestFormat, std::strlen (kManifestFormat));
            m.append ("\n", 1);
            m.append (bytes.data(), bytes.size());
            return TestSigner::envelopeOf (kManifestFormat, juce::Base64::toBase64 (bytes.data(), bytes.size()), signer.signatureOf (m));
        };

        // Dropping the closing brace lets one more member be added to the payload object. That
        // object is level one, so 32 nested arrays reach level 33 and are refused, while 31 reach
        // level 32 and pass.
        const auto deepPayload = payloadWith (skelderProduct()).dropLastCharacters (1) + ", \"x\": " + nested (32) + "}";
        const auto okPayload = payloadWith (skelderProduct()).dropLastCharacters (1) + ", \"x\": " + nested (31) + "}";
        EXPECT_EQ (openManifest (signedPayload (okPayload.toStdString()), signer.publicKey, false).refusal, Refusal::none);
        const auto deep = openManifest (signedPayload (deepPayload.toStdString()), signer.publicKey, false);
        // The same depth fault gives badPayload here and notManifest in the envelope; the code
        // tells whether the list was already verified when it was refused.
        EXPECT_EQ (deep.refusal, Refusal::badPayload);
        EXPECT_EQ (text (deep.why), badSchema);

        auto latin1 = payloadWith (skelderProduct()).toStdString();
        // The byte 0xE9 is a Latin-1 letter, but in UTF-8 it starts a three-byte sequence, and the
        // "s" after it cannot continue one. The sample product's notes must contain "Fixes.";
        // without it find returns npos and replace throws.
        latin1.replace (latin1.find ("Fixes."), 6, "Fix\xe9s");
        EXPECT_EQ (text (openManifest (signedPayload (latin1), signer.publicKey, false).why), badSchema);
    }

    // json-c keeps keys as C strings, so a key with an escaped NUL would be read cut short:
    // "Skelder\u0000-beta" as "Skelder". What any other JSON reader sees as two keys must
    // never be read as one, so a NUL in a key refuses the document, at any level.
    TEST (UpdateEnvelope, ANulInAnyKeyRefusesTheList)
    {
        const TestSigner signer;
        // These are the six characters of the JSON escape, not a NUL byte. The document itself
        // therefore contains no NUL, and the fault only appears once a reader decodes the key.
        const juce::String nul = "\\u0000";
        const auto hex = juce::String::repeatedString ("ab", 32);
        // The key of the URL is a parameter so that a case can spoil it alone; the other values
        // stay acceptable.
        const auto installer = [&] (const juce::String& urlKey = "url")
        {
            return "{\"" + urlKey + "\": \"https://downloads.kelvara.com/s.pkg\", \"sha256\": \"" + hex + "\", \"size\": 10}";
        };
        const auto product = [&] (const juce::String& name, const juce::String& version, const juce::String& platforms)
        {
            return "\"" + name + "\": {\"name\": \"S\", \"version\": \"" + version + "\", \"platforms\": {" + platforms + "}}";
        };
        const auto list = [] (const juce::String& products, const juce::String& schemaKey = "schema")
        {
            return "{\"" + schemaKey + "\": 1, \"allowed_hosts\": [\"downloads.kelvara.com\"], \"products\": {" + products + "}}";
        };
        const auto macOnly = "\"mac-universal\": " + installer();
        const auto payload = list (product ("Skelder", "1.1.0", macOnly));
        const auto payload64 = TestSigner::base64Of (payload);
        const auto signature = signer.signatureOf (TestSigner::signedMessage (payload));
        // The payload and the signature are good here, and only the envelope's keys change, which
        // the signature does not cover. A non-empty extra goes in front of the first key, so it
        // must end with its own comma.
        const auto unsignedWith = [&] (const juce::String& formatKey, const juce::String& payloadKey,
                                       const juce::String& signatureKey, const juce::String& extra = {})
        {
            return "{" + extra + "\"" + formatKey + "\": \"kelvara-update-manifest/1\", \"" + payloadKey + "\": \"" + payload64
                 + "\", \"" + signatureKey + "\": \"" + signature + "\"}";
        };

        struct Case { const char* what; juce::String document; const char* why; };
        // The first five documents spoil the envelope and must read as no manifest; the rest are
        // properly signed and fail as payloads. The spoiled signature key expects notManifest and
        // not notSigned, so the NUL is found before a missing signature is considered. The beta
        // product stands on both sides of the release because the last of two equal keys wins: cut
        // short, the later entry would replace the earlier one, 9.0 over 1.0.0 or the reverse.
        const Case cases[] = {
            { "format key", unsignedWith ("format" + nul + "x", "payload", "signature"), notManifest },
            { "payload key", unsignedWith ("format", "payload" + nul, "signature"), notManifest },
            { "signature key", unsignedWith ("format", "payload", "signature" + nul + "x"), notManifest },
            { "an ignored key", unsignedWith ("format", "payload", "signature", "\"note" + nul + "\": 1, "), notManifest },
            { "a key inside an ignored value", unsignedWith ("format", "payload", "signature", "\"note\": [{\"a" + nul + "b\": 1}], "), notManifest },
            { "schema key", signer.envelope (list (product ("Skelder", "1.1.0", macOnly), "schema" + nul + "x")), badSchema },
            { "beta product after the release",
              signer.envelope (list (product ("Skelder", "1.0.0", macOnly) + ", " + product ("Skelder" + nul + "-beta", "9.0", macOnly))), badSchema },
            { "beta product before the release",
              signer.envelope (list (product ("Skelder" + nul + "-beta", "9.0", macOnly) + ", " + product ("Skelder", "1.0.0", macOnly))), badSchema },
            { "platform key", signer.envelope (list (product ("Skelder", "1.1.0", "\"mac-universal" + nul + "-beta\": " + installer()))), badSchema },
            { "installer key", signer.envelope (list (product ("Skelder", "1.1.0", "\"mac-universal\": " + installer ("url" + nul)))), badSchema },
            { "a key of an extra payload value",
              signer.envelope (list (product ("Skelder", "1.1.0", macOnly)).dropLastCharacters (1) + ", \"x\": {\"" + nul + "\": 1}}"), badSchema },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            const auto opened = openManifest (c.document, signer.publicKey, false);
            EXPECT_NE (opened.refusal, Refusal::none);
            EXPECT_EQ (text (opened.why), c.why);
            EXPECT_TRUE (opened.manifest.products.empty() && opened.manifest.allowedHosts.isEmpty());
        }

        // The same lists without the NUL open; an escaped backslash followed by "u0000" is
        // text, not a NUL.
        EXPECT_EQ (openManifest (unsignedWith ("format", "payload", "signature", "\"note\\\\u0000\": \"\\\\u0000\", "),
                                 signer.publicKey, false).refusal, Refusal::none);
        // Without the NUL these are two different keys. Both products must survive, and the
        // release must keep 1.0.0 and not pick up the beta's 9.0.
        const auto twoProducts = openManifest (signer.envelope (list (product ("Skelder", "1.0.0", macOnly) + ", "
                                                                      + product ("Skelder-beta", "9.0", macOnly))),
                                               signer.publicKey, false);
        ASSERT_EQ (twoProducts.refusal, Refusal::none) << twoProducts.why;
        EXPECT_EQ (twoProducts.manifest.products.size(), 2u);
        EXPECT_EQ (text (twoProducts.manifest.products.at ("Skelder").version.toString()), "1.0.0");
    }

    // The envelope is checked by a one-pass scan and the payload by the parser: the two
    // take and refuse the same texts, and the scan keeps the last of a key given twice.
    TEST (UpdateEnvelope, TheEnvelopeScanAgreesWithTheParser)
    {
        // The table holds no expected results, because the test asks only whether scan and parser
        // give the same answer. A new syntax case can be added as a bare text. Arrays and plain
        // values are included, since the agreement covers whole JSON texts and not only objects;
        // the last entry ends in an escaped quote, which leaves its string open.
        const char* const texts[] = {
            "{}", "[]", " {\"a\": [1, -0, 0.5, -1.5e-3, 1E+2, true, false, null, \"\\\"\\\\\\/\\b\\f\\n\\r\\t\\u00e9\\ud83d\\ude00\"]} ",
            "{\"a\": {\"b\": {}}}", "\"x\"", "1 ", "\"\\ud800\"", "\"\\udc00\"", "\"\\ud800\\u0041\"", "{\"a\": 1,}", "{\"a\" 1}", "{\"a\": 1 \"b\": 2}", "{1: 2}", "{\"a\": }",
            "[1,]", "[,1]", "[1 2]", "01", "-", "1.", ".5", "1e", "+1", "NaN", "nul", "truex", "'x'", "\"a\tb\"", "\"\\x41\"",
            "\"\\u12\"", "\"\\u0000\"", "{\"\\u0000\": 1}", "{\"\": 1}", "[1e400]", "[-1e400]", "[1e-400]", "[123456789012345678901234567890]",
            "{\"a\": 1} x", "{\"a\": 1}{}", "[", "]", "{\"a\": [}", "\"unterminated", "[\"a\\\"]",
        };

        for (const auto* t : texts)
        {
            SCOPED_TRACE (t);
            // Each text gets fresh fields, so nothing found in one text can carry over to the
            // next.
            core_detail::EnvelopeFields fields;
            EXPECT_EQ (core_detail::scanEnvelope (t, std::strlen (t), fields), core_detail::parseJson (t, std::strlen (t)).has_value());
        }

        const std::string twice = "{\"payload\": 1, \"format\": \"a\", \"x\": {\"format\": \"b\"}, \"payload\": \"p\\u00e9\", \"signature\": null}";
        core_detail::EnvelopeFields fields;
        ASSERT_TRUE (core_detail::scanEnvelope (twice.data(), twice.size(), fields));
        EXPECT_EQ (text (fields.format.text), "a");
        EXPECT_EQ (text (fields.payload.text), "p\xc3\xa9");
        EXPECT_EQ (fields.payload.kind, core_detail::EnvelopeFields::Kind::string);
        // A null signature counts as present with its own kind, which keeps it distinct from a key
        // that is not there at all.
        EXPECT_TRUE (fields.signature.present);
        EXPECT_EQ (fields.signature.kind, core_detail::EnvelopeFields::Kind::null);
    }

    // Objects hold at most kMaxJsonMembers members, in the unsigned envelope and in the
    // payload alike.
    TEST (UpdateEnvelope, ObjectsHoldAtMostTheCapOfMembers)
    {
        const TestSigner signer;
        const auto payload = payloadWith (skelderProduct());
        // The keys are numbered so that they all differ, because a repeated key counts only once:
        // members (2) gives {"k0": 0, "k1": 1}.
        const auto members = [] (int n)
        {
            juce::StringArray items;

            for (int i = 0; i < n; ++i)
                items.add ("\"k" + juce::String (i) + "\": " + juce::String (i));

            return "{" + items.joinIntoString (", ") + "}";
        };
        const auto envelopeWith = [&] (const juce::String& extra)
        {
            return "{\"extra\": " + extra + ", \"format\": \"kelvara-update-manifest/1\", \"payload\": \""
                 + TestSigner::base64Of (payload) + "\", \"signature\": \""
                 + signer.signatureOf (TestSigner::signedMessage (payload)) + "\"}";
        };
        // The payload is changed before it is signed, so the signature verifies and the member
        // count is the only fault left.
        const auto payloadWithExtra = [&] (const juce::String& extra)
        {
            return signer.envelope (payload.dropLastCharacters (1) + ", \"x\": " + extra + "}");
        };

        // The cap applies to each object by itself: the full inner object passes although the
        // object around it has members of its own. One member more is refused, with the text that
        // belongs to the document it is in.
        EXPECT_EQ (openManifest (envelopeWith (members (kMaxJsonMembers)), signer.publicKey, false).refusal, Refusal::none);
        EXPECT_EQ (text (openManifest (envelopeWith (members (kMaxJsonMembers + 1)), signer.publicKey, false).why), notManifest);
        EXPECT_EQ (openManifest (payloadWithExtra (members (kMaxJsonMembers)), signer.publicKey, false).refusal, Refusal::none);
        EXPECT_EQ (text (openManifest (payloadWithExtra (members (kMaxJsonMembers + 1)), signer.publicKey, false).why), badSchema);

        // A key given twice counts once, with its last value.
        const auto twice = openManifest (signer.envelope (payloadWith (skelderProduct ("1.1.0").dropLastCharacters (1)
                                                                       + ", \"Skelder\": {\"name\": \"S\", \"version\": \"2.0\", \"platforms\": {}}}")),
                                         signer.publicKey, false);
        // The sample product says 1.1.0 and the entry appended after it says 2.0. The later one
        // wins, as it does in the envelope scan.
        ASSERT_EQ (twice.refusal, Refusal::none) << twice.why;
        EXPECT_EQ (text (twice.manifest.products.at ("Skelder").version.toString()), "2.0");
    }

    //==============================================================================
    // The payload: each rule with its refusal text, in document order.
    TEST (UpdatePayload, ProductsPlatformsAndInstallersAreChecked)
    {
        const TestSigner signer;
        // Two digits repeated 32 times give the 64 that a SHA-256 digest needs; the cases below
        // change its length or its letter case.
        const auto hex = juce::String::repeatedString ("0f", 32);
        // The size and min_os are pasted in raw, so a case can pass a number, a quoted text or a
        // form such as 1.5e6. An empty sha stands for the good digest, so an empty digest cannot
        // be tested through this helper.
        const auto installer = [&] (const juce::String& url, const juce::String& size,
                                    const juce::String& sha = {}, const juce::String& minOs = "\"12\"")
        {
            return "{\"url\": \"" + url + "\", \"sha256\": \"" + (sha.isEmpty() ? hex : sha) + "\", \"size\": " + size
                 + ", \"min_os\": " + minOs + "}";
        };
        const juce::String good = "https://downloads.kelvara.com/Skelder-1.1.0.pkg";

        struct Case { const char* what; juce::String payload; const char* why; bool localHttp = false; };
        // Sizes go up to 4294967296, which is 2 to the 32nd; one more is refused, and so is 1.5e6,
        // although its value is whole. Unusable hosts are skipped, and the list is refused only
        // when none is left. In the Alpha and Beta case both products are faulty, Beta for lack of
        // platforms, so naming Alpha shows that the check stops at the first one. Empty products
        // and empty platforms are accepted; missing ones are not.
        const Case cases[] = {
            { "schema 2", payloadWith (skelderProduct(), "[\"downloads.kelvara.com\"]", "2"), badSchema },
            { "schema as text", payloadWith (skelderProduct(), "[\"downloads.kelvara.com\"]", "\"x\""), badSchema },
            { "schema beyond any integer", payloadWith (skelderProduct(), "[\"downloads.kelvara.com\"]", "1e300"), badSchema },
            { "a payload that is an array", "[{\"schema\": 1}]", badSchema },
            { "a payload that is not JSON", "schema: 1", badSchema },
            { "only a host with a capital letter", payloadWith (skelderProduct(), "[\"Downloads.kelvara.com\"]"), "the update list names no download hosts" },
            { "hosts that are not strings or empty", payloadWith (skelderProduct(), "[5, \"\", null]"), "the update list names no download hosts" },
            { "hosts not an array", payloadWith (skelderProduct(), "\"downloads.kelvara.com\""), "the update list names no download hosts" },
            { "products missing", "{\"schema\": 1, \"allowed_hosts\": [\"downloads.kelvara.com\"]}", "the update list has no products" },
            { "products an array", payloadWith ("[]"), "the update list has no products" },
            { "no version", "{\"schema\": 1, \"allowed_hosts\": [\"a.com\"], \"products\": {\"Skelder\": {\"name\": \"S\", \"platforms\": {}}}}", "Skelder: no name or version" },
            { "no name", payloadWith ("{\"Skelder\": {\"version\": \"1.0\", \"platforms\": {}}}"), "Skelder: no name or version" },
            { "a version that does not parse", payloadWith (skelderProduct ("1.2b")), "Skelder: no name or version" },
            { "the first bad product ends the check",
              payloadWith ("{\"Alpha\": {\"version\": \"1\"}, \"Beta\": {\"name\": \"B\", \"version\": \"1\"}}"), "Alpha: no name or version" },
            { "a page that is not https", payloadWith (skelderProduct().replace ("https://kelvara.com/skelder", "http://kelvara.com/skelder")), "Skelder: the page is not https" },
            { "no platforms", payloadWith ("{\"Skelder\": {\"name\": \"S\", \"version\": \"1.0\"}}"), "Skelder: no platforms" },
            { "installer on a host not allowed", payloadWith (skelderProduct ("1.1", installer ("https://evil.example/S.pkg", "10"))), "Skelder mac-universal: the installer is not https on an allowed host" },
            { "installer over plain http", payloadWith (skelderProduct ("1.1", installer ("http://downloads.kelvara.com/S.pkg", "10"))), "Skelder mac-universal: the installer is not https on an allowed host" },
            { "local http only when allowed", payloadWith (skelderProduct ("1.1", installer ("http://127.0.0.1:8080/S.pkg", "10"))), "Skelder mac-universal: the installer is not https on an allowed host" },
            { "size 0", payloadWith (skelderProduct ("1.1", installer (good, "0"))), "Skelder mac-universal: no size" },
            { "negative size", payloadWith (skelderProduct ("1.1", installer (good, "-5"))), "Skelder mac-universal: no size" },
            { "size written as 1.5e6", payloadWith (skelderProduct ("1.1", installer (good, "1.5e6"))), "Skelder mac-universal: no size" },
            { "size as text", payloadWith (skelderProduct ("1.1", installer (good, "\"100\""))), "Skelder mac-universal: no size" },
            { "size 4294967297", payloadWith (skelderProduct ("1.1", installer (good, "4294967297"))), "Skelder mac-universal: no size" },
            { "upper-case sha256", payloadWith (skelderProduct ("1.1", installer (good, "10", hex.toUpperCase()))), "Skelder mac-universal: no sha256" },
            { "short sha256", payloadWith (skelderProduct ("1.1", installer (good, "10", hex.dropLastCharacters (1)))), "Skelder mac-universal: no sha256" },
            { "min_os not a version", payloadWith (skelderProduct ("1.1", installer (good, "10", {}, "\"fourteen\""))), "Skelder mac-universal: min_os is not a version" },
            { "size 4294967296 is accepted", payloadWith (skelderProduct ("1.1", installer (good, "4294967296"))), "" },
            { "no min_os is accepted", payloadWith (skelderProduct ("1.1", installer (good, "10", {}, "\"\""))), "" },
            { "local http with the tests' own setting", payloadWith (skelderProduct ("1.1", installer ("http://localhost:8080/S.pkg", "10"))), "", true },
            { "empty products", payloadWith ("{}"), "" },
            { "empty platforms", payloadWith ("{\"Skelder\": {\"name\": \"S\", \"version\": \"1.0\", \"platforms\": {}}}"), "" },
            { "other hosts skipped silently", payloadWith (skelderProduct(), "[\"Bad.com\", 3, \"downloads.kelvara.com\"]"), "" },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            // The envelope is signed over the case's own payload, so the steps before the payload
            // check pass and the text must come from a payload rule.
            const auto opened = openManifest (signer.envelope (c.payload), signer.publicKey, c.localHttp);
            EXPECT_EQ (text (opened.why), c.why);
            // An empty text marks an accepted list, and any other text in this table goes with
            // badPayload, so the cases need no refusal column.
            EXPECT_EQ (opened.refusal, *c.why == 0 ? Refusal::none : Refusal::badPayload);
        }
    }

    // The two installers differ on purpose: one has a min_os and a size that needs more than 32
    // bits, the other has an explicit port 443, a second host and no min_os. A field lost or
    // copied from the wrong platform then shows up.
    TEST (UpdatePayload, AcceptedListKeepsEveryField)
    {
        const TestSigner signer;
        const auto payload = "{\"schema\": 1, \"issued\": \"2026-12-01\", \"allowed_hosts\": [\"dl.kelvara.com\", \"cdn.kelvara.com\"], "
                             "\"products\": {"
                             "\"Skelder\": {\"name\": \"Skelder Dub Siren Effect\", \"notes\": \"Line one\\nLine two\", \"page\": \"\", "
                             "\"version\": \"v1.2.10\", \"platforms\": {"
                             "\"mac-universal\": {\"url\": \"https://dl.kelvara.com/s.pkg\", \"sha256\": \"" + juce::String::repeatedString ("a1", 32) + "\", \"size\": 4294967296, \"min_os\": \"12.3\"},"
                             "\"win-x64\": {\"url\": \"https://cdn.kelvara.com:443/s.exe\", \"sha256\": \"" + juce::String::repeatedString ("b2", 32) + "\", \"size\": 77}}},"
                             "\"Other\": {\"name\": \"Other\", \"version\": \"3\", \"platforms\": {}}}}";

        const auto opened = openManifest (signer.envelope (payload), signer.publicKey, false);
        ASSERT_EQ (opened.refusal, Refusal::none) << opened.why;
        EXPECT_TRUE (opened.why.isEmpty());

        const auto& m = opened.manifest;
        EXPECT_EQ (text (m.issued), "2026-12-01");
        // The hosts keep the order of the document, since StringArray compares element by element.
        EXPECT_EQ (m.allowedHosts, juce::StringArray ({ "dl.kelvara.com", "cdn.kelvara.com" }));
        ASSERT_EQ (m.products.size(), 2u);

        const auto& r = m.products.at ("Skelder");
        EXPECT_EQ (text (r.key), "Skelder");
        EXPECT_EQ (text (r.name), "Skelder Dub Siren Effect");
        // The payload holds the JSON escape for a line feed; the manifest must hold the line feed
        // itself.
        EXPECT_EQ (text (r.notes), "Line one\nLine two");
        EXPECT_TRUE (r.page.isEmpty());
        // The leading "v" is dropped, and the last part is the number 10, not the digits 1 and 0.
        EXPECT_EQ (r.version.parts, (std::vector<int> { 1, 2, 10 }));
        ASSERT_EQ (r.installers.size(), 2u);

        const auto& mac = r.installers.at ("mac-universal");
        EXPECT_EQ (text (mac.url), "https://dl.kelvara.com/s.pkg");
        // Kept in 32 bits this size would become 0, so the field has to be a 64-bit integer all
        // the way from the parser.
        EXPECT_EQ (mac.size, 4294967296LL);
        EXPECT_EQ (text (mac.minOs), "12.3");
        EXPECT_EQ (r.installers.at ("win-x64").size, 77);
        // A missing min_os is read as an empty text, which evaluate takes as no minimum.
        EXPECT_TRUE (r.installers.at ("win-x64").minOs.isEmpty());
        EXPECT_TRUE (m.products.at ("Other").installers.empty());
    }

    //==============================================================================
    TEST (UpdateVersion, ParsingTakesOneToFourPlainParts)
    {
        struct Case { const char* text; std::vector<int> parts; };   // empty: no value
        // A part has at most six digits, so 123456 parses and 1234567 does not, and any part fits
        // an int. Leading zeros do not count, so "1.02" is 1 and 2. Spaces around the text are
        // ignored but not inside it, and one "v" is allowed, not two. Five parts give no value;
        // they are not cut to four. The last entry is a digit outside ASCII.
        const Case cases[] = {
            { "1.2.10", { 1, 2, 10 } },   { "V2.0.1", { 2, 0, 1 } },   { "v3", { 3 } },
            { "  2  ", { 2 } },           { "1.02", { 1, 2 } },        { "1.2.3.4", { 1, 2, 3, 4 } },
            { "123456.0", { 123456, 0 } }, { "0", { 0 } },
            { "", {} }, { "v", {} }, { "1.2.3.4.5", {} }, { "1..2", {} }, { ".1", {} }, { "1.", {} },
            { "1.2b", {} }, { "1234567", {} }, { "-1", {} }, { "1 .2", {} }, { "vv1", {} }, { "1,2", {} },
            { "\xd9\xa1", {} },
        };

        for (const auto& c : cases)
        {
            // Reading the text as UTF-8 brings the last entry to parse as one character and not as
            // two separate bytes.
            const auto v = Version::parse (juce::String::fromUTF8 (c.text));
            EXPECT_EQ (v.has_value(), ! c.parts.empty()) << c.text;

            if (v)
            {
                EXPECT_EQ (v->parts, c.parts) << c.text;
            }
        }

        // Printing keeps the number of parts, so the trailing zero stays, while the "v" and the
        // leading zeros are gone.
        EXPECT_EQ (text (Version::parse ("1.2.0")->toString()), "1.2.0");
        EXPECT_EQ (text (Version::parse ("v01.002")->toString()), "1.2");
    }

    TEST (UpdateVersion, ComparisonCountsMissingPartsAsZero)
    {
        struct Case { const char* a; const char* b; int result; };
        const Case cases[] = {
            { "1.10", "1.9", 1 }, { "1.9", "1.10", -1 }, { "2", "2.0.0.0", 0 }, { "1.2", "1.2.0", 0 },
            { "1.2.0.1", "1.2", 1 }, { "0.9.9.9", "1", -1 }, { "10", "9.99", 1 }, { "1.0.0", "1.0.0", 0 },
        };

        for (const auto& c : cases)
        {
            EXPECT_EQ (Version::parse (c.a)->compare (*Version::parse (c.b)), c.result) << c.a << " vs " << c.b;
            // The swapped comparison must give the opposite sign. Results are compared exactly, so
            // compare has to return -1, 0 or 1 and not just any negative or positive number. Both
            // texts must parse, since the optionals are dereferenced unchecked.
            EXPECT_EQ (Version::parse (c.b)->compare (*Version::parse (c.a)), -c.result) << c.b << " vs " << c.a;
        }
    }

    TEST (UpdateVersion, SystemVersionIsTheLastNumberInTheSystemName)
    {
        struct Case { const char* name; std::vector<int> parts; };
        // The number need not be the last word, as in "iOS 17.1 beta", but it has to be a version
        // by itself: "2x" gives no value, and neither does a number with five parts. No value
        // means that the system version is unknown.
        const Case cases[] = {
            { "Mac OSX 14.5", { 14, 5 } }, { "Mac OS X 10.15.7", { 10, 15, 7 } }, { "iOS 17.1 beta", { 17, 1 } },
            { "Windows 10", { 10 } }, { "Linux", {} }, { "", {} }, { "Mac OSX 14.5.1.2.3", {} }, { "Something 2x", {} },
        };

        for (const auto& c : cases)
        {
            const auto v = core_detail::osVersionFromName (c.name);
            EXPECT_EQ (v.has_value(), ! c.parts.empty()) << c.name;

            if (v)
            {
                EXPECT_EQ (v->parts, c.parts) << c.name;
            }
        }

        // The name of the machine that runs the test is not known in advance, so this only checks
        // that both ways of asking agree on whether there is a version.
        EXPECT_EQ (thisOsVersion().has_value(), core_detail::osVersionFromName (juce::SystemStats::getOperatingSystemName()).has_value());
    }

    TEST (UpdateVersion, HexDigestsAreExactlySixtyFourLowerCaseDigits)
    {
        // Sixteen digits four times make 64, so this accepts the whole digit set at once. The
        // refusals after it change one thing each: the letter case, one digit fewer, one digit
        // more, and the first letter past "f".
        EXPECT_TRUE (core_detail::isHex64 (juce::String::repeatedString ("0123456789abcdef", 4)));
        EXPECT_FALSE (core_detail::isHex64 (juce::String::repeatedString ("0123456789ABCDEF", 4)));
        EXPECT_FALSE (core_detail::isHex64 (juce::String::repeatedString ("a", 63)));
        EXPECT_FALSE (core_detail::isHex64 (juce::String::repeatedString ("a", 65)));
        EXPECT_FALSE (core_detail::isHex64 (juce::String::repeatedString ("g", 64)));

        // The helper pairs a code with a text and leaves the manifest empty, which is what the
        // envelope tests expect of a refused list.
        const auto refused = core_detail::refuse (Refusal::badPayload, "why");
        EXPECT_EQ (refused.refusal, Refusal::badPayload);
        EXPECT_EQ (text (refused.why), "why");
        EXPECT_TRUE (refused.manifest.products.empty());
    }

    // Strict means that a byte sequence has only one accepted spelling. In "aB==" the "B" leaves
    // 0001 in the four unused bits, and in "aGl=" the "l" leaves 01 in the two unused bits; both
    // are refused, while "aA==" and "aGk=" leave zeros. Missing or surplus padding, padding before
    // the end, spaces and the URL alphabet's "-" and "_" are refused as well.
    TEST (UpdateVersion, Base64IsStrictStandardBase64)
    {
        // One block serves all the calls, so a successful decode has to replace the old content:
        // if it appended, the second result would be "hellohi" and not "hi".
        juce::MemoryBlock out;
        EXPECT_TRUE (core_detail::decodeBase64 ("aGVsbG8=", out));
        EXPECT_EQ (out.toString(), "hello");
        EXPECT_TRUE (core_detail::decodeBase64 ("aGk=", out) && out.toString() == "hi");
        EXPECT_TRUE (core_detail::decodeBase64 ("aA==", out) && out.getSize() == 1);
        EXPECT_TRUE (core_detail::decodeBase64 ("+/+/", out) && out.getSize() == 3);

        for (const char* bad : { "aGVsbG8", "aGVsbG8==", "aA=a", "aA==aA==", "a===", "====", "aGk-", "aGk_", "aGk =", "aB==", "aGl=" })
            EXPECT_FALSE (core_detail::decodeBase64 (bad, out)) << bad;
    }

    //==============================================================================
    TEST (UpdateEvaluate, VerdictsForThisProductOnThisPlatform)
    {
        const auto release = [] (const char* version, const char* minOs, bool withMac)
        {
            Release r;
            r.key = "Skelder";
            r.name = "Skelder";
            r.version = *Version::parse (version);

            // A release without the mac installer still has the Windows one, so the noInstaller
            // case tests the lookup of the platform asked for and not merely an empty map.
            if (withMac)
                r.installers["mac-universal"] = Installer { "https://dl.kelvara.com/s.pkg", 10, juce::String::repeatedString ("a", 64), minOs };

            r.installers["win-x64"] = Installer { "https://dl.kelvara.com/s.exe", 20, juce::String::repeatedString ("b", 64), "" };
            return r;
        };

        struct Case
        {
            const char* what;
            // No release means the manifest has no entry for this product, and no os means that
            // the system version could not be read.
            std::optional<Release> release;
            std::optional<Version> os;
            Verdict::Kind kind;
        };

        const auto os = [] (const char* v) { return Version::parse (v); };
        const Case cases[] = {
            { "no entry for this product", std::nullopt, os ("14.5"), Verdict::noProduct },
            { "an older version", release ("0.9.9", "", true), os ("14.5"), Verdict::notNewer },
            { "the same version written longer", release ("1.0.0.0", "", true), os ("14.5"), Verdict::notNewer },
            { "newer without this platform", release ("1.1.0", "", false), os ("14.5"), Verdict::noInstaller },
            { "newer", release ("1.1.0", "12", true), os ("14.5"), Verdict::newer },
            { "system older than the minimum", release ("1.1.0", "14", true), os ("13.6"), Verdict::osTooOld },
            { "system equal to the minimum", release ("1.1.0", "13.6.0", true), os ("13.6"), Verdict::newer },
            { "system version unknown", release ("1.1.0", "99", true), std::nullopt, Verdict::newer },
            { "no minimum", release ("1.1.0", "", true), os ("10.0"), Verdict::newer },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            Manifest m;
            m.allowedHosts.add ("dl.kelvara.com");

            if (c.release)
                m.products["Skelder"] = *c.release;

            // Another product at 9.0 is in every manifest, with installers for both platforms. If
            // evaluate looked beyond the key it was given, the cases without an entry or with an
            // old version would come out as newer.
            Release other = release ("9.0", "", true);
            other.key = "Other";
            m.products["Other"] = other;

            const auto current = *Version::parse ("1.0");
            const auto v = evaluate (m, "Skelder", current, "mac-universal", c.os);
            EXPECT_EQ (v.kind, c.kind);
            EXPECT_EQ (v.current.parts, current.parts);
            // The verdict carries the release whenever the product has an entry, also when it is
            // not newer or has no installer here.
            EXPECT_EQ (text (v.release.key), c.release ? "Skelder" : "");

            // A system that is too old still gets the installer in its verdict, so its minimum can
            // be shown. A release that is not newer gets none, although the list has one for this
            // platform.
            const bool hasInstaller = c.kind == Verdict::newer || c.kind == Verdict::osTooOld;
            EXPECT_EQ (text (v.installer.url), hasInstaller ? "https://dl.kelvara.com/s.pkg" : "");
        }
    }
}
