#include "lib/dispatcher.h"
#include "tickets/tickets.h"

namespace corvessa::tickets {

void bind_commands(Dispatcher& d, Options opts) {
  auto svc = std::make_shared<Service>(std::move(opts));
  auto done = [](Status s) -> CommandResult {
    if (!s) return s.take_error();
    return OJson(nullptr);
  };
  d.handle<cmd::TicketsConfig>(
      [svc](cmd::TicketsConfig&) -> CommandResult { return svc->config(); });
  d.handle<cmd::TicketsSetClickup>(
      [svc, done](cmd::TicketsSetClickup& a) { return done(svc->set_clickup(a.token)); });
  d.handle<cmd::TicketsSetJira>([svc, done](cmd::TicketsSetJira& a) {
    return done(svc->set_jira(a.site, a.email, a.token));
  });
  d.handle<cmd::TicketsList>([svc](cmd::TicketsList& a) -> CommandResult {
    return svc->list(a.provider, a.query, a.mine);
  });
  d.handle<cmd::TicketsComment>(
      [svc, done](cmd::TicketsComment& a) { return done(svc->comment(a.provider, a.id, a.text)); });
}

}  // namespace corvessa::tickets
