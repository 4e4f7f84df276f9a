// One-shot answers: the claude CLI in print mode, or the Groq chat-completions API.
#include "common/process.h"
#include "common/text.h"
#include "common/utf8.h"
#include "llm/llm.h"
#include "llm/run_support.h"
#include "llm/stream_parse.h"

namespace corvessa::llm {

namespace {

// Treats an absent string and one holding only whitespace the same way, so callers can drop empty
// system prompts and models with one test.
bool is_blank_opt(const std::optional<std::string>& s) {
  return !s || text::is_blank(*s);
}

}  // namespace

// Whole seconds print as seconds and anything else as milliseconds: 60000 gives "60s", 1500 gives
// "1500ms", and 0 gives "0s".
std::string seconds_text(std::chrono::milliseconds ms) {
  if (ms.count() % 1000 == 0) return std::to_string(ms.count() / 1000) + "s";
  return std::to_string(ms.count()) + "ms";
}

// The positive check keeps 0 from printing as "0 min". For example, 1800000 gives "30 min", while
// 90000 falls through to "90s".
std::string minutes_text(std::chrono::milliseconds ms) {
  if (ms.count() > 0 && ms.count() % 60'000 == 0)
    return std::to_string(ms.count() / 60'000) + " min";
  return seconds_text(ms);
}

std::string groq_body(const std::optional<std::string>& system, const std::string& prompt,
                      const std::string& model, bool json) {
  // The system message comes first and is added only when it has non-blank text; the user prompt
  // is always the last message.
  Json messages = Json::array();
  if (!is_blank_opt(system)) messages.push_back({{"role", "system"}, {"content", *system}});
  messages.push_back({{"role", "user"}, {"content", prompt}});
  Json body = {{"messages", messages}, {"model", model}, {"temperature", 0.2}};
  // The API is asked for a JSON-object reply only when the caller requested JSON.
  if (json) body["response_format"] = {{"type", "json_object"}};
  return to_compact(body);
}

// An explicit engine wins only when it is exactly "claude" or "groq" after trimming. Any other
// value, including none, falls back to the stored engine, so "Claude" with a stored "groq" goes to
// Groq.
Result<std::string> Service::ask(const cmd::LlmAsk& a) {
  StoredSettings settings = load_settings();
  std::string engine(text::trim(a.engine.value_or("")));
  bool use_claude = engine == "claude" || (engine != "groq" && settings.engine == "claude");
  std::optional<std::string> model;
  // A blank model counts as none: the Groq path then uses the stored model, and the claude path
  // passes no --model flag.
  if (!is_blank_opt(a.model)) model = a.model;

  if (use_claude) {
    // The CLI takes a single input, so a non-blank system prompt is prepended to the user prompt
    // with a blank line between them. The json flag is ignored on this path.
    std::string prompt = is_blank_opt(a.system) ? a.prompt : *a.system + "\n\n" + a.prompt;
    std::optional<std::string> trimmed;
    if (model) trimmed = std::string(text::trim(*model));
    return claude_once(prompt, a.cwd, trimmed);
  }
  return groq_request(a.system, a.prompt, model.value_or(settings.groq_model),
                      a.json.value_or(false));
}

// Sends a fixed short prompt with the stored model, no system prompt and no JSON mode; the reply
// comes back like any other Groq answer.
Result<std::string> Service::test_groq() {
  StoredSettings settings = load_settings();
  return groq_request(std::nullopt, "Reply with: ok", settings.groq_model, false);
}

Result<std::string> Service::groq_request(const std::optional<std::string>& system,
                                          const std::string& prompt, const std::string& model,
                                          bool json) {
  auto key = groq_key();
  // Fails before any network use when no key is found in the cache, the key file, the legacy item
  // or the environment.
  if (!key) return err("GROQ_KEY_MISSING");

  http::Request rq;
  rq.method = "POST";
  rq.url = opts_.groq_url;
  rq.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + *key}};
  rq.body = groq_body(system, prompt, model, json);
  rq.timeout = opts_.groq_timeout;
  auto [resp, failure] = http::Client(opts_.http).send(rq);
  // A nonzero status means a response arrived but its body could not be read. Otherwise a timeout
  // is reported with the configured limit, and any other failure with the client's message.
  if (!resp) {
    if (failure.status != 0) return err("Groq response read failed: " + failure.message);
    if (failure.kind == http::ErrorKind::Timeout)
      return err("Groq request timed out after " + seconds_text(opts_.groq_timeout));
    return err("Groq request failed: " + failure.message);
  }

  std::string body = utf8::lossy(resp->body);
  if (resp->status < 200 || resp->status > 299) {
    // The body is passed through redact with the key and cut to its first 600 characters before it
    // goes into the error text.
    std::string excerpt(utf8::first_chars(text::redact(body, *key), 600));
    return err("Groq HTTP " + std::to_string(resp->status) + ": " +
               std::string(text::trim(excerpt)));
  }
  Json parsed;
  try {
    parsed = Json::parse(body);
  } catch (const std::exception& e) {
    return err("Groq returned invalid JSON: " + json_error_text(e));
  }
  // Only the first choice's message content is used, and it is trimmed. A reply without it is an
  // error that quotes up to 300 characters of the redacted body.
  if (const std::string* content = string_at(parsed, "/choices/0/message/content"))
    return std::string(text::trim(*content));
  return err("Groq response has no content: " +
             std::string(utf8::first_chars(text::redact(body, *key), 300)));
}

Result<std::string> Service::claude_once(const std::string& input,
                                         const std::optional<std::string>& cwd,
                                         const std::optional<std::string>& model) {
  // The command is built from the environment, so the executable is searched on the child's PATH.
  // A missing CLI fails before anything is started.
  process::Command cmd = opts_.env.command("claude");
  auto program = process::find_executable("claude", cmd.child_path().value_or(""));
  if (!program) return err("`claude` CLI not found in PATH");
  cmd.program = *program;
  cmd.args = {"-p", "--output-format", "text"};
  if (model) {
    cmd.arg("--model");
    cmd.arg(*model);
  }
  // Runs in the caller's folder when that names an existing folder, otherwise in the home folder.
  cmd.cwd = run_folder(opts_.env, cwd).string();
  // These two variables are removed from the child's environment; streamed runs remove the same
  // pair.
  cmd.unset_env("CLAUDECODE");
  cmd.unset_env("CLAUDE_CODE_ENTRYPOINT");
  // All three streams are piped: the input is fed from ro.input, and both outputs are collected
  // for the checks below.
  cmd.in = process::Stdio::Pipe;
  cmd.out = process::Stdio::Pipe;
  cmd.err = process::Stdio::Pipe;
  // Its own group, so the time limit also ends whatever it started.
  cmd.new_group = true;
  cmd.kill_at_exit = true;

  process::RunOptions ro;
  ro.input = input;
  ro.timeout = opts_.claude_timeout;
  auto ran = process::run(cmd, ro);
  if (!ran) return err("failed to run claude: " + ran.error());
  // A timeout is reported even when some output was produced.
  if (ran->timed_out) return err("claude -p timed out after " + seconds_text(opts_.claude_timeout));

  std::string out = trimmed_text(ran->out);
  std::string errout = trimmed_text(ran->err);
  // On success stdout is the answer, even when empty. On failure stderr is preferred, then stdout,
  // then a description of the exit status.
  if (ran->status.success()) return out;
  if (!errout.empty()) return err(errout);
  if (!out.empty()) return err(out);
  return err("claude exited with " + describe_exit(ran->status));
}

}  // namespace corvessa::llm
