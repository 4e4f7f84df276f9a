/*
 * Serves the generated asset table. Each lookup binary-searches the key-sorted entries. It then
 * either hands out a view into the blob or Brotli-decompresses the bytes into a new string.
 * `stored` answers only uncompressed entries and makes no copy, while `load` answers every entry
 * by copying or decompressing it. `keys`, `script_hashes` and `source_folder` return the table's
 * lists as built, and `content_type` maps a path's extension to a media type through a fixed list.
 */
#include "assets/assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <cstring>

#include "assets/table.h"

namespace corvessa::assets {

namespace {

const table::Entry* find(std::string_view key) {
  const table::Entry* begin = table::kEntries;
  const table::Entry* end = table::kEntries + table::kEntryCount;
  // `lower_bound` depends on `kEntries` being sorted by byte value; the `string_view` comparison
  // here orders keys the same way.
  auto it = std::lower_bound(begin, end, key, [](const table::Entry& e, std::string_view k) {
    return std::string_view(e.key) < k;
  });
  // `lower_bound` returns the first key not less than the one sought, so the equality check is
  // needed: looking up "/a.js" when only "/a.json" exists lands on "/a.json" and must answer null.
  return it == end || std::string_view(it->key) != key ? nullptr : it;
}

}  // namespace

std::optional<std::string_view> stored(std::string_view key) {
  const table::Entry* it = find(key);
  if (!it || it->compressed) return std::nullopt;
  return std::string_view(table::kBlob + it->offset, it->size);
}

std::optional<std::string> load(std::string_view key) {
  const table::Entry* it = find(key);
  if (!it) return std::nullopt;
  if (!it->compressed) return std::string(table::kBlob + it->offset, it->size);
  // The string is sized to the decompressed length up front. `size` carries that capacity into the
  // decoder and comes back holding the number of bytes written.
  std::string out(it->original, '\0');
  std::size_t size = out.size();
  auto rc =
      BrotliDecoderDecompress(it->size, reinterpret_cast<const uint8_t*>(table::kBlob) + it->offset,
                              &size, reinterpret_cast<uint8_t*>(out.data()));
  // A decoder failure, or output shorter than `original`, answers nothing rather than a truncated
  // asset.
  if (rc != BROTLI_DECODER_RESULT_SUCCESS || size != it->original) return std::nullopt;
  return out;
}

std::vector<std::string> keys() {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < table::kEntryCount; ++i) out.emplace_back(table::kEntries[i].key);
  return out;
}

std::string_view content_type(std::string_view path) {
  auto slash = path.rfind('/');
  // Only the last path segment is searched for a dot, so "/v1.2/readme" has no extension and gets
  // the octet-stream type.
  auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  std::string ext(name.substr(dot + 1));
  // The extension is lowercased first, so "LOGO.PNG" matches "png" and answers image/png.
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  static const std::pair<const char*, const char*> kTypes[] = {
      {"html", "text/html"},        {"htm", "text/html"},        {"js", "text/javascript"},
      {"mjs", "text/javascript"},   {"css", "text/css"},         {"svg", "image/svg+xml"},
      {"png", "image/png"},         {"jpg", "image/jpeg"},       {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},         {"webp", "image/webp"},      {"ico", "image/x-icon"},
      {"json", "application/json"}, {"map", "application/json"}, {"wasm", "application/wasm"},
      {"woff2", "font/woff2"},      {"woff", "font/woff"},       {"ttf", "font/ttf"},
      {"otf", "font/otf"},          {"txt", "text/plain"},
  };
  // A linear scan in table order; an extension missing from the list falls through to
  // octet-stream.
  for (const auto& [e, type] : kTypes)
    if (ext == e) return type;
  return "application/octet-stream";
}

std::vector<std::string> script_hashes() {
  return std::vector<std::string>(table::kScriptHashes,
                                  table::kScriptHashes + table::kScriptHashCount);
}

std::string source_folder() {
  return table::kSourceFolder;
}

}  // namespace corvessa::assets
