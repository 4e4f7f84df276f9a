// Shared set-up of the assistant tests: a temporary HOME, fake agent CLIs on a temporary
// PATH that record what they were given, and a service pointed at loopback.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "llm/llm.h"
#include "support/recording_sink.h"
#include "support/temp.h"

namespace corvessa::llm::testing {
using namespace corvessa::testing;
using namespace std::chrono_literals;

// One script serves as every fake CLI; it acts on files named after the name it was called
// by ($0) in $FAKE_DIR:
//   {name}.out / {name}.err   replayed on stdout / stderr;  {name}.code  the exit code;
//   {name}.sh                 sourced after the replay, for anything else;
//   codex.last                copied to the --output-last-message path.
// It records {name}.argv (NUL-separated), {name}.stdin, {name}.env and {name}.cwd.
inline constexpr const char* kFakeCli = R"SH(d="$FAKE_DIR"
name=$(basename "$0")
: > "$d/$name.argv"
for a in "$@"; do printf '%s\0' "$a" >> "$d/$name.argv"; done
cat > "$d/$name.stdin"
env > "$d/$name.env"
pwd > "$d/$name.cwd"
prev=""
for a in "$@"; do
  if [ "$prev" = "--output-last-message" ]; then
    echo "$a" > "$d/codex.lastpath"
    stat -c %a "$(dirname "$a")" > "$d/codex.dirmode"
    [ -f "$d/codex.last" ] && cp "$d/codex.last" "$a"
  fi
  prev="$a"
done
[ -f "$d/$name.out" ] && cat "$d/$name.out"
[ -f "$d/$name.err" ] && cat "$d/$name.err" >&2
[ -f "$d/$name.sh" ] && . "$d/$name.sh"
exit $(cat "$d/$name.code" 2>/dev/null || echo 0))SH";

class LlmTest : public ::testing::Test {
 protected:
  LlmTest() : bin_(home_.path() / "bin"), fake_(home_.path() / "fake") {
    std::filesystem::create_directories(bin_);
    std::filesystem::create_directories(fake_);
    for (const char* name : {"claude", "codex", "gemini", "aider"}) install(name);
  }

  void install(const std::string& name) { home_.dir().script("bin/" + name, kFakeCli); }

  // Sets what the fake CLI `name` does.
  void fake(const std::string& name, const std::string& out, const std::string& err = "",
            int code = 0, const std::string& script = "") {
    home_.dir().write("fake/" + name + ".out", out);
    home_.dir().write("fake/" + name + ".err", err);
    home_.dir().write("fake/" + name + ".code", std::to_string(code));
    if (!script.empty()) home_.dir().write("fake/" + name + ".sh", script);
  }

  std::vector<std::string> argv(const std::string& name) const {
    std::string raw = read_file(fake_ / (name + ".argv"));
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i < raw.size(); ++i)
      if (raw[i] == '\0') {
        out.push_back(raw.substr(start, i - start));
        start = i + 1;
      }
    return out;
  }
  std::string recorded(const std::string& file) const { return read_file(fake_ / file); }
  bool env_has(const std::string& name, const std::string& var) const {
    std::string env = "\n" + recorded(name + ".env");
    return env.find("\n" + var + "=") != std::string::npos;
  }

  Options options() {
    Options o(legacy_);
    o.http = http::Config{std::nullopt, true};
    o.clock = [this] { return std::chrono::steady_clock::now() + clock_offset_.load(); };
    o.drain_grace = 300ms;
    // What the fake CLIs read, and what a run must not pass on to them.
    std::map<std::string, std::string> vars = {
        {"FAKE_DIR", fake_.string()}, {"CLAUDECODE", "1"}, {"CLAUDE_CODE_ENTRYPOINT", "cli"}};
    if (groq_env_key_) vars["GROQ_API_KEY"] = *groq_env_key_;
    o.env = corvessa::testing::test_environment(home_.path(), bin_.string() + ":/usr/bin:/bin",
                                                std::move(vars));
    return o;
  }
  std::unique_ptr<Service> service(Options o) {
    return std::make_unique<Service>(sink_, std::move(o));
  }
  std::unique_ptr<Service> service() { return service(options()); }

  std::filesystem::path app_data() const { return home_.path() / ".local/share/dev.corvessa.app"; }
  static int mode_of(const std::filesystem::path& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
  }

  // A keychain stand-in whose item the test sets; counts its reads.
  class FakeLegacy : public secrets::LegacySecrets {
   public:
    std::optional<std::string> read(const std::string& service,
                                    const std::string& account) override {
      ++reads;
      auto it = items.find(service + "/" + account);
      if (it == items.end()) return std::nullopt;
      return it->second;
    }
    std::map<std::string, std::string> items;
    std::atomic<int> reads{0};
  };

  TempHome home_;
  std::filesystem::path bin_, fake_;
  // GROQ_API_KEY of the environment record the services get.
  std::optional<std::string> groq_env_key_;
  std::shared_ptr<FakeLegacy> legacy_ = std::make_shared<FakeLegacy>();
  std::atomic<std::chrono::milliseconds> clock_offset_{0ms};
  RecordingSink sink_;
};

}  // namespace corvessa::llm::testing
