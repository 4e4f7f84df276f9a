// The pure pieces of a spawn (program, environment, working folder), as tables.
#include <gtest/gtest.h>

#include <algorithm>

#include "hooks/hooks.h"
#include "pty/pty.h"
#include "support/temp.h"

namespace corvessa::pty {
namespace {

using testing::TempDir;

// One row of the resolve_program table: the command text, its arguments and whether hook settings
// are asked for. A non-empty error means the call must fail with exactly that text, and program
// and expected_args are then not checked.
struct ResolveCase {
  std::string command;
  std::vector<std::string> args;
  bool hooks;
  std::string program;                     // "{bin}" stands for the PATH folder, "{home}" for home
  std::vector<std::string> expected_args;  // "{settings}" for the hook settings text
  std::string error;
};

// The PATH folder holds executable scripts, a file without execute permission and a subfolder, so
// lookup is shown to accept only executable regular files.
TEST(ResolveProgram, Table) {
  TempDir bin;
  bin.script("claude", "exit 0");
  bin.script("Claude.EXE", "exit 0");
  bin.script("tool", "exit 0");
  bin.write("plain", "not executable", 0644);
  std::filesystem::create_directories(bin / "folder");
  TempDir home;
  // The PATH starts with a folder that does not exist and an empty entry, and the lookup must skip
  // both to reach bin.
  ProgramInputs in{"/nonexistent-dir::" + bin.path().string(), "/bin/fancy-shell",
                   home.path().string()};

  // Read together, the rows say: a blank or "$SHELL" command runs the shell, with "-l" only when
  // no arguments are given. The command is trimmed first. Hook settings are appended only when the
  // program's base name is claude, in any case and with or without ".EXE". Texts containing a
  // slash are kept unchecked, and "~/" becomes home.
  const std::vector<ResolveCase> cases = {
      {"", {}, false, "/bin/fancy-shell", {"-l"}, ""},
      {"  $SHELL \t", {}, false, "/bin/fancy-shell", {"-l"}, ""},
      {"$SHELL", {"-c", "ls"}, false, "/bin/fancy-shell", {"-c", "ls"}, ""},
      {"$SHELL", {}, true, "/bin/fancy-shell", {"-l"}, ""},  // hooks only for claude
      {" claude ",
       {"--resume"},
       true,
       "{bin}/claude",
       {"--resume", "--settings", "{settings}"},
       ""},
      {"claude", {}, false, "{bin}/claude", {}, ""},
      {"Claude.EXE", {"x"}, true, "{bin}/Claude.EXE", {"x", "--settings", "{settings}"}, ""},
      {"tool", {"a", "b"}, true, "{bin}/tool", {"a", "b"}, ""},
      {"/usr/local/bin/x", {}, false, "/usr/local/bin/x", {}, ""},  // not checked here
      {"./run.sh", {}, false, "./run.sh", {}, ""},
      {"bin/claude", {}, true, "bin/claude", {"--settings", "{settings}"}, ""},
      {"../x", {}, false, "../x", {}, ""},
      {"~/bin/x", {}, false, "{home}/bin/x", {}, ""},
      {"nosuch", {}, false, "", {}, "command not found in PATH: nosuch"},
      {"  nosuch  ", {}, false, "", {}, "command not found in PATH: nosuch"},
      {"plain", {}, false, "", {}, "command not found in PATH: plain"},
      {"folder", {}, false, "", {}, "command not found in PATH: folder"},
  };
  // Replaces the first occurrence of each placeholder, which is enough because no table string
  // repeats one. For example, "{bin}/claude" becomes the bin folder's path plus "/claude".
  auto fill = [&](std::string s) {
    for (auto [key, value] : {std::pair<std::string, std::string>{"{bin}", bin.path().string()},
                              {"{home}", home.path().string()},
                              {"{settings}", hooks::claude_hooks_settings()}}) {
      auto at = s.find(key);
      if (at != std::string::npos) s.replace(at, key.size(), value);
    }
    return s;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("command [" + c.command + "]");
    auto r = resolve_program(c.command, c.args, c.hooks, in);
    if (!c.error.empty()) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), c.error);
      continue;
    }
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->program, fill(c.program));
    std::vector<std::string> want;
    for (const auto& a : c.expected_args) want.push_back(fill(a));
    EXPECT_EQ(r->args, want);
  }
}

// With no PATH at all, even a common name like "sh" is not found, so lookup adds no default
// folders.
TEST(ResolveProgram, NoPathFindsNothing) {
  auto r = resolve_program("sh", {}, false, ProgramInputs{std::nullopt, "/bin/sh", "/"});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "command not found in PATH: sh");
}

// The rows pin the edge cases. A leading "/", "./" or "../", or a slash between names as in
// "a//b", makes text path-like. A trailing slash ("claude/", "a/./") or a lone "." does not.
TEST(IsPathLike, Table) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"claude", false}, {"claude/", false}, {"./claude", true},   {"a/./", false}, {"a//b", true},
      {"/x", true},      {"../x", true},     {"bin/claude", true}, {".", false},    {"./", false},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(is_path_like(text), want) << text;
}

