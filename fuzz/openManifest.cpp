// Fuzzes the update list check with arbitrary replies. Verified against the tests' own
// signing key, so that the signed seeds reach the payload reader.

#include "../tests/update/TestSigning.h"

#include "update/UpdateList.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    using namespace kelvara::update;

    static const testing::TestSigner signer;

    for (const bool allowLocalHttp : { false, true })
    {
        const auto opened = openManifest (data, size, signer.publicKey, allowLocalHttp);

        if (opened.refusal == Refusal::none)
        {
            // An accepted list holds only what the checks promise.
            for (const auto& [key, release] : opened.manifest.products)
            {
                if (release.name.isEmpty() || release.version.parts.empty() || release.version.parts.size() > 4)
                    __builtin_trap();

                for (const auto& [platform, installer] : release.installers)
                    if (installer.size < 1 || ! core_detail::isHex64 (installer.sha256))
                        __builtin_trap();

                for (const auto& os : { Version::parse ("10.15"), std::optional<Version>() })
                    evaluate (opened.manifest, key, *Version::parse ("1.0.0"), "mac-universal", os);
            }
        }
        else if (opened.why.isEmpty() || ! opened.manifest.products.empty())
        {
            __builtin_trap();
        }
    }

    // The text form of valid text gives the same answer as the bytes. (A framework string
    // cannot be made from invalid UTF-8 at all: that overruns its buffer.)
    const auto* text = reinterpret_cast<const char*> (data);

    if (core_detail::isValidUtf8 (text, size))
    {
        const auto fromBytes = openManifest (data, size, signer.publicKey, false);
        const auto fromText = openManifest (juce::String::fromUTF8 (text, (int) size), signer.publicKey, false);

        if (fromBytes.refusal != fromText.refusal || fromBytes.why != fromText.why)
            __builtin_trap();
    }

    return 0;
}
