// Real git repositories in temporary folders for the git tests, under an isolated git
// configuration (a temporary HOME and global file, no system file) that every git run gets
// through its environment record.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "support/temp.h"

namespace corvessa::testing {

// The real git, found on the test PATH.
const std::string& real_git();
// The isolated global configuration file.
std::filesystem::path global_git_config();

// The environment record of git runs under the isolated configuration, with `path` as PATH
// and `vars` on top of its variables (HOME among them names the home folder).
Environment git_test_env(std::map<std::string, std::string> vars = {},
                         std::string path = kTestPath);

// Runs the real git in a folder; a failure is a test failure. Answers standard output.
std::string run_real_git(const std::filesystem::path& folder, const std::vector<std::string>& args,
                         const std::vector<std::pair<std::string, std::string>>& env = {},
                         const std::string& input = {});

class Repo {
 public:
  // A new repository (branch main) in a fresh temporary folder, at <temp>/<name>.
  explicit Repo(std::string_view name = "app", bool bare = false);
  // A clone of another repository, at <its own temp>/<name>.
  Repo(const Repo& origin, std::string_view name);

  const std::filesystem::path& root() const { return root_; }
  std::string str() const { return root_.string(); }
  const TempDir& temp() const { return dir_; }

  std::string git(const std::vector<std::string>& args) const { return run_real_git(root_, args); }
  // Fills the branch main with `count` commits (subjects c1, c2, ..., committer time
  // 1,700,000,000 + i) in one fast-import run.
  void import_commits(int count) const;
  std::filesystem::path write(std::string_view rel, std::string_view content) const;
  // Stages everything and commits.
  void commit_all(std::string_view message = "change") const;

 private:
  TempDir dir_;
  std::filesystem::path root_;
};

// A folder with a fake git (a shell script), and records that find it first on PATH.
class FakeGit {
 public:
  explicit FakeGit(std::string_view body);
  const std::filesystem::path& bin() const { return bin_; }
  std::filesystem::path operator/(std::string_view rel) const { return dir_ / rel; }
  // git_test_env with the fake first on PATH.
  Environment env(std::map<std::string, std::string> vars = {}) const;

 private:
  TempDir dir_;
  std::filesystem::path bin_;
};

}  // namespace corvessa::testing
