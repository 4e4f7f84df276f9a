// The interface's built files, embedded in the executable Brotli-compressed, and what the
// asset scheme answers for them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvessa::assets {

// The decompressed bytes of the asset with exactly this key ("/index.html",
// "/assets/index-1a2b3c.js"); nothing for any other key.
std::optional<std::string> load(std::string_view key);

// The bytes of an asset stored uncompressed (the page's first files), in the executable's own
// memory; nothing for a compressed or absent one.
std::optional<std::string_view> stored(std::string_view key);

// Every key of the table, sorted.
std::vector<std::string> keys();

// The content type answered for a path, by its extension.
std::string_view content_type(std::string_view path);

// "'sha256-...'" source expressions of every script asset, sorted by their text.
std::vector<std::string> script_hashes();

// The folder the table was built from; empty when the interface was not built and the
// table holds only the built-in stand-in page.
std::string source_folder();

}  // namespace corvessa::assets
