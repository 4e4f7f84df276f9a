#include "updater/fixtures.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "common/process.h"
#include "support/temp.h"

namespace corvessa::updater::testing {
namespace fs = std::filesystem;

std::string base64(std::string_view bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

TestKey::TestKey() {
  if (sodium_init() < 0) throw std::runtime_error("libsodium failed to start");
  crypto_sign_keypair(pk_.data(), sk_.data());
  randombytes_buf(id_.data(), id_.size());
}

std::string TestKey::public_key_setting() const {
  std::string line = "Ed";
  line.append(reinterpret_cast<const char*>(id_.data()), id_.size());
  line.append(reinterpret_cast<const char*>(pk_.data()), pk_.size());
  std::string file = "untrusted comment: minisign public key " + minisign::key_id_text(id_) + "\n" +
                     base64(line) + "\n";
  return base64(file);
}

std::string TestKey::sign(std::string_view data, const SignOptions& opts) const {
  std::string message(data);
  if (opts.prehashed) {
    unsigned char hash[crypto_generichash_BYTES_MAX];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(data.data()),
                       data.size(), nullptr, 0);
    message.assign(reinterpret_cast<const char*>(hash), sizeof hash);
  }
  unsigned char sig[crypto_sign_BYTES];
  crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                       message.size(), sk_.data());
  const minisign::KeyId& id = opts.key_id ? *opts.key_id : id_;
  std::string line = opts.prehashed ? "ED" : "Ed";
  line.append(reinterpret_cast<const char*>(id.data()), id.size());
  line.append(reinterpret_cast<const char*>(sig), sizeof sig);

  std::string global_msg(reinterpret_cast<const char*>(sig), sizeof sig);
  global_msg += opts.trusted_comment;
  unsigned char global[crypto_sign_BYTES];
  crypto_sign_detached(global, nullptr, reinterpret_cast<const unsigned char*>(global_msg.data()),
                       global_msg.size(), sk_.data());
  return "untrusted comment: signature from minisign secret key\n" + base64(line) +
         "\ntrusted comment: " + opts.trusted_comment + "\n" +
         base64(std::string_view(reinterpret_cast<const char*>(global), sizeof global)) + "\n";
}

std::string make_archive(const std::map<std::string, std::string>& files) {
  corvessa::testing::TempDir src;
  for (const auto& [rel, content] : files) src.write(rel, content, rel == "corvessa" ? 0755 : 0644);
  process::Command tar("/bin/tar");
  tar.args = {"-c", "-z", "-f", "-", "-C", src.path().native(), "."};
  auto out = process::run(tar);
  if (!out || !out->status.success()) throw std::runtime_error("tar failed");
  return out->out;
}

void make_install_folder(const fs::path& dir, const std::string& exe_content,
                         const std::map<std::string, std::string>& extra) {
  fs::create_directories(dir);
  std::ofstream(dir / "corvessa") << exe_content;
  fs::permissions(dir / "corvessa", fs::perms(0755));
  std::ofstream(dir / ".corvessa-app") << "";
  for (const auto& [rel, content] : extra) {
    fs::create_directories((dir / rel).parent_path());
    std::ofstream(dir / rel) << content;
  }
}

std::map<std::string, std::string> snapshot(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file())
      out[fs::relative(e.path(), dir).string()] = corvessa::testing::read_file(e.path());
  return out;
}

}  // namespace corvessa::updater::testing
