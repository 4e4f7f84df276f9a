// The assistant's settings file and the Groq key: file, legacy keychain item, environment.
#include <cstdlib>

#include "common/fileio.h"
#include "common/text.h"
#include "common/utf8.h"
#include "lib/state_store.h"
#include "llm/llm.h"

namespace corvessa::llm {
namespace fs = std::filesystem;

namespace {

constexpr const char* kSettingsFile = "llm-settings.json";
constexpr const char* kKeyFile = "groq.key";
// The settings file may hold at most 1 MiB; a larger file is ignored and the defaults are used.
constexpr std::size_t kMaxSettingsBytes = 1u << 20;
// The key file is read up to 64 KiB.
constexpr std::size_t kMaxKeyBytes = 64u << 10;

// Returns the trimmed text, or nothing when only whitespace remains, so a blank key counts as
// absent.
std::optional<std::string> nonblank_trimmed(std::string_view s) {
  std::string_view t = text::trim(s);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

}  // namespace

Options::Options(std::shared_ptr<secrets::LegacySecrets> legacy_secrets)
    : legacy(std::move(legacy_secrets)),
      clock([] { return std::chrono::steady_clock::now(); }) {}

StoredSettings parse_settings(std::string_view text) {
  StoredSettings s;
  if (!utf8::valid(text)) return s;
  auto parsed = parse_strict(text);
  if (!parsed || !parsed->is_object()) return s;
  const Json& v = *parsed;
  // Members are read into a separate record so that any malformed member returns the untouched
  // defaults, not a half-filled mix.
  StoredSettings read;
  if (auto it = v.find("engine"); it != v.end()) {
    if (!it->is_string()) return s;
    read.engine = it->get<std::string>();
  }
  if (auto it = v.find("groqModel"); it != v.end()) {
    if (!it->is_string()) return s;
    read.groq_model = it->get<std::string>();
  }
  // Validation happens after reading. For example, {"engine":"x","groqModel":" "} yields engine
  // "groq" and the default model.
  if (read.engine != "groq" && read.engine != "claude") read.engine = kDefaultEngine;
  if (text::is_blank(read.groq_model)) read.groq_model = kDefaultGroqModel;
  return read;
}

std::string settings_text(const StoredSettings& s) {
  // The state store's format; the two names already sort in the file's order.
  return state::serialize(Json{{"engine", s.engine}, {"groqModel", s.groq_model}});
}

// The app_data option overrides the environment's folder. The result is {app
// data}/state/llm-settings.json, inside the state store's folder.
Result<fs::path> Service::settings_path() const {
  auto dir = opts_.app_data ? opts_.app_data() : opts_.env.app_data_dir();
  if (!dir) return dir.take_error();
  return *dir / "state" / kSettingsFile;
}

StoredSettings Service::load_settings() const {
  auto path = settings_path();
  if (!path) return {};
  // Reading one byte past the limit lets a file of exactly 1 MiB through while anything bigger is
  // caught. An oversized file and a failed read both give the defaults.
  auto read = fileio::read_regular(*path, kMaxSettingsBytes + 1);
  if (!read.ok() || read.value->size() > kMaxSettingsBytes) return {};
  return parse_settings(*read.value);
}

Status Service::set_settings(const LlmSettingsPatch& patch) {
  // The lock spans load, merge and write, so two concurrent patches cannot each overwrite the
  // other's field.
  std::lock_guard lock(settings_mu_);
  StoredSettings s = load_settings();
  if (patch.engine) {
    std::string engine(text::trim(*patch.engine));
    // An unknown engine is rejected here. A bad engine already in the file is instead silently
    // read as "groq" by parse_settings.
    if (engine != "groq" && engine != "claude") return err("unknown engine: " + engine);
    s.engine = engine;
  }
  if (patch.groq_model) {
    std::string model(text::trim(*patch.groq_model));
    // A blank model resets the setting to the default model.
    s.groq_model = model.empty() ? kDefaultGroqModel : model;
  }
  auto path = settings_path();
  if (!path) return path.take_error();
  if (auto made = fileio::create_dirs(path->parent_path()); !made) return made;
  fileio::WriteOptions o;
  o.temp_name = std::string(kSettingsFile) + ".tmp";
  // The file is replaced through a ".tmp" sibling, with follow_symlink off.
  o.follow_symlink = false;
  return fileio::write_atomic(*path, settings_text(s), o);
}

OJson Service::get_settings() {
  StoredSettings s = load_settings();
  // hasGroqKey reflects every key source, including the environment variable. The lookup may also
  // fill the key cache or copy a legacy key into the key file.
  bool has_key = groq_key().has_value();
  OJson o = OJson::object();
  o["engine"] = s.engine;
  o["groqModel"] = s.groq_model;
  o["hasGroqKey"] = has_key;
  return o;
}

std::optional<fs::path> Service::key_file() const {
  auto dir = opts_.app_data ? opts_.app_data() : opts_.env.app_data_dir();
  if (!dir) return std::nullopt;
  return *dir / "secrets" / kKeyFile;
}

// An absent key deletes the file, ignoring any error, including a file that never existed.
// Otherwise secrets::ensure_dir prepares the data folder (the parent of "secrets") and the key is
// written with write_private.
Status Service::write_key_file(const std::optional<std::string>& key) {
  auto path = key_file();
  if (!path) return err("no data dir");
  if (!key) {
    std::error_code ec;
    fs::remove(*path, ec);
    return {};
  }
  auto dir = secrets::ensure_dir(path->parent_path().parent_path());
  if (!dir) return dir.take_error();
  return fileio::write_private(*path, *key);
}

// The lookup order is the cache, the key file, the legacy keychain item, then GROQ_API_KEY. The
// first non-blank trimmed value wins and is cached.
std::optional<std::string> Service::groq_key() {
  {
    std::lock_guard lock(key_mu_);
    // The lock is released before any file or keychain access, so concurrent callers may each run
    // the lookup.
    if (key_cache_) return key_cache_;
  }
  std::optional<std::string> key;
  if (auto path = key_file()) {
    auto read = fileio::read_regular(*path, kMaxKeyBytes);
    if (read.ok() && utf8::valid(*read.value)) key = nonblank_trimmed(*read.value);
  }
  if (!key && opts_.legacy) {
    if (auto stored = opts_.legacy->read(kLegacyService, kLegacyKeyAccount)) {
      key = nonblank_trimmed(*stored);
      // A key found only in the legacy item is copied into the key file so later lookups find it
      // there; a failed copy is ignored.
      if (key) (void)write_key_file(key);
    }
  }
  if (!key)
    if (auto env = opts_.env.var("GROQ_API_KEY")) key = nonblank_trimmed(*env);
  // A missing key is not cached, so every call without a key repeats the whole lookup.
  if (key) {
    std::lock_guard lock(key_mu_);
    key_cache_ = key;
  }
  return key;
}

Status Service::set_groq_key(const std::optional<std::string>& key) {
  // A null or blank key clears the key: the file is removed and the cache emptied. After that,
  // groq_key again consults the legacy item and the environment.
  std::optional<std::string> trimmed = key ? nonblank_trimmed(*key) : std::nullopt;
  if (auto s = write_key_file(trimmed); !s) return s;
  std::lock_guard lock(key_mu_);
  // The cache changes only after the file write has succeeded.
  key_cache_ = trimmed;
  return {};
}

}  // namespace corvessa::llm
