#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kelvara::update
{
    /** An Ed25519 public key: 32 raw bytes. */
    using PublicKey = std::array<std::uint8_t, 32>;

    /** An Ed25519 signature: 64 raw bytes. */
    using Signature = std::array<std::uint8_t, 64>;

    /** Initialises the signature library once (thread-safe); false if it cannot run. */
    bool cryptoLibraryReady() noexcept;

    /** True when `signature` is a valid Ed25519 (RFC 8032, SHA-512) signature of the
        message by the holder of `publicKey`. The one place the signature library is called;
        it is initialised on first use. Safe to call from any thread. */
    bool verifySignature (const Signature& signature, const PublicKey& publicKey,
                          const void* message, std::size_t messageSize) noexcept;
}
