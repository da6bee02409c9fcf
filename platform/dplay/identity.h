// A program's identity in a session: an Ed25519 key pair, and the key proof
// that shows a host the joiner holds the secret half. The host sends a fresh
// random challenge; the joiner signs the context text, the challenge and the
// session's instance, so a signature made for one connection is worth
// nothing on another (a replayed proof fails) and a signature made for this
// protocol cannot be mistaken for one made for anything else. All of the
// cryptography is libsodium's.
#pragma once

#include "platform/dplay/dplay.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace platform::dplay {

constexpr size_t IDENTITY_PUBLIC_KEY_SIZE = 32;
constexpr size_t IDENTITY_SECRET_KEY_SIZE = 64; // libsodium's form: seed, then the public key
constexpr size_t IDENTITY_SIGNATURE_SIZE = 64;
constexpr size_t KEY_CHALLENGE_SIZE = 32;
// Signed before the challenge and the session instance (no terminator).
inline constexpr char KEY_PROOF_CONTEXT[] = "OrbWeave key proof 1";

using PublicKey = std::array<uint8_t, IDENTITY_PUBLIC_KEY_SIZE>;
using Signature = std::array<uint8_t, IDENTITY_SIGNATURE_SIZE>;
using Challenge = std::array<uint8_t, KEY_CHALLENGE_SIZE>;

struct Identity {
    PublicKey publicKey {};
    std::array<uint8_t, IDENTITY_SECRET_KEY_SIZE> secretKey {};
    bool valid = false;
};

// False only when libsodium cannot start (no usable random source).
[[nodiscard]] bool InitCrypto();
// A new key pair; `valid` false when libsodium could not start.
[[nodiscard]] Identity MakeIdentity();
// The identity held in a secret key of libsodium's form; `valid` false when
// its public half is not the one its seed makes (a damaged key).
[[nodiscard]] Identity IdentityFromSecret(std::span<const uint8_t, IDENTITY_SECRET_KEY_SIZE> secret);
// Fresh random bytes for a challenge.
[[nodiscard]] Challenge NewChallenge();
// The bytes a key proof signs.
[[nodiscard]] std::vector<uint8_t> KeyProofMessage(const Challenge& challenge, const GUID& instance);
[[nodiscard]] Signature SignKeyProof(
    const Identity& identity, const Challenge& challenge, const GUID& instance);
[[nodiscard]] bool VerifyKeyProof(
    const PublicKey& key, const Signature& signature, const Challenge& challenge, const GUID& instance);
// What people see of a key: 16 lower-case hex digits of its BLAKE2b hash.
[[nodiscard]] std::string KeyFingerprint(const PublicKey& key);
// Lower-case hex of the whole key, and back (false for anything else).
[[nodiscard]] std::string KeyHex(const PublicKey& key);
[[nodiscard]] bool KeyFromHex(std::string_view hex, PublicKey& out);

} // namespace platform::dplay
