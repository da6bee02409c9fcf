// Key pairs, key proofs and fingerprints (see identity.h), all by libsodium.
#include "platform/dplay/identity.h"

#include "platform/dplay/byte_io.h"

#include <sodium.h>

#include <cstring>

namespace platform::dplay {

namespace {

    constexpr size_t FINGERPRINT_BYTES = 8;
    constexpr char HEX[] = "0123456789abcdef";

    // Writes two lowercase hex digits per byte, high nibble first, so the byte 0x3A becomes "3a"
    // and the output is always twice the input length.
    std::string Hex(const uint8_t* bytes, size_t size)
    {
        std::string out;
        out.reserve(size * 2);
        for (size_t i = 0; i < size; ++i) {
            out += HEX[bytes[i] >> 4];
            out += HEX[bytes[i] & 15];
        }
        return out;
    }

} // namespace

bool InitCrypto()
{
    // sodium_init is safe to call from any thread, any number of times.
    return sodium_init() >= 0;
}

// When libsodium cannot be initialized, the returned identity keeps valid false and zeroed keys,
// so callers must check valid before signing with it.
Identity MakeIdentity()
{
    Identity id;
    if (!InitCrypto())
        return id;
    crypto_sign_keypair(id.publicKey.data(), id.secretKey.data());
    id.valid = true;
    return id;
}

Identity IdentityFromSecret(std::span<const uint8_t, IDENTITY_SECRET_KEY_SIZE> secret)
{
    Identity id;
    if (!InitCrypto())
        return id;
    // The public half is made again from the seed: a key whose halves
    // disagree was damaged, and would sign proofs no host accepts.
    std::array<uint8_t, crypto_sign_SEEDBYTES> seed;
    crypto_sign_ed25519_sk_to_seed(seed.data(), secret.data());
    crypto_sign_seed_keypair(id.publicKey.data(), id.secretKey.data(), seed.data());
    sodium_memzero(seed.data(), seed.size());
    // Libsodium's 64-byte secret key is the seed followed by the public key, so regenerating from
    // the seed and comparing every byte also checks the stored public half.
    id.valid = sodium_memcmp(id.secretKey.data(), secret.data(), IDENTITY_SECRET_KEY_SIZE) == 0;
    return id;
}

Challenge NewChallenge()
{
    Challenge challenge;
    (void)InitCrypto();
    randombytes_buf(challenge.data(), challenge.size());
    return challenge;
}

// Layout: the context string without its terminating zero, then the challenge, then the instance
// GUID's 16 wire bytes. Because the instance is included, a signature verifies only for the
// session it was made for.
std::vector<uint8_t> KeyProofMessage(const Challenge& challenge, const GUID& instance)
{
    constexpr size_t CONTEXT_SIZE = sizeof KEY_PROOF_CONTEXT - 1;
    std::vector<uint8_t> message(CONTEXT_SIZE + KEY_CHALLENGE_SIZE + 16);
    std::memcpy(message.data(), KEY_PROOF_CONTEXT, CONTEXT_SIZE);
    std::memcpy(message.data() + CONTEXT_SIZE, challenge.data(), challenge.size());
    // The writer covers only the final 16 bytes, which is exactly what WriteGuid fills.
    ByteWriter w(std::span<uint8_t>(message).subspan(CONTEXT_SIZE + KEY_CHALLENGE_SIZE));
    WriteGuid(w, instance);
    return message;
}

Signature SignKeyProof(const Identity& identity, const Challenge& challenge, const GUID& instance)
{
    Signature signature {};
    auto message = KeyProofMessage(challenge, instance);
    // Detached signing produces the fixed-size signature alone, so the length output is not needed
    // and is passed as null.
    crypto_sign_detached(
        signature.data(), nullptr, message.data(), message.size(), identity.secretKey.data());
    return signature;
}

bool VerifyKeyProof(
    const PublicKey& key, const Signature& signature, const Challenge& challenge, const GUID& instance)
{
    if (!InitCrypto())
        return false;
    auto message = KeyProofMessage(challenge, instance);
    // The message is rebuilt from the given challenge and instance, so both must equal what the
    // signer used.
    return crypto_sign_verify_detached(signature.data(), message.data(), message.size(), key.data()) == 0;
}

std::string KeyFingerprint(const PublicKey& key)
{
    std::array<uint8_t, FINGERPRINT_BYTES> hash;
    // An unkeyed generic hash with an 8-byte output, which gives a 16-character fingerprint.
    crypto_generichash(hash.data(), hash.size(), key.data(), key.size(), nullptr, 0);
    return Hex(hash.data(), hash.size());
}

std::string KeyHex(const PublicKey& key)
{
    return Hex(key.data(), key.size());
}

bool KeyFromHex(std::string_view hex, PublicKey& out)
{
    // A 32-byte key needs exactly 64 digits; either letter case is accepted.
    if (hex.size() != out.size() * 2)
        return false;
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    for (size_t i = 0; i < out.size(); ++i) {
        int hi = digit(hex[2 * i]);
        int lo = digit(hex[2 * i + 1]);
        // On a bad digit, out may already hold the bytes decoded before it.
        if (hi < 0 || lo < 0)
            return false;
        // For example, "3A" gives hi 3 and lo 10, so the byte is 0x3A.
        out[i] = static_cast<uint8_t>(hi << 4 | lo);
    }
    return true;
}

} // namespace platform::dplay
