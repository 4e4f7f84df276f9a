/*
 * Reads minisign public-key and signature files, given as text or wrapped in base64, and checks
 * detached signatures with libsodium. Parsing runs unwrap, then lines_of, then base64_decode of
 * the key or signature line, and copies the fixed-size fields only after their lengths are
 * checked. verify compares key ids, then checks the Ed25519 signature over the data or its BLAKE2b
 * hash, then the global signature over the signature bytes followed by the trusted comment.
 */
#include "updater/minisign.h"

#include <sodium.h>

#include <mutex>
#include <optional>
#include <vector>

namespace corvessa::updater::minisign {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

// sodium_init runs at most once across threads; a failed start is remembered and returned by every
// later call.
bool sodium_ready() {
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] { ok = sodium_init() >= 0; });
  return ok;
}

// Standard base64 (with padding); `ignore` lists characters skipped between the symbols.
std::optional<std::string> base64_decode(std::string_view b64, const char* ignore = nullptr) {
  // The buffer allows three bytes per four symbols, plus slack. Ignored characters only lengthen
  // the input, so this bound still covers the output.
  std::string out(b64.size() / 4 * 3 + 3, '\0');
  std::size_t len = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), b64.data(),
                        b64.size(), ignore, &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::nullopt;
  // Decoding can stop at a character it cannot use; requiring the end pointer at the input's end
  // rejects trailing garbage.
  if (end != b64.data() + b64.size()) return std::nullopt;
  out.resize(len);
  return out;
}

// The text's lines without their line ends; trailing empty lines dropped.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// The file itself, or the file decoded from the base64 it was wrapped in.
std::optional<std::string> unwrap(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\n' || text.front() == '\r' ||
                           text.front() == '\t'))
    text.remove_prefix(1);
  // A raw file is recognised by its first line. Anything else must decode, with whitespace
  // ignored, to text that starts the same way.
  if (text.starts_with("untrusted comment:")) return std::string(text);
  auto decoded = base64_decode(text, " \t\r\n");
  if (!decoded || !std::string_view(*decoded).starts_with("untrusted comment:"))
    return std::nullopt;
  return decoded;
}

template <std::size_t N>
void copy_bytes(std::array<std::uint8_t, N>& to, std::string_view from) {
  // Each caller checks the decoded length first, so from holds at least N bytes.
  for (std::size_t i = 0; i < N; ++i) to[i] = static_cast<std::uint8_t>(from[i]);
}

}  // namespace

std::string key_id_text(const KeyId& id) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  // Bytes are written from last to first, so the little-endian number reads most significant
  // first: a last byte 0x01 starts the text with "01".
  for (std::size_t i = id.size(); i-- > 0;) {
    out += digits[id[i] >> 4];
    out += digits[id[i] & 15];
  }
  return out;
}

Result<PublicKey> parse_public_key(std::string_view text) {
  auto file = unwrap(text);
  if (!file) return err("invalid public key: not a minisign public key");
  auto lines = lines_of(*file);
  if (lines.size() != 2 || !lines[0].starts_with(kUntrusted))
    return err("invalid public key: a minisign public key has a comment line and a key line");
  auto raw = base64_decode(lines[1]);
  // The 42 bytes are the 2-byte algorithm tag, the 8-byte key id and the 32-byte key.
  if (!raw || raw->size() != 42) return err("invalid public key: the key line is not 42 bytes");
  if (raw->substr(0, 2) != "Ed") return err("invalid public key: unsupported key algorithm");
  PublicKey key;
  copy_bytes(key.key_id, std::string_view(*raw).substr(2, 8));
  copy_bytes(key.key, std::string_view(*raw).substr(10, 32));
  return key;
}

Result<Signature> parse_signature(std::string_view text) {
  auto file = unwrap(text);
  if (!file) return err("invalid signature: not a minisign signature");
  auto lines = lines_of(*file);
  if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted))
    return err("invalid signature: a minisign signature has four lines");
  auto raw = base64_decode(lines[1]);
  // The 74 bytes are the 2-byte tag, the 8-byte key id and the 64-byte signature.
  if (!raw || raw->size() != 74)
    return err("invalid signature: the signature line is not 74 bytes");
  auto global = base64_decode(lines[3]);
  if (!global || global->size() != 64)
    return err("invalid signature: the trusted comment signature is not 64 bytes");
  Signature sig;
  std::string_view alg = std::string_view(*raw).substr(0, 2);
  if (alg == "ED")
    sig.prehashed = true;
  else if (alg == "Ed")
    sig.prehashed = false;
  else
    return err("invalid signature: unsupported signature algorithm");
  copy_bytes(sig.key_id, std::string_view(*raw).substr(2, 8));
  copy_bytes(sig.signature, std::string_view(*raw).substr(10, 64));
  // Only the text after the prefix is kept, because that is what the global signature covers.
  sig.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  copy_bytes(sig.global_signature, *global);
  return sig;
}

Status verify(const PublicKey& key, const Signature& sig, std::string_view data) {
  if (!sodium_ready()) return err("signature check unavailable: libsodium failed to start");
  if (sig.key_id != key.key_id)
    return err("the signature was made with key " + key_id_text(sig.key_id) +
               ", not with the configured key " + key_id_text(key.key_id));
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  unsigned long long len = data.size();
  unsigned char hash[crypto_generichash_BYTES_MAX];
  // A prehashed signature signs the 64-byte BLAKE2b digest of the data instead of the data itself.
  if (sig.prehashed) {
    crypto_generichash(hash, sizeof hash, bytes, len, nullptr, 0);
    bytes = hash;
    len = sizeof hash;
  }
  if (crypto_sign_verify_detached(sig.signature.data(), bytes, len, key.key.data()) != 0)
    return err("signature verification failed: the signature does not match the data");
  // Signing the 64 signature bytes followed by the comment text binds the trusted comment to this
  // signature, so neither can be swapped on its own.
  std::string signed_comment(sig.signature.begin(), sig.signature.end());
  signed_comment += sig.trusted_comment;
  if (crypto_sign_verify_detached(sig.global_signature.data(),
                                  reinterpret_cast<const unsigned char*>(signed_comment.data()),
                                  signed_comment.size(), key.key.data()) != 0)
    return err("signature verification failed: the trusted comment is not signed by the key");
  return {};
}

Status verify(const PublicKey& key, std::string_view signature_text, std::string_view data) {
  auto sig = parse_signature(signature_text);
  if (!sig) return sig.take_error();
  return verify(key, *sig, data);
}

}  // namespace corvessa::updater::minisign
