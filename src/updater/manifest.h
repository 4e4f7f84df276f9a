// The release manifest and version order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/result.h"

namespace corvessa::updater {

// A semantic version ("1.2.3", "1.2.3-beta.2+build"; a leading "v" is allowed).
struct Version {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;  // pre-release identifiers; build metadata is dropped

  static std::optional<Version> parse(std::string_view text);
  // Semantic-version precedence: <0, 0, >0.
  int compare(const Version& other) const;
  bool operator<(const Version& o) const { return compare(o) < 0; }
};

struct ManifestEntry {
  std::string url;
  std::string signature;
};

// {version, notes?, pub_date?, platforms: {key: {url, signature}}} or url and signature at the
// top level.
struct Manifest {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  Json platforms;                    // null when absent
  std::optional<ManifestEntry> top;  // url and signature at the top level
};

Result<Manifest> parse_manifest(std::string_view body);

// The entry for this application: "{target}-{bundle_type}" first, then "{target}".
Result<ManifestEntry> entry_for(const Manifest& manifest, const std::string& target,
                                const std::string& bundle_type);

}  // namespace corvessa::updater
