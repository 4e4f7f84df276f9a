// The assistant's native side: its two settings and the Groq API key, one-shot answers
// through the claude CLI or the Groq chat-completions API, and streamed runs of an agent CLI
// whose output reaches the page as "llm://chunk/{id}" and "llm://done/{id}" events.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "common/http.h"
#include "common/json.h"
#include "common/result.h"
#include "common/secrets.h"
#include "lib/commands.h"
#include "shellenv/environment.h"

namespace corvessa {
class Dispatcher;
class EventSink;
}  // namespace corvessa

namespace corvessa::llm {

// The Groq chat-completions endpoint. Fixed: the key is only ever sent here.
inline constexpr const char* kGroqChatUrl = "https://api.groq.com/openai/v1/chat/completions";
inline constexpr const char* kDefaultEngine = "groq";
inline constexpr const char* kDefaultGroqModel = "openai/gpt-oss-120b";
inline constexpr const char* kLegacyService = "rill-harbor";
inline constexpr const char* kLegacyKeyAccount = "groq-api-key";

struct StoredSettings {
  std::string engine = kDefaultEngine;
  std::string groq_model = kDefaultGroqModel;
  bool operator==(const StoredSettings&) const = default;
};

// The settings read from the file's text: a missing member takes its default, other
// members are ignored, anything malformed (not JSON, not an object, a member of the wrong
// type, a member given twice, invalid UTF-8) gives the defaults; then an engine other than
// "groq" / "claude" reads as "groq" and a blank model as the default model.
StoredSettings parse_settings(std::string_view text);
// The file's text: {"engine", "groqModel"}, two-space indent, no trailing newline.
std::string settings_text(const StoredSettings& s);

// The Groq request body (members in alphabetical order, compact).
std::string groq_body(const std::optional<std::string>& system, const std::string& prompt,
                      const std::string& model, bool json);

// "60s" for whole seconds (else "250ms"); "30 min" for whole minutes.
std::string seconds_text(std::chrono::milliseconds ms);
std::string minutes_text(std::chrono::milliseconds ms);

struct Options {
  explicit Options(std::shared_ptr<secrets::LegacySecrets> legacy_secrets =
                       std::make_shared<secrets::NoLegacySecrets>());

  // The environment record: home folder, PATH the CLIs are found on, and GROQ_API_KEY, the
  // key used when neither the key file nor the former keychain item holds one.
  Environment env;
  // The application data folder ("state" holds the settings, "secrets" the key); the
  // environment's when unset.
  std::function<Result<std::filesystem::path>()> app_data;
  std::shared_ptr<secrets::LegacySecrets> legacy;
  // Tests only point these at a loopback server.
  std::string groq_url = kGroqChatUrl;
  http::Config http;
  std::chrono::milliseconds groq_timeout{60'000};
  std::chrono::milliseconds claude_timeout{300'000};
  // A streamed run is stopped at the first line it writes after this much time.
  std::chrono::milliseconds stream_limit{30 * 60'000};
  // How long a streamed run's output is still read after its CLI has exited, for output
  // held open by processes it left behind (none of them can keep the run going longer).
  std::chrono::milliseconds drain_grace{2'000};
  // The monotonic clock of the streamed runs' time limit and durations.
  std::function<std::chrono::steady_clock::time_point()> clock;
};

struct StreamJob;

class Service {
 public:
  Service(EventSink& events, Options opts);
  // Stops every streamed run still going and waits for its reader to finish.
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // Settings and key.
  Result<std::filesystem::path> settings_path() const;
  StoredSettings load_settings() const;
  Status set_settings(const LlmSettingsPatch& patch);
  OJson get_settings();
  std::optional<std::filesystem::path> key_file() const;
  Status write_key_file(const std::optional<std::string>& key);
  std::optional<std::string> groq_key();
  Status set_groq_key(const std::optional<std::string>& key);

  // One-shot answers.
  Result<std::string> ask(const cmd::LlmAsk& a);
  Result<std::string> test_groq();
  Result<std::string> groq_request(const std::optional<std::string>& system,
                                   const std::string& prompt, const std::string& model, bool json);
  Result<std::string> claude_once(const std::string& input, const std::optional<std::string>& cwd,
                                  const std::optional<std::string>& model);

  // Streamed runs.
  Status stream(const cmd::LlmStream& a);
  bool cancel(const std::string& id);
  // Exit: kills every run still going (their done events still follow).
  void kill_all();

 private:
  struct Run;
  void read_run(std::shared_ptr<Run> run);
  void reap_finished_readers();

  EventSink& events_;
  Options opts_;

  std::mutex settings_mu_;  // one read-modify-write of the settings file at a time
  std::mutex key_mu_;       // guards key_cache_ only
  std::optional<std::string> key_cache_;

  std::mutex streams_mu_;
  std::map<std::string, std::shared_ptr<StreamJob>> streams_;

  struct Reader {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> finished;
  };
  std::mutex readers_mu_;
  std::list<Reader> readers_;
};

// Binds the seven assistant commands; the service lives as long as the bodies (and the
// returned pointer).
std::shared_ptr<Service> bind_commands(Dispatcher& d, EventSink& events, Options opts);

}  // namespace corvessa::llm
