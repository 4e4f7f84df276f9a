// The environment record start-up makes from what it read.
#include "shellenv/environment.h"

#include <gtest/gtest.h>

namespace corvessa {
namespace {

// The rows show the rules. An empty HOME yields the account's home. The data folder is an absolute
// XDG_DATA_HOME or else home plus ".local/share", each followed by the app folder, and with no
// home the data folder is an error. A resolved PATH wins even when it is empty, and a process PATH
// that is not UTF-8 becomes "".
TEST(Environment, MadeFromItsInputs) {
  struct Case {
    std::string name;
    std::map<std::string, std::string> vars;
    std::optional<std::string> account_home, resolved;
    std::optional<std::string> home;
    std::optional<std::string> data;  // the application data folder, nullopt: "unknown path"
    std::string path;
  };
  const std::vector<Case> cases = {
      {"HOME and the resolved PATH", {{"HOME", "/h"}, {"PATH", "/own"}}, "/acct", "/r:/s",
       "/h", "/h/.local/share/dev.corvessa.app", "/r:/s"},
      {"an empty HOME gives the account's", {{"HOME", ""}}, "/acct", "/r", "/acct",
       "/acct/.local/share/dev.corvessa.app", "/r"},
      {"an absolute XDG_DATA_HOME", {{"HOME", "/h"}, {"XDG_DATA_HOME", "/x"}}, std::nullopt, "",
       "/h", "/x/dev.corvessa.app", ""},
      {"a relative XDG_DATA_HOME is ignored", {{"HOME", "/h"}, {"XDG_DATA_HOME", "x"}},
       std::nullopt, "/r", "/h", "/h/.local/share/dev.corvessa.app", "/r"},
      {"no home at all", {}, std::nullopt, "/r", std::nullopt, std::nullopt, "/r"},
      {"no resolved PATH: the process's", {{"PATH", "/own:/bin"}}, std::nullopt, std::nullopt,
       std::nullopt, std::nullopt, "/own:/bin"},
      {"a process PATH that is not UTF-8 is none", {{"PATH", "/b\xFF"}}, std::nullopt,
       std::nullopt, std::nullopt, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EnvironmentInputs in;
    in.vars = c.vars;
    in.account_home = c.account_home;
    in.resolved_path = c.resolved;
    in.shell = "/bin/zsh";
    Environment env = make_environment(in);
    EXPECT_EQ(env.home, c.home);
    auto data = env.app_data_dir();
    if (c.data)
      EXPECT_EQ(data.value_or({}).string(), *c.data);
    else
      EXPECT_EQ(data.error(), "unknown path");
    EXPECT_EQ(env.path, c.path);
    EXPECT_EQ(env.shell, "/bin/zsh");
    // home_or_root gives "/" whenever home is nullopt, as in the "no home at all" row.
    EXPECT_EQ(env.home_or_root(), c.home.value_or("/"));
  }
}

// A variable whose value is not UTF-8 reads as absent, just like a missing one. An injected clock
// replaces the system one, and the command gets the resolved PATH rather than the record's own.
TEST(Environment, VariablesCommandsAndExpansion) {
  EnvironmentInputs in;
  in.vars = {{"HOME", "/h"}, {"GROQ_API_KEY", "k"}, {"BAD", "\xFF"}};
  in.resolved_path = "/r";
  in.now_ms = [] { return std::int64_t{42}; };
  Environment env = make_environment(in);
  EXPECT_EQ(env.var("GROQ_API_KEY"), "k");
  EXPECT_EQ(env.var("BAD"), std::nullopt);
  EXPECT_EQ(env.var("MISSING"), std::nullopt);
  EXPECT_EQ(env.now_ms(), 42);
  EXPECT_EQ(env.expand(" ~/p ").string(), "/h/p");
  auto cmd = env.command("git");
  ASSERT_EQ(cmd.child_path(), "/r");
  // The system clock when none is given.
  EXPECT_GT(make_environment({}).now_ms(), 1'600'000'000'000);
}

// A child started from the record gets the record's variables and PATH, and nothing else of
// this process's environment.
TEST(Environment, ChildrenGetTheRecordsVariablesOnly) {
  EnvironmentInputs in;
  // The record's PATH is replaced by the resolved one, and the nameless entry never reaches the
  // child.
  in.vars = {{"HOME", "/h"}, {"ONLY", "x"}, {"PATH", "/replaced"}, {"", "nameless"}};
  in.resolved_path = "/usr/bin:/bin";
  auto out = process::run(make_environment(in).command("env"));
  ASSERT_TRUE(out) << out.error();
  // Only the three named variables appear, so the child inherits nothing from the test process.
  EXPECT_EQ(out->out, "HOME=/h\nONLY=x\nPATH=/usr/bin:/bin\n");
}

}  // namespace
}  // namespace corvessa
