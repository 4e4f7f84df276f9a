/*
 * Turns page messages into invocations and replies into text, and provides the token helpers. It
 * uses libsodium for base64 decoding, constant-time comparison and random bytes. In
 * `to_invocation`, a raw body takes priority over JSON arguments.
 */
#include <sodium.h>

#include "bridge/bridge.h"
#include "common/text.h"

namespace corvessa::bridge {

Result<Invocation> to_invocation(const PageMessage& msg) {
  Invocation inv;
  inv.name = msg.cmd;
  // Names that differ only in case collapse into one. The one later in the map's byte order wins,
  // so "content-type" overrides "Content-Type".
  for (const auto& [name, value] : msg.headers) inv.headers[text::to_lower_ascii(name)] = value;
  if (msg.raw_base64) {
    // Each 4 base64 characters decode to at most 3 bytes, plus 3 spare. Eight characters reserve 9
    // bytes, and `resize` then trims to the decoded length.
    std::string bytes(msg.raw_base64->size() / 4 * 3 + 3, '\0');
    std::size_t len = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(),
                          msg.raw_base64->data(), msg.raw_base64->size(), nullptr, &len, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0)
      return err("invalid raw request body");
    bytes.resize(len);
    inv.body = std::move(bytes);
    return inv;
  }
  Json args;
  // An empty argument text and a JSON null both become {}; "[1]" or "5" fails the object check
  // below.
  if (msg.args.empty()) {
    args = Json::object();
  } else {
    // Parses without exceptions; malformed text yields a discarded value.
    args = Json::parse(msg.args, nullptr, false);
    if (args.is_discarded()) return err("invalid arguments: not JSON");
    if (args.is_null()) args = Json::object();
  }
  if (!args.is_object()) return err("invalid arguments: expected an object");
  inv.body = std::move(args);
  return inv;
}

std::string reply_text(const Reply& reply) {
  OJson out = OJson::object();
  out["ok"] = reply.ok;
  out["v"] = reply.value;
  return to_compact(out);
}

bool token_matches(std::string_view expected, std::string_view got) {
  // An empty expected token never matches, and the lengths are compared first. `sodium_memcmp`
  // takes time independent of content for equal lengths.
  if (expected.empty() || expected.size() != got.size()) return false;
  return sodium_memcmp(expected.data(), got.data(), expected.size()) == 0;
}

std::string new_token() {
  // The library must initialise before random bytes are drawn; if it cannot, the process aborts.
  if (sodium_init() < 0) abort();
  unsigned char raw[32];
  randombytes_buf(raw, sizeof raw);
  // 32 bytes give 64 hex digits plus the terminating NUL.
  char hex[sizeof raw * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, raw, sizeof raw);
  return std::string(hex);
}

}  // namespace corvessa::bridge
