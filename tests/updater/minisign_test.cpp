/*
 * Tests minisign key and signature handling with Ed25519 keys generated at run time by TestKey.
 * parse_public_key reads the base64 key setting, parse_signature reads a signature file, and
 * verify checks data against a parsed key. verify accepts the signature either as the file's text
 * or as base64 of it. The cases cover both the prehashed and legacy forms and each way a signature
 * can fail.
 */
#include "updater/minisign.h"

#include <gtest/gtest.h>

#include "updater/fixtures.h"

namespace corvessa::updater::minisign {
namespace {
using testing::base64;
using testing::SignOptions;
using testing::TestKey;

const std::string kData = "release archive bytes \x01\x02\x03";

// Picks the signature form, prehashed or legacy; the other options keep their defaults.
SignOptions form(bool prehashed) {
  SignOptions o;
  o.prehashed = prehashed;
  return o;
}
// Writes a chosen key id into the signature and uses a short trusted comment in place of the
// default one.
SignOptions with_id(const KeyId& id, std::string comment = "timestamp:1") {
  SignOptions o;
  o.key_id = id;
  o.trusted_comment = std::move(comment);
  return o;
}

TEST(Minisign, ReadsTheKeyOfTheBuildSettings) {
  TestKey key;
  std::string setting = key.public_key_setting();
  // A key setting always has this fixed length in base64 characters.
  EXPECT_EQ(setting.size(), 152u);
  auto parsed = parse_public_key(setting);
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(parsed->key_id, key.id());
  EXPECT_FALSE(parse_public_key(""));
  EXPECT_FALSE(parse_public_key("not a key"));
  // Valid base64 alone is not enough; the decoded text must hold a complete key.
  EXPECT_FALSE(parse_public_key(base64("untrusted comment: x\nRWQ=\n")));
}

TEST(Minisign, KeyIdReadsLikeMinisignShowsIt) {
  KeyId id = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
  // The hex text lists the id bytes in reverse order: the last byte, 0xef, comes first and the
  // first byte, 0x01, comes last.
  EXPECT_EQ(key_id_text(id), "EFCDAB8967452301");
}

TEST(Minisign, AcceptsBothFormsWrappedOrNot) {
  TestKey key;
  auto pk = parse_public_key(key.public_key_setting());
  ASSERT_TRUE(pk);
  for (bool prehashed : {true, false}) {
    SCOPED_TRACE(prehashed ? "prehashed" : "legacy");
    std::string sig = key.sign(kData, form(prehashed));
    auto parsed = parse_signature(sig);
    ASSERT_TRUE(parsed) << parsed.error();
    // parse_signature reports which of the two forms the file uses.
    EXPECT_EQ(parsed->prehashed, prehashed);
    EXPECT_TRUE(verify(*pk, sig, kData)) << verify(*pk, sig, kData).error();
    EXPECT_TRUE(verify(*pk, base64(sig), kData));  // as release manifests carry it
  }
}

TEST(Minisign, RefusesEveryAlteration) {
  TestKey key;
  TestKey other;
  auto pk = parse_public_key(key.public_key_setting());
  ASSERT_TRUE(pk);
  std::string good = key.sign(kData);

  std::string tampered = kData;
  // Flips the lowest bit of the fourth data byte.
  tampered[3] ^= 1;
  std::string wrong_comment = good;
  // Changes one digit; 20 is exactly the length of "timestamp:1700000000".
  wrong_comment.replace(wrong_comment.find("timestamp:1700000000"), 20, "timestamp:1700000001");
  KeyId wrong_id = key.id();
  wrong_id[0] ^= 0xff;
  // The other key's signature carrying our key id.
  std::string forged = other.sign(kData, with_id(key.id()));

  struct Case {
    const char* name;
    std::string sig;
    std::string data;
    const char* error;
  } cases[] = {
      {"tampered byte", good, tampered, "the signature does not match the data"},
      {"legacy, tampered byte", key.sign(kData, form(false)), tampered,
       "the signature does not match the data"},
      {"wrong trusted comment", wrong_comment, kData, "the trusted comment is not signed"},
      {"wrong key id", key.sign(kData, with_id(wrong_id)), kData, "not with the configured key"},
      {"other key", forged, kData, "the signature does not match the data"},
      {"garbage", "untrusted comment: x\nAAAA\ntrusted comment: y\nAAAA\n", kData,
       "invalid signature"},
      {"empty", "", kData, "invalid signature"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = verify(*pk, c.sig, c.data);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find(c.error), std::string::npos) << r.error();
  }
}

}  // namespace
}  // namespace corvessa::updater::minisign
