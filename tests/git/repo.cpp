/*
 * Sets up, once per test program, a temporary home folder holding a .gitconfig, and finds the path
 * of the real git; every git run and test repository is then built on that setup. The gtest
 * environment registered at static initialisation fills g_git and g_home before the first test, so
 * real_git, global_git_config and git_test_env are only usable while tests run. git_test_env lays
 * caller variables over HOME and the config-file variables. run_real_git, Repo and FakeGit all
 * take their environments from it.
 */
#include "repo.h"

#include <gtest/gtest.h>

#include <memory>

#include "common/process.h"
#include "common/text.h"

namespace corvessa::testing {
namespace fs = std::filesystem;

namespace {

// Filled by IsolatedGit::SetUp; empty until the first test starts.
std::string g_git;
// The temporary HOME, whose .gitconfig fixes the user, the default branch main and turns off
// signing and the detached-head advice; reset in TearDown.
std::unique_ptr<TempDir> g_home;

// Every test program of this folder runs git with a configuration of its own only.
class IsolatedGit : public ::testing::Environment {
 public:
  void SetUp() override {
    // Falls back to /usr/bin/git when find_executable finds no git on kTestPath.
    g_git = process::find_executable("git", kTestPath).value_or("/usr/bin/git");
    g_home = std::make_unique<TempDir>();
    g_home->write(".gitconfig",
                  "[user]\n\tname = Test User\n\temail = test@example.com\n"
                  "[init]\n\tdefaultBranch = main\n"
                  "[advice]\n\tdetachedHead = false\n"
                  "[commit]\n\tgpgsign = false\n");
  }
  void TearDown() override { g_home.reset(); }
};

// Registering during static initialisation makes gtest call SetUp before any test; gtest takes
// ownership of the object.
[[maybe_unused]] auto* const g_env = ::testing::AddGlobalTestEnvironment(new IsolatedGit);

}  // namespace

const std::string& real_git() {
  return g_git;
}

fs::path global_git_config() {
  // Dereferences g_home, so it is valid only between SetUp and TearDown.
  return g_home->path() / ".gitconfig";
}

Environment git_test_env(std::map<std::string, std::string> vars, std::string path) {
  // Pointing GIT_CONFIG_SYSTEM at /dev/null and setting GIT_CONFIG_NOSYSTEM keeps any system-wide
  // configuration out of the runs.
  std::map<std::string, std::string> all = {{"HOME", g_home->path().string()},
                                            {"GIT_CONFIG_GLOBAL", global_git_config().string()},
                                            {"GIT_CONFIG_SYSTEM", "/dev/null"},
                                            {"GIT_CONFIG_NOSYSTEM", "1"}};
  // Caller values replace defaults key by key, e.g. {{"HOME", "/x"}} moves the home but leaves
  // GIT_CONFIG_GLOBAL on the shared .gitconfig.
  for (auto& [name, value] : vars) all[name] = std::move(value);
  // Read after the merge, so an overridden HOME becomes the environment's home folder.
  fs::path home = all["HOME"];
  return test_environment(home, std::move(path), std::move(all));
}

std::string run_real_git(const fs::path& folder, const std::vector<std::string>& args,
                         const std::vector<std::pair<std::string, std::string>>& env,
                         const std::string& input) {
  // Starts from the isolated environment with the default test PATH; the per-call pairs are set on
  // top below.
  process::Command cmd = git_test_env().command(real_git());
  cmd.args = args;
  cmd.cwd = folder.string();
  for (const auto& [k, v] : env) cmd.set_env(k, v);
  process::RunOptions opts;
  // Standard input is piped only for non-empty input; otherwise it stays as the command left it.
  if (!input.empty()) {
    cmd.in = process::Stdio::Pipe;
    opts.input = input;
  }
  auto out = process::run(cmd, opts);
  if (!out) {
    // A git that cannot start fails the test and answers an empty string.
    ADD_FAILURE() << "git did not start: " << out.error();
    return {};
  }
  // A non-zero exit only records a failure; standard output is still returned.
  if (!out->status.success())
    ADD_FAILURE() << "git " << text::join(args, " ") << " failed in " << folder << ": " << out->err;
  return out->out;
}

// root_ is built from dir_, which works because dir_ is declared before root_.
Repo::Repo(std::string_view name, bool bare) : root_(dir_ / name) {
  fs::create_directories(root_);
  if (bare)
    git({"init", "-q", "--bare", "-b", "main"});
  else
    git({"init", "-q", "-b", "main"});
}

Repo::Repo(const Repo& origin, std::string_view name) : root_(dir_ / name) {
  // Run from the temp folder because git clone creates the target folder itself; root_ then names
  // that folder.
  run_real_git(dir_.path(), {"clone", "-q", origin.str(), std::string(name)});
}

fs::path Repo::write(std::string_view rel, std::string_view content) const {
  fs::path p = root_ / rel;
  fs::create_directories(p.parent_path());
  // Opened in binary mode with truncation, so content replaces any earlier file byte for byte.
  std::FILE* f = std::fopen(p.c_str(), "wb");
  std::fwrite(content.data(), 1, content.size(), f);
  std::fclose(f);
  return p;
}

void Repo::import_commits(int count) const {
  std::string stream;
  for (int i = 1; i <= count; ++i) {
    std::string msg = "c" + std::to_string(i);
    // No from line is given, so each commit continues the branch from the previous one in the same
    // stream. data carries the message's byte length, e.g. 3 for "c10". Committer times rise by
    // one second, 1700000001 for c1.
    stream += "commit refs/heads/main\ncommitter T <t@example.com> " +
              std::to_string(1700000000 + i) + " +0000\ndata " + std::to_string(msg.size()) + "\n" +
              msg + "\n\n";
  }
  run_real_git(root_, {"fast-import", "--quiet"}, {}, stream);
}

void Repo::commit_all(std::string_view message) const {
  git({"add", "-A"});
  git({"commit", "-q", "-m", std::string(message)});
}

FakeGit::FakeGit(std::string_view body) : bin_(dir_ / "bin") {
  // The script is placed at bin/git under dir_, which is the folder bin_ names.
  dir_.script("bin/git", body);
}

Environment FakeGit::env(std::map<std::string, std::string> vars) const {
  // Only bin_, /usr/bin and /bin are on PATH, with bin_ first, so the script is found before any
  // real git.
  return git_test_env(std::move(vars), bin_.string() + ":/usr/bin:/bin");
}

}  // namespace corvessa::testing
