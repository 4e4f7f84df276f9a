// Detached minisign signatures, checked with libsodium.
//
// A public-key file holds an untrusted comment line and a base64 line of the algorithm tag
// "Ed", the 8-byte key id and the 32-byte Ed25519 key. A signature file holds an untrusted
// comment line, a base64 line of the algorithm tag ("ED": the message is BLAKE2b-512 hashed
// first; "Ed": the legacy form, the message itself is signed), the key id and the 64-byte
// signature, then a "trusted comment: " line and a base64 line of the signature of the
// signature bytes followed by the trusted comment.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"

namespace corvessa::updater::minisign {

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  bool prehashed = true;  // "ED" (true) or the legacy "Ed"
  KeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

// The key id as minisign shows it: 16 upper-case hex digits of the little-endian number.
std::string key_id_text(const KeyId& id);

// A public-key file, or the standard base64 of one (the form the build settings carry).
Result<PublicKey> parse_public_key(std::string_view text);

// A signature file, or the standard base64 of one (the form release manifests carry).
Result<Signature> parse_signature(std::string_view text);

// Checks the key id, the signature of the data and the signature of the trusted comment.
Status verify(const PublicKey& key, const Signature& sig, std::string_view data);
Status verify(const PublicKey& key, std::string_view signature_text, std::string_view data);

}  // namespace corvessa::updater::minisign
