// Shared pieces of the updater tests: a signing key made at run time and release archives
// built with the system's tar.
#pragma once

#include <sodium.h>

#include <array>
#include <filesystem>
#include <map>
#include <string>

#include "updater/minisign.h"
#include "updater/updater.h"

namespace corvessa::updater::testing {

std::string base64(std::string_view bytes);

struct SignOptions {
  bool prehashed = true;
  std::string trusted_comment = "timestamp:1700000000\tfile:corvessa.tar.gz";
  std::optional<minisign::KeyId> key_id;  // another id written into the signature
};

// An Ed25519 key pair with a random key id, made when the test runs.
class TestKey {
 public:
  TestKey();
  const minisign::KeyId& id() const { return id_; }
  // The public key as the build settings carry it: base64 of the minisign key file.
  std::string public_key_setting() const;
  // The minisign signature file of `data`.
  std::string sign(std::string_view data, const SignOptions& opts = {}) const;

 private:
  std::array<unsigned char, 32> pk_{};
  std::array<unsigned char, 64> sk_{};
  minisign::KeyId id_{};
};

// A gzip-compressed tar of the files given (relative path -> content; "corvessa" is made
// executable).
std::string make_archive(const std::map<std::string, std::string>& files);

// An install folder as the updater expects it, with the given extra files.
void make_install_folder(const std::filesystem::path& dir, const std::string& exe_content,
                         const std::map<std::string, std::string>& extra = {});

// The files below a folder with their contents (relative path -> content).
std::map<std::string, std::string> snapshot(const std::filesystem::path& dir);

}  // namespace corvessa::updater::testing
