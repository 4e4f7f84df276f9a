// The command manifest written at build time is the table the dispatcher decodes with.
#include "lib/manifest.h"

#include <gtest/gtest.h>

#include <set>

#include "lib/dispatcher.h"
#include "support/invoke.h"
#include "support/temp.h"

namespace corvessa {
namespace {

using testing::request;

// Reads the file the build wrote into the binary directory, so the tests check what was written
// rather than a table computed now.
Json written_manifest() {
  auto text = testing::read_file(CORVESSA_BINARY_DIR "/commands.json");
  return Json::parse(text);
}

// A value of a manifest type that the decoder accepts.
Json sample(const std::string& type, const Json& records) {
  if (type == "string") return "x";
  if (type == "boolean") return true;
  if (type == "u16" || type == "u32" || type == "u64" || type == "usize") return 7;
  if (type == "json") return Json::object();
  if (type == "string[]") return Json::array({"a"});
  if (type == "map<string,string>") return Json{{"K", "v"}};
  // Any other type name is a record: each field listed for it under records gets a sample of its
  // own type, recursing through nested records, and an unknown name throws from at().
  Json record = Json::object();
  for (const auto& field : records.at(type))
    record[field["name"].get<std::string>()] = sample(field["type"].get<std::string>(), records);
  return record;
}

TEST(Manifest, TheWrittenFileIsTheCurrentTable) {
  // Fails when the written file lags the current table, for example after a command changed
  // without a rebuild.
  EXPECT_EQ(written_manifest(), to_sorted(command_manifest()));
}

TEST(Manifest, ListsExactlyTheDispatchersCommandsWithTheirModes) {
  TaskPool pool;
  Dispatcher d(pool);
  const Json manifest = written_manifest();
  std::vector<std::string> names;
  for (const auto& c : manifest["commands"]) {
    names.push_back(c["name"].get<std::string>());
    EXPECT_EQ(mode_name(d.mode_of(names.back())), c["mode"].get<std::string>()) << names.back();
  }
  // A repeated name would make the set smaller than the vector, so equal sizes prove each command
  // appears once.
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(d.names(), names);
}

// The decoder asks for the manifest's required arguments, in its order, and takes arguments of
// the manifest's types.
TEST(Manifest, ArgumentsAreTheOnesTheDecoderReads) {
  TaskPool pool;
  Dispatcher d(pool);
  const Json manifest = written_manifest();
  for (const auto& c : manifest["commands"]) {
    const std::string name = c["name"].get<std::string>();
    SCOPED_TRACE(name);
    // A command with a body takes it as "raw" and has no decoded arguments to probe.
    if (c.contains("body")) {
      EXPECT_EQ(c["body"], "raw");
      continue;
    }
    Json args = Json::object();
    for (const auto& a : c["args"]) {
      const std::string key = a["name"].get<std::string>();
      // At this point args holds only the earlier arguments, so the decoder must name exactly this
      // key as missing; this pins its reading order to the manifest's.
      if (a["required"].get<bool>()) {
        EXPECT_EQ(d.call(request(name, args)).error(),
                  "invalid args `" + key + "` for command `" + name + "`: command " + name +
                      " missing required key " + key);
      }
      args[key] = sample(a["type"].get<std::string>(), manifest["records"]);
    }
    // With every argument filled in, the only error left is the command's own, which shows that
    // every sample value decoded.
    EXPECT_EQ(d.call(request(name, args)).error(), name + " is not available yet");
  }
}

}  // namespace
}  // namespace corvessa
