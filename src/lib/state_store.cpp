/*
 * Maps state keys to JSON files in the app data's state folder and binds the load and save
 * commands to a Store. Loading treats a missing file as null. A file that is not UTF-8 or not JSON
 * gets a timestamped copy before the load fails. Saving writes atomically through a temp file.
 */
#include "lib/state_store.h"

#include <chrono>

#include "common/fileio.h"
#include "common/utf8.h"
#include "lib/dispatcher.h"

namespace corvessa::state {
namespace fs = std::filesystem;

// Keeps ASCII letters, digits, '_', '-' and '.', and turns other ASCII into '_'. Each multibyte
// character becomes a single '_'. Leading and trailing dots are then stripped, so "a/b é." becomes
// "a_b__" and "..." is rejected.
Result<std::string> file_key(std::string_view key) {
  std::string out;
  std::size_t i = 0;
  while (i < key.size()) {
    unsigned char c = static_cast<unsigned char>(key[i]);
    if (c < 0x80) {
      bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                  c == '_' || c == '-' || c == '.';
      out.push_back(keep ? static_cast<char>(c) : '_');
      ++i;
      continue;
    }
    // One "_" per character, however many bytes it takes.
    std::size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    out.push_back('_');
    i += len;
  }
  std::size_t b = out.find_first_not_of('.');
  if (b == std::string::npos) return err("invalid state key");
  std::size_t e = out.find_last_not_of('.');
  return out.substr(b, e - b + 1);
}

Result<fs::path> state_path(const fs::path& app_data, std::string_view key) {
  auto fk = file_key(key);
  if (!fk) return fk.take_error();
  return app_data / "state" / (*fk + ".json");
}

std::string serialize(const Json& value) {
  return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

Result<Json> Store::load(std::string_view key) const {
  auto data = app_data();
  if (!data) return data.take_error();
  auto path = state_path(*data, key);
  if (!path) return path.take_error();

  auto read = fileio::read_regular(*path);
  if (!read.ok()) {
    // A missing file is not an error: the key has no state yet.
    if (read.error.not_found()) return Json(nullptr);
    return err(read.error.message);
  }
  const std::string& text = *read.value;

  auto keep_copy = [&] {
    auto copy = path->string() + ".corrupt-" + std::to_string(now_ms());
    fileio::WriteOptions o;
    o.mode = 0600;
    o.force_mode = true;
    (void)fileio::write_atomic(copy, text, o);
  };
  if (!utf8::valid(text)) {
    keep_copy();
    return err("stream did not contain valid UTF-8");
  }
  try {
    return Json::parse(text);
  } catch (const std::exception& e) {
    keep_copy();
    return err("corrupt state " + std::string(key) + ": " + json_error_text(e));
  }
}

Status Store::save(std::string_view key, const Json& value) const {
  auto data = app_data();
  if (!data) return data.take_error();
  auto path = state_path(*data, key);
  if (!path) return path.take_error();
  if (auto s = fileio::create_dirs(path->parent_path()); !s) return s;
  fileio::WriteOptions o;
  // Drops the four-character "json" ending and appends "json.tmp", so "prefs.json" gives
  // "prefs.json.tmp".
  o.temp_name =
      path->filename().string().substr(0, path->filename().string().size() - 4) + "json.tmp";
  o.follow_symlink = false;
  return fileio::write_atomic(*path, serialize(value), o);
}

Store default_store(const Environment& env) {
  return Store{[env] { return env.app_data_dir(); }, env.now_ms};
}

void bind_commands(Dispatcher& d, Store store) {
  d.handle<cmd::StateLoad>([store](cmd::StateLoad& a) { return store.load(a.key); });
  d.handle<cmd::StateSave>([store](cmd::StateSave& a) { return store.save(a.key, a.value); });
}

}  // namespace corvessa::state
