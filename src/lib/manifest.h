// The command table as data, for everything outside the native build that must agree with it
// (the interface's client and its tests). Written at build time to commands.json:
//   {"commands": [{"name", "mode", "args": [{"name", "type", "required"}], "body"?, "headers"?}],
//    "records": {"SpawnOpts": [{"name", "type", "required"}], ...}}
// Types: "string", "boolean", "u16", "u32", "u64", "usize", "json", "string[]",
// "map<string,string>", or the name of a record. Modes: "sync", "async", "async_pool".
// A command with "body": "raw" takes its bytes as the request body and the named headers.
#pragma once

#include <string_view>

#include "common/json.h"
#include "lib/commands.h"

namespace corvessa {

std::string_view mode_name(Mode mode);

// The manifest of every command of cmd::All, in table order.
OJson command_manifest();

}  // namespace corvessa
