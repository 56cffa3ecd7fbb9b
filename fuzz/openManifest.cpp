// Fuzzes the update list check with arbitrary replies. Verified against the tests' own
// signing key, so that the signed seeds reach the payload reader.

#include "../tests/update/TestSigning.h"
#include "AcceptedList.h"

#include "update/UpdateList.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    using namespace kelvara::update;

    static const testing::TestSigner signer;

    for (const bool allowLocalHttp : { false, true })
        fuzzing::checkOpened (openManifest (data, size, signer.publicKey, allowLocalHttp), allowLocalHttp);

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