// Splits each "NAME=value" at the first '=' and reports any name seen twice, so build_env is also
// held to never repeating a variable.
std::map<std::string, std::string> as_map(const std::vector<std::string>& env) {
  std::map<std::string, std::string> m;
  for (const auto& kv : env) {
    auto eq = kv.find('=');
    EXPECT_EQ(m.count(kv.substr(0, eq)), 0u) << "duplicate " << kv;
    m[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  return m;
}

// The rows show the rules. A resolved PATH beats the base one, and a PATH that is missing or not
// UTF-8 ends up empty. TERM and COLORTERM are set over the base, and LANG is kept unless missing,
// empty or not UTF-8. Agent variables are dropped from the base but may come back through extra,
// while extra never changes id, port or token.
TEST(BuildEnv, Table) {
  using Vars = std::vector<std::pair<std::string, std::string>>;
  using Map = std::map<std::string, std::string>;
  struct Case {
    std::string name;
    Vars base;
    std::optional<std::string> resolved;
    std::optional<Map> extra;
    Map expect;                       // values that must be present
    std::vector<std::string> absent;  // names that must be missing
  };
  const Vars plain = {{"HOME", "/h"},
                      {"PATH", "/own/bin"},
                      {"LANG", "de_DE.UTF-8"},
                      {"CLAUDECODE", "1"},
                      {"CLAUDE_CODE_ENTRYPOINT", "cli"},
                      {"TERM", "dumb"}};
  const std::vector<Case> cases = {
      {"defaults over the own environment",
       plain,
       "/resolved:/bin",
       std::nullopt,
       {{"HOME", "/h"},
        {"PATH", "/resolved:/bin"},
        {"TERM", "xterm-256color"},
        {"COLORTERM", "truecolor"},
        {"LANG", "de_DE.UTF-8"},
        {"RILL_HARBOR_ID", "c1"},
        {"RILL_HARBOR_PORT", "4242"},
        {std::string(hooks::kTokenVar), "tok"}},
       {"CLAUDECODE", "CLAUDE_CODE_ENTRYPOINT"}},
      {"own PATH without a resolved one",
       plain,
       std::nullopt,
       std::nullopt,
       Map{{"PATH", "/own/bin"}},
       {}},
      {"no PATH at all", {{"HOME", "/h"}}, std::nullopt, std::nullopt, Map{{"PATH", ""}}, {}},
      {"PATH that is not UTF-8",
       {{"PATH", "/a\xff"}},
       std::nullopt,
       std::nullopt,
       Map{{"PATH", ""}},
       {}},
      {"LANG missing", {{"HOME", "/h"}}, "/r", std::nullopt, Map{{"LANG", "en_US.UTF-8"}}, {}},
      {"LANG empty", {{"LANG", ""}}, "/r", std::nullopt, Map{{"LANG", "en_US.UTF-8"}}, {}},
      {"LANG not UTF-8", {{"LANG", "x\xfe"}}, "/r", std::nullopt, Map{{"LANG", "en_US.UTF-8"}}, {}},
      {"interface variables override TERM, LANG and bring CLAUDECODE back",
       plain,
       "/r",
       Map{{"TERM", "vt100"}, {"LANG", "C"}, {"CLAUDECODE", "2"}, {"EXTRA", "x"}},
       {{"TERM", "vt100"}, {"LANG", "C"}, {"CLAUDECODE", "2"}, {"EXTRA", "x"}},
       {}},
      {"interface variables cannot change id, port or token",
       plain,
       "/r",
       Map{{"RILL_HARBOR_ID", "evil"},
           {"RILL_HARBOR_PORT", "1"},
           {std::string(hooks::kTokenVar), "forged"}},
       {{"RILL_HARBOR_ID", "c1"},
        {"RILL_HARBOR_PORT", "4242"},
        {std::string(hooks::kTokenVar), "tok"}},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EnvInputs in;
    in.resolved_path = c.resolved;
    in.extra = c.extra;
    in.id = "c1";
    in.port = 4242;
    in.token = "tok";
    auto env = as_map(build_env(c.base, in));
    // operator[] yields an empty string for a name that is missing, so an expected empty value, as
    // in the PATH rows, is met by an empty or an absent variable.
    for (const auto& [k, v] : c.expect) EXPECT_EQ(env[k], v) << k;
    for (const auto& k : c.absent) EXPECT_EQ(env.count(k), 0u) << k;
  }
}

// Inputs whose port is left at its default still produce RILL_HARBOR_PORT, with the value "0".
TEST(BuildEnv, PortZeroWithoutServer) {
  EnvInputs in;
  in.id = "x";
  auto env = as_map(build_env({}, in));
  EXPECT_EQ(env["RILL_HARBOR_PORT"], "0");
}

// A blank folder, a missing one or a regular file all give home. Without a home the answer is "/".
// The text is trimmed and "~" expanded before the check, so only an existing directory is kept.
TEST(WorkingFolder, FallsBackToHome) {
  TempDir d;
  d.write("file", "x");
  const std::string home = d.path().string() + "/home";
  std::filesystem::create_directories(home);
  EXPECT_EQ(working_folder("", home), home);
  EXPECT_EQ(working_folder("   ", home), home);
  EXPECT_EQ(working_folder((d / "missing").string(), home), home);
  EXPECT_EQ(working_folder((d / "file").string(), home), home);
  EXPECT_EQ(working_folder(d.path().string(), home), d.path());
  EXPECT_EQ(working_folder("", std::nullopt), "/");
  std::filesystem::create_directories(home + "/proj");
  EXPECT_EQ(working_folder(" ~/proj ", home), std::filesystem::path(home) / "proj");
}

}  // namespace
}  // namespace corvessa::pty
