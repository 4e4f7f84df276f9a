#include <thread>

#include "bridge/bridge.h"
#include "common/process.h"
#include "common/text.h"
#include "shellenv/environment.h"

namespace corvessa::bridge {

bool opener_in_scope(std::string_view url) {
  auto lower = text::to_lower_ascii(url.substr(0, 8));
  return lower.starts_with("http://") || lower.starts_with("https://") ||
         lower.starts_with("mailto:") || lower.starts_with("tel:");
}

Status open_url(const Environment& env, std::string_view url, const OpenerOptions& opts) {
  if (!opener_in_scope(url) || text::contains_nul(url))
    return err("not allowed to open url " + std::string(url));
  auto cmd = env.command(opts.program);
  // "--" is not understood by xdg-open; the scope check already rules out option-like text.
  cmd.arg(std::string(url));
  cmd.in = process::Stdio::Null;
  cmd.out = process::Stdio::Null;
  cmd.err = process::Stdio::Null;
  cmd.new_session = true;
  auto child = process::Child::spawn(cmd);
  if (!child) return err("failed to open " + std::string(url) + ": " + child.error());
  // The handler may run as long as the browser it starts; only its own pid is waited for.
  std::thread([c = std::move(child).value()]() mutable { c.wait(); }).detach();
  return {};
}

}  // namespace corvessa::bridge
