/*
 * Checks Ed25519 signatures with libsodium, starting the library on first use; if that start
 * fails, every check answers false.
 */
#include "update/Signature.h"

#include <sodium.h>

namespace kelvara::update
{
    // sodium_init returns 0 on success, 1 when the library was already initialised and -1 on
    // failure, so both 0 and 1 count as ready.
    bool cryptoLibraryReady() noexcept
    {
        // Called once: the function-local static is initialised exactly once, on whichever
        // thread gets here first.
        static const bool ready = sodium_init() >= 0;
        return ready;
    }

    bool verifySignature (const Signature& signature, const PublicKey& publicKey,
                          const void* message, std::size_t messageSize) noexcept
    {
        if (! cryptoLibraryReady())
            return false;

        return crypto_sign_verify_detached (signature.data(),
                                            static_cast<const unsigned char*> (message),
                                            static_cast<unsigned long long> (messageSize),
                                            publicKey.data()) == 0;
    }
}
