/*
 * Decodes SpawnOpts and LlmSettingsPatch by running each record's fields list against
 * decode::Fields, returning the first field error.
 */
#include "lib/commands.h"

namespace corvessa {
namespace {

template <class R>
Result<R> read_record(const Json& v) {
  R record;
  decode::Fields f(v, R::kRecord);
  record.fields(f);
  if (!f.ok()) return err(f.error());
  return record;
}

}  // namespace

Result<SpawnOpts> value(const Json& v, SpawnOpts*) {
  return read_record<SpawnOpts>(v);
}

Result<LlmSettingsPatch> value(const Json& v, LlmSettingsPatch*) {
  return read_record<LlmSettingsPatch>(v);
}

}  // namespace corvessa
