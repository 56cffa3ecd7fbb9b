#include "TestSigning.h"

#include "UpdatePublicKey.h"
#include "update/Signature.h"

#include <gtest/gtest.h>
#include <sodium.h>

namespace kelvara::update
{
    namespace
    {
        juce::MemoryBlock fromHex (const char* hex)
        {
            juce::MemoryBlock m;
            m.loadFromHexString (hex);
            return m;
        }

        template <size_t N>
        std::array<std::uint8_t, N> arrayFromHex (const char* hex)
        {
            const auto m = fromHex (hex);
            std::array<std::uint8_t, N> a {};
            EXPECT_EQ (m.getSize(), N) << hex;
            m.copyTo (a.data(), 0, std::min (N, m.getSize()));
            return a;
        }

        // RFC 8032, section 7.1: the secret seed, public key, message and signature.
        struct Rfc8032Vector
        {
            const char* name;
            const char* seed;
            const char* publicKey;
            const char* message;
            const char* signature;
        };

        const Rfc8032Vector rfc8032Vectors[] = {
            { "TEST 1",
              "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
              "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a",
              "",
              "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b" },
            { "TEST 2",
              "4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
              "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c",
              "72",
              "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00" },
            { "TEST 3",
              "c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
              "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025",
              "af82",
              "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a" },
            { "TEST SHA(abc)",
              "833fe62409237b9d62ec77587520911e9a759cec1d19755b7da901b96dca3d42",
              "ec172b93ad5e563bf4932c70e1245034c35467ef2efd4d64ebf819683467e2bf",
              "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f",
              "dc2a4459e7369633a52b1bf277839a00201009a3efbf3ecb69bea2186c26b58909351fc9ac90b3ecfdfbc7c66431e0303dca179c138ac17ad9bef1177331a704" },
        };
    }

    TEST (UpdateSignature, Rfc8032VectorsVerifyAndTheirFaultsDoNot)
    {
        ASSERT_TRUE (cryptoLibraryReady());

        for (const auto& v : rfc8032Vectors)
        {
            SCOPED_TRACE (v.name);
            const auto seed = arrayFromHex<32> (v.seed);
            const auto publicKey = arrayFromHex<32> (v.publicKey);
            const auto signature = arrayFromHex<64> (v.signature);
            const auto message = fromHex (v.message);

            // The vector's own key pair and signature, made from its seed: a mistyped
            // digit in the table shows up here rather than as a puzzling failure below.
            PublicKey derived {};
            unsigned char secret[crypto_sign_SECRETKEYBYTES];
            crypto_sign_seed_keypair (derived.data(), secret, seed.data());
            EXPECT_EQ (derived, publicKey);

            Signature made {};
            crypto_sign_detached (made.data(), nullptr, static_cast<const unsigned char*> (message.getData()),
                                  message.getSize(), secret);
            EXPECT_EQ (made, signature);

            EXPECT_TRUE (verifySignature (signature, publicKey, message.getData(), message.getSize()));

            // Every single-bit change of the signature, and of the key's first bytes, fails.
            for (size_t bit = 0; bit < signature.size() * 8; ++bit)
            {
                auto bad = signature;
                bad[bit / 8] ^= (std::uint8_t) (1u << (bit % 8));
                EXPECT_FALSE (verifySignature (bad, publicKey, message.getData(), message.getSize())) << "bit " << bit;
            }

            auto otherKey = publicKey;
            otherKey[0] ^= 1;
            EXPECT_FALSE (verifySignature (signature, otherKey, message.getData(), message.getSize()));

            // One byte more or less of message.
            juce::MemoryBlock longer (message);
            longer.append ("\0", 1);
            EXPECT_FALSE (verifySignature (signature, publicKey, longer.getData(), longer.getSize()));

            if (message.getSize() > 0)
            {
                EXPECT_FALSE (verifySignature (signature, publicKey, message.getData(), message.getSize() - 1));
            }
        }
    }

    TEST (UpdateSignature, ConfiguredProductKeyIsAUsableCurvePoint)
    {
        ASSERT_TRUE (cryptoLibraryReady());

        // A valid point on the main subgroup, not of small order: such a key would let a
        // forged list verify.
        EXPECT_EQ (crypto_core_ed25519_is_valid_point (kUpdatePublicKey.data()), 1);

        const PublicKey zero {};
        EXPECT_NE (kUpdatePublicKey, zero);

        // A list signed by any key other than the product's is not accepted with it.
        const testing::TestSigner signer;
        const auto message = testing::TestSigner::signedMessage ("{}");
        const auto signature = signer.sign (message.getData(), message.getSize());
        EXPECT_FALSE (verifySignature (signature, kUpdatePublicKey, message.getData(), message.getSize()));
    }

    TEST (UpdateSignature, SmallOrderKeysAreRefused)
    {
        // The identity point and a point of order 8: every signature check against them
        // must fail, also for the trivial signature that such keys admit.
        const char* smallOrder[] = {
            "0100000000000000000000000000000000000000000000000000000000000000",
            "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a",
        };

        for (const auto* hex : smallOrder)
        {
            const auto key = arrayFromHex<32> (hex);
            Signature trivial {};
            trivial[0] = 1;   // R = identity, S = 0
            EXPECT_FALSE (verifySignature (trivial, key, "x", 1)) << hex;
        }
    }
}
