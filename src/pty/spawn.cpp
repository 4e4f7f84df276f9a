// Program resolution, the child's environment and working folder.
#include <algorithm>
#include <system_error>

#include "common/process.h"
#include "common/text.h"
#include "common/utf8.h"
#include "hooks/hooks.h"
#include "pty/pty.h"
#include "shellenv/shellenv.h"

namespace corvessa::pty {
namespace fs = std::filesystem;

// A leading '/' always counts as a path. Otherwise the name needs more than one counted component.
// "bin/ls" gives 2 and is a path, and so does "./ls", because the first "." counts. "ls/" gives 1
// and "ls/." gives 1, since the trailing empty piece and the later "." are skipped, so both are
// names to search for.
bool is_path_like(std::string_view e) {
  if (e.starts_with('/')) return true;
  // Components as a path library counts them: separators collapse, "." after the first
  // component and a trailing separator do not count.
  std::size_t count = 0;
  bool first = true;
  for (const auto& piece : text::split(e, '/')) {
    if (piece.empty()) continue;
    if (piece == "." && !first) continue;
    first = false;
    ++count;
  }
  return count > 1;
}

namespace {

// Trailing slashes are stripped, but a lone "/" is kept. "/opt/claude/" gives "claude" and a name
// without a slash comes back whole. "/" itself yields an empty string, because the character after
// its only slash is taken.
std::string last_component(std::string_view p) {
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  auto slash = p.rfind('/');
  return std::string(slash == std::string_view::npos ? p : p.substr(slash + 1));
}

}  // namespace

// An empty command or the literal "$SHELL" runs the user's shell. Any other command has its home
// prefix expanded. It is then used as given if path-like, or else searched for in PATH. Errors
// quote the trimmed command, not the expanded one.
Result<Program> resolve_program(const std::string& command, const std::vector<std::string>& args,
                                bool claude_hooks, const ProgramInputs& in) {
  std::string t(text::trim(command));
  Program out;
  bool shell_form = t.empty() || t == "$SHELL";
  if (shell_form) {
    out.program = in.user_shell;
  } else {
    std::string e = utf8::lossy(shellenv::expand_with_home(t, in.home).string());
    if (is_path_like(e)) {
      out.program = e;
    } else {
      // With no PATH an empty search list is passed.
      auto found = process::find_executable(e, in.path.value_or(""));
      if (!found) return err("command not found in PATH: " + t);
      out.program = *found;
    }
  }
  out.args = args;
  // "-l" is added only in shell form and only when the caller gave no arguments; explicit
  // arguments replace it.
  if (out.args.empty() && shell_form) out.args.push_back("-l");
  if (claude_hooks) {
    // The match ignores ASCII case, so "/opt/Claude.EXE" also gets the settings arguments,
    // appended after the caller's own.
    std::string last = text::to_lower_ascii(last_component(out.program));
    if (last == "claude" || last == "claude.exe") {
      out.args.push_back("--settings");
      out.args.push_back(hooks::claude_hooks_settings());
    }
  }
  return out;
}

std::vector<std::string> build_env(const std::vector<std::pair<std::string, std::string>>& base,
                                   const EnvInputs& in) {
  std::vector<std::pair<std::string, std::string>> vars = base;
  // find returns the first match, so set updates only the first of duplicate names, while unset
  // erases them all.
  auto find = [&](std::string_view name) {
    return std::find_if(vars.begin(), vars.end(), [&](const auto& p) { return p.first == name; });
  };
  auto set = [&](const std::string& name, const std::string& value) {
    auto it = find(name);
    if (it != vars.end())
      it->second = value;
    else
      vars.emplace_back(name, value);
  };
  auto unset = [&](std::string_view name) {
    std::erase_if(vars, [&](const auto& p) { return p.first == name; });
  };
  std::string own_path, own_lang;
  bool has_path = false, has_lang = false;
  // A base PATH or LANG that is not valid UTF-8 is treated as absent. PATH then becomes the
  // resolved value, or an empty string; it is not dropped.
  if (auto it = find("PATH"); it != vars.end() && utf8::valid(it->second)) {
    own_path = it->second;
    has_path = true;
  }
  if (auto it = find("LANG"); it != vars.end() && utf8::valid(it->second)) {
    own_lang = it->second;
    has_lang = true;
  }
  set("PATH", in.resolved_path ? *in.resolved_path : has_path ? own_path : "");
  set("TERM", "xterm-256color");
  set("COLORTERM", "truecolor");
  // LANG gets the default when it is missing, not valid UTF-8, or empty.
  if (!has_lang || own_lang.empty()) set("LANG", "en_US.UTF-8");
  unset("CLAUDECODE");
  unset("CLAUDE_CODE_ENTRYPOINT");
  // Extra variables come after the defaults and may override PATH, TERM, LANG or the two removed
  // names. The three set after them always win.
  if (in.extra)
    for (const auto& [k, v] : *in.extra) set(k, v);
  set("RILL_HARBOR_ID", in.id);
  set("RILL_HARBOR_PORT", std::to_string(in.port));
  set(std::string(hooks::kTokenVar), in.token);
  // Entries keep the base order, with new names appended in the order they were first set.
  std::vector<std::string> out;
  out.reserve(vars.size());
  for (const auto& [k, v] : vars) out.push_back(k + "=" + v);
  return out;
}

// A blank cwd, or one that after home expansion is not an existing folder, falls back to home, or
// to "/" when there is no home.
fs::path working_folder(std::string_view cwd, const std::optional<std::string>& home) {
  fs::path fallback = home ? fs::path(*home) : fs::path("/");
  if (text::is_blank(cwd)) return fallback;
  fs::path w = shellenv::expand_with_home(cwd, home);
  std::error_code ec;
  // The error_code overload turns a failure such as a permission error into a fallback instead of
  // an exception.
  if (!fs::is_directory(w, ec)) return fallback;
  return w;
}

}  // namespace corvessa::pty
