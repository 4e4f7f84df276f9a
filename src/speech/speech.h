// Speech: reads a text aloud with the system's speech program and returns as soon as it has
// started. Nothing stops or queues an utterance; two in a row speak at the same time.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace corvessa {
class Dispatcher;
struct Environment;
}

namespace corvessa::speech {

// The speech program found on the search path: "say", else "espeak-ng", else "spd-say";
// "say" when there is none (its start then fails with the system's text).
std::string speech_program(std::string_view search_path);

// Starts speaking the trimmed text (after "--", so a leading "-" is spoken, not an option)
// and answers the process id; nothing is started for a blank text (nullopt). A detached
// thread waits for the process, so none is left behind unreaped. The program is looked up on
// the environment's PATH.
Result<std::optional<pid_t>> speak(std::string_view text, const Environment& env);

// `speak`.
void bind_commands(Dispatcher& d, const Environment& env);

}  // namespace corvessa::speech
