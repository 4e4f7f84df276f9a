// The usage commands of the dispatcher.
#include "lib/dispatcher.h"
#include "usage/usage.h"

namespace corvessa::usage {

void bind_commands(Dispatcher& d, Cache& cache, Options options) {
  d.handle<cmd::UsageStats>(
      [&cache, options](cmd::UsageStats&) { return compute_stats(cache, options); });
  d.handle<cmd::UsageSummary>([options](cmd::UsageSummary&) { return compute_summary(options); });
}

}  // namespace corvessa::usage
