// Layout of the generated asset table (written by tools/assetgen.cpp at build time).
#pragma once

#include <cstddef>

namespace corvessa::assets::table {

struct Entry {
  const char* key;       // sorted by byte value
  std::size_t offset;    // into kBlob
  std::size_t size;      // stored bytes
  std::size_t original;  // decompressed bytes
  bool compressed;       // Brotli; the page's first files are stored as they are
};

extern const char kBlob[];
extern const Entry kEntries[];
extern const std::size_t kEntryCount;
extern const char* const kScriptHashes[];
extern const std::size_t kScriptHashCount;
extern const char kSourceFolder[];

}  // namespace corvessa::assets::table
