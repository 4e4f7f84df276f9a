#include "lib/commands.h"

namespace corvessa {
using decode::Fields;

Result<SpawnOpts> value(const Json& v, SpawnOpts*) {
  SpawnOpts o;
  Fields f(v, "SpawnOpts");
  f.req("id", o.id);
  f.req("command", o.command);
  f.dflt("args", o.args);
  f.dflt("cwd", o.cwd);
  f.req("cols", o.cols);
  f.req("rows", o.rows);
  f.opt("env", o.env);
  f.opt("claudeHooks", o.claude_hooks);
  if (!f.ok()) return err(f.error());
  return o;
}

Result<LlmSettingsPatch> value(const Json& v, LlmSettingsPatch*) {
  LlmSettingsPatch p;
  Fields f(v, "LlmSettingsPatch");
  f.opt("engine", p.engine);
  f.opt("groqModel", p.groq_model);
  if (!f.ok()) return err(f.error());
  return p;
}

}  // namespace corvessa
