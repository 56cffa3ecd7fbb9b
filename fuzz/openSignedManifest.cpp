// Fuzzes the reader of the signed payload: each input is taken as the payload and signed
// with the tests' own key before the list is opened, so every mutation gets past the
// signature check.

#include "../tests/update/TestSigning.h"
#include "AcceptedList.h"

#include "update/UpdateList.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    using namespace kelvara::update;

    static const testing::TestSigner signer;

    juce::MemoryBlock message (kManifestFormat, std::strlen (kManifestFormat));
    message.append ("\n", 1);
    message.append (data, size);

    const auto document = testing::TestSigner::envelopeOf (kManifestFormat, juce::Base64::toBase64 (data, size),
                                                           signer.signatureOf (message));

    for (const bool allowLocalHttp : { false, true })
    {
        const auto opened = openManifest (document, signer.publicKey, allowLocalHttp);

        // Signed as it is, a list can only be refused for its payload (or for having none).
        if (opened.refusal != Refusal::none && opened.refusal != (size > 0 ? Refusal::badPayload : Refusal::notManifest))
            __builtin_trap();

        fuzzing::checkOpened (opened, allowLocalHttp);
    }

    return 0;
}
