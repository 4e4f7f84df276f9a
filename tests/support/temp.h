// Temporary folders, files and environment for tests.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shellenv/environment.h"

namespace corvessa::testing {

// The search PATH of test environment records.
inline constexpr const char* kTestPath = "/usr/local/bin:/usr/bin:/bin";

// An environment record as start-up makes it, for a home folder (none: no home) with its data
// root below it, `path` as the resolved PATH, /bin/sh as the login shell, and `vars` as the
// process's variables.
Environment test_environment(const std::optional<std::filesystem::path>& home,
                             std::string path = kTestPath,
                             std::map<std::string, std::string> vars = {});

// A fresh folder under $TMPDIR, removed with its content on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view rel) const { return path_ / rel; }
  // Writes a file (parents created) and answers its path.
  std::filesystem::path write(std::string_view rel, std::string_view content,
                              int mode = 0644) const;
  // Writes an executable shell script.
  std::filesystem::path script(std::string_view rel, std::string_view body) const;

 private:
  std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& p);

// Sets an environment variable of this process for the scope of the object and restores it
// afterwards. Only for tests of start-up itself and for tests whose child processes inherit
// this process's environment: everything else gets its variables from an environment record.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// A temporary home folder for the scope of the object, and records of it.
class TempHome {
 public:
  const std::filesystem::path& path() const { return dir_.path(); }
  std::filesystem::path operator/(std::string_view rel) const { return dir_ / rel; }
  const TempDir& dir() const { return dir_; }
  // The environment record of this home.
  Environment env(std::string path = kTestPath) const {
    return test_environment(dir_.path(), std::move(path));
  }

 private:
  TempDir dir_;
};

// Open descriptors of this process (for leak checks).
std::size_t open_fd_count();

}  // namespace corvessa::testing
