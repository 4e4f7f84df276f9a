/*
 * Registers the tracker commands on the dispatcher. All handlers share one Service through a
 * captured shared_ptr, so its options and store lock live as long as any handler does.
 */
#include "lib/dispatcher.h"
#include "tickets/tickets.h"

namespace corvessa::tickets {

void bind_commands(Dispatcher& d, Options opts) {
  auto svc = std::make_shared<Service>(std::move(opts));
  d.handle<cmd::TicketsConfig>([svc](cmd::TicketsConfig&) { return svc->config(); });
  d.handle<cmd::TicketsSetClickup>(
      [svc](cmd::TicketsSetClickup& a) { return svc->set_clickup(a.token); });
  d.handle<cmd::TicketsSetJira>(
      [svc](cmd::TicketsSetJira& a) { return svc->set_jira(a.site, a.email, a.token); });
  d.handle<cmd::TicketsList>(
      [svc](cmd::TicketsList& a) { return svc->list(a.provider, a.query, a.mine); });
  d.handle<cmd::TicketsComment>(
      [svc](cmd::TicketsComment& a) { return svc->comment(a.provider, a.id, a.text); });
}

}  // namespace corvessa::tickets
