// Secret files live in the "secrets" folder (mode 0700) of the application data folder, each
// file 0600. Secrets stored by earlier versions in a system keychain are read through
// LegacySecrets; on Linux nothing is stored there, so the default finds nothing.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "common/result.h"

namespace corvessa::secrets {

class LegacySecrets {
 public:
  virtual ~LegacySecrets() = default;
  // The secret stored under service and account, if any. Never changes the store.
  virtual std::optional<std::string> read(const std::string& service,
                                          const std::string& account) = 0;
};

class NoLegacySecrets final : public LegacySecrets {
 public:
  std::optional<std::string> read(const std::string&, const std::string&) override {
    return std::nullopt;
  }
};

// {app data}/secrets, created with mode 0700 (and narrowed to it when it exists).
Result<std::filesystem::path> ensure_dir(const std::filesystem::path& app_data);

}  // namespace corvessa::secrets
