// Messages of the page: the token check, commands, the framework's built-in commands.
#include <algorithm>
#include <cstdio>

#include "platform/window.h"

namespace corvessa::platform {
namespace {

std::optional<std::string> str(const Json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

void App::on_message(JSCValue* value, WebKitScriptMessageReply* reply) {
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
  Json msg;
  bool unreadable = false;
  if (jsc_value_is_string(value)) {
    char* text = jsc_value_to_string(value);
    msg = Json::parse(text ? text : "", nullptr, false);
    unreadable = msg.is_discarded();
    g_free(text);
  }
  if (unreadable) {
    pending->answer_error("the message could not be read");
    return;
  }
  std::optional<std::string> token = msg.is_object() ? str(msg, "t") : std::nullopt;
  if (!token || !bridge::token_matches(token_, *token)) {
    // Only the bridge script of our own page knows the token; frames of other origins and
    // anything else in the page are turned away.
    if (!refused_once_) {
      refused_once_ = true;
      std::fprintf(stderr, "corvessa: refused a message that did not come from the interface\n");
    }
    pending->answer_error("refused: this page may not call the native side");
    return;
  }
  std::string kind = str(msg, "k").value_or("");
  if (kind == "invoke") {
    bridge::PageMessage m;
    m.kind = kind;
    m.cmd = str(msg, "c").value_or("");
    if (auto it = msg.find("a"); it != msg.end()) m.args = it->dump();
    m.raw_base64 = str(msg, "r");
    if (auto it = msg.find("h"); it != msg.end() && it->is_object())
      for (const auto& [name, v] : it->items())
        if (v.is_string()) m.headers[name] = v.get<std::string>();
    invoke(std::move(m), pending);
  } else if (kind == "delivered") {
    std::vector<std::uint64_t> seqs;
    if (auto it = msg.find("s"); it != msg.end() && it->is_array())
      for (const auto& s : *it)
        if (s.is_number_unsigned()) seqs.push_back(s.get<std::uint64_t>());
    queue_.delivered(seqs);
    pending->answer_value(nullptr);
  } else if (kind == "alert" || kind == "confirm") {
    show_message(str(msg, "m").value_or(""), pending, kind == "confirm");
  } else if (kind == "started" || kind == "rendered" || kind == "painted" || kind == "interactive") {
    // A start-up mark, sent a while after the moment it marks (the page's first paint is seen
    // a frame later, and the message waits while this thread serves the page's files): the
    // page gives the moment on the wall clock, placed here on the process's own timeline.
    auto& mark = kind == "started"    ? document_start_ms_
                 : kind == "rendered" ? first_render_ms_
                 : kind == "painted"  ? first_paint_ms_
                                      : interactive_ms_;
    if (!mark) {
      double now = ms_since_start();
      auto at = msg.find("at");
      mark = at != msg.end() && at->is_number() ? ms_since_start_of_wall(at->get<double>(), now) : now;
      if (kind == "rendered") first_render_class_ = str(msg, "cls").value_or("");
      if (kind == "interactive") write_startup_report();
    }
    pending->answer_value(nullptr);
  } else if (kind == "entries") {
    // The page's timeline for the start-up report: {origin, list: [{name, type, <moments>...}]},
    // each moment counted from the page's time origin (a moment on the wall clock).
    double now = ms_since_start();
    auto origin = msg.find("origin");
    auto list = msg.find("list");
    if (!options_.startup_report.empty() && origin != msg.end() && origin->is_number() &&
        list != msg.end() && list->is_array()) {
      static const char* kMoments[] = {"start", "responseStart", "responseEnd",
                                       "domInteractive", "domContentLoaded", "load"};
      page_entries_ = OJson::array();
      for (const auto& e : *list) {
        if (!e.is_object()) continue;
        OJson out = OJson::object();
        out["name"] = str(e, "name").value_or("");
        out["type"] = str(e, "type").value_or("");
        for (const char* m : kMoments) {
          auto v = e.find(m);
          // 0 stands for "did not happen" in the page's timeline entries.
          if (v != e.end() && v->is_number() && v->get<double>() > 0)
            out[m] = ms_since_start_of_wall(origin->get<double>() + v->get<double>(), now);
        }
        if (auto size = e.find("size"); size != e.end() && size->is_number()) out["size"] = *size;
        page_entries_.push_back(std::move(out));
      }
    }
    pending->answer_value(nullptr);
  } else {
    pending->answer_error("unknown message kind");
  }
}

void App::invoke(bridge::PageMessage msg, const ReplyPtr& reply) {
  if (msg.cmd.starts_with("plugin:")) {
    auto inv = bridge::to_invocation(msg);
    if (!inv || inv->is_raw()) {
      answer_later(reply, Reply::failure(inv ? "expected JSON arguments" : inv.error()));
      return;
    }
    builtin(msg.cmd, *inv->json(), reply);
    return;
  }
  auto inv = bridge::to_invocation(msg);
  if (!inv) {
    answer_later(reply, Reply::failure(inv.error()));
    return;
  }
  // Until the login shell has said its PATH there is no core to run a command; the page is
  // not held up meanwhile: its commands wait, in their order, for the core.
  if (!held_.empty() || (!core_.made() && !core_.path().ready())) {
    held_.emplace_back(std::move(*inv), reply);
    return;
  }
  dispatch(std::move(*inv), reply);
}

void App::dispatch(Invocation inv, const ReplyPtr& reply) {
  std::string name = inv.name;
  // Sync bodies answer right here on the main thread, async ones later from the pool; both
  // go through the queue so that they keep their place among the events.
  bool known = core().dispatcher().dispatch(
      std::move(inv), [this, reply](Reply r) { answer_later(reply, std::move(r)); });
  if (!known) answer_later(reply, Reply::failure(Dispatcher::not_found(name)));
}

void App::release_held() {
  core();
  auto held = std::move(held_);
  held_.clear();
  for (auto& [inv, reply] : held) dispatch(std::move(inv), reply);
}

void App::builtin(const std::string& name, const Json& args, const ReplyPtr& reply) {
  auto fail = [&](std::string message) { answer_later(reply, Reply::failure(std::move(message))); };
  auto ok = [&](OJson value) { answer_later(reply, Reply::success(std::move(value))); };

  if (name == "plugin:event|listen") {
    auto event = str(args, "event");
    auto handler = args.find("handler");
    if (!event) return fail("invalid args `event` for command `listen`: expected a string");
    if (handler == args.end() || !handler->is_number_unsigned())
      return fail("invalid args `handler` for command `listen`: expected a callback id");
    auto id = queue_.listen(*event, handler->get<std::uint64_t>());
    if (!id) return fail(id.error());
    return ok(*id);
  }
  if (name == "plugin:event|unlisten") {
    auto event = str(args, "event");
    auto id = args.find("eventId");
    if (!event) return fail("invalid args `event` for command `unlisten`: expected a string");
    if (id == args.end() || !id->is_number_unsigned())
      return fail("invalid args `eventId` for command `unlisten`: expected a listener id");
    queue_.unlisten(*event, id->get<std::uint32_t>());
    return ok(nullptr);
  }
  if (name == "plugin:opener|open_url") {
    auto url = str(args, "url");
    if (!url) return fail("invalid args `url` for command `open_url`: expected a string");
    if (auto with = args.find("with"); with != args.end() && !with->is_null())
      return fail("opening with a chosen program is not supported");
    auto opened = bridge::open_url(core().env(), *url);
    if (!opened) return fail(opened.error());
    return ok(nullptr);
  }
  if (name == "plugin:dialog|save") {
    auto options = args.find("options");
    show_save_dialog(options != args.end() && options->is_object() ? *options : Json::object(),
                     reply);
    return;
  }
  if (name == "plugin:window|start_dragging") {
    start_dragging();
    return ok(nullptr);
  }
  if (name == "plugin:window|internal_toggle_maximize") {
    toggle_maximize();
    return ok(nullptr);
  }

  // Test hooks, only with --automation: let end-to-end tests make the native side emit and
  // read the window's geometry and the start-up marks.
  if (options_.automation) {
    if (name == "plugin:automation|emit") {
      // {event, payload, wait}: with wait, answers once the delivery has completed.
      auto event = str(args, "event");
      if (!event) return fail("invalid args `event`: expected a string");
      OJson payload = args.contains("payload") ? to_ordered(args["payload"]) : OJson();
      bool wait = args.value("wait", false);
      auto started = std::chrono::steady_clock::now();
      EmitOptions opts;
      if (wait) {
        opts.on_delivered = [this, reply, started] {
          double ms =
              std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
                  .count();
          answer_later(reply, Reply::success(OJson{{"deliveredAfterMs", ms}}));
        };
      }
      queue_.emit(*event, std::move(payload), std::move(opts));
      if (!wait) ok(nullptr);
      return;
    }
    if (name == "plugin:automation|answer_dialog") {
      // {accept, path?}: the button a user would press in the dialog opened last.
      auto done = answer_dialog(args.value("accept", false), str(args, "path"));
      if (!done) return fail(done.error());
      return ok(nullptr);
    }
    if (name == "plugin:automation|dialogs") return ok(open_dialogs_.size());
    if (name == "plugin:automation|stats") {
      return ok(OJson{{"outstanding", queue_.outstanding()},
                      {"inFlight", queue_.in_flight()},
                      {"queued", queue_.queued()}});
    }
    if (name == "plugin:automation|window") {
      if (args.contains("width") && args.contains("height") && args["width"].is_number() &&
          args["height"].is_number())
        gtk_window_resize(window_, args["width"].get<int>(), args["height"].get<int>());
      int w = 0, h = 0;
      gtk_window_get_size(window_, &w, &h);
      GtkAllocation a;
      gtk_widget_get_allocation(GTK_WIDGET(view_), &a);
      return ok(
          OJson{{"width", w}, {"height", h}, {"viewWidth", a.width}, {"viewHeight", a.height}});
    }
    if (name == "plugin:automation|startup") return ok(startup_marks());
  }
  fail("Command " + name + " not allowed");
}

OJson App::startup_marks() const {
  OJson out = OJson::object();
  out["documentStartMs"] = document_start_ms_ ? OJson(*document_start_ms_) : OJson();
  out["firstRenderMs"] = first_render_ms_ ? OJson(*first_render_ms_) : OJson();
  // The page's first paint, and the moment the board first answered input.
  out["firstPaintMs"] = first_paint_ms_ ? OJson(*first_paint_ms_) : OJson();
  out["interactiveMs"] = interactive_ms_ ? OJson(*interactive_ms_) : OJson();
  // What the page first showed (the splash while the board loads).
  out["firstRenderClass"] = first_render_class_;
  // The moment of this answer, so that the page's own timings (counted from its
  // navigation's start) can be placed on the same line.
  out["nowMs"] = ms_since_start();
  OJson marks = OJson::object();
  for (const auto& [what, ms] : start_moments()) marks[what] = ms;
  out["native"] = std::move(marks);
  OJson requests = OJson::array();
  for (const auto& r : asset_requests_)
    requests.push_back(OJson{{"path", r.path},
                             {"askedMs", r.asked_ms},
                             {"answeredMs", r.answered_ms},
                             {"bytes", r.bytes}});
  out["requests"] = std::move(requests);
  OJson stalls = OJson::array();
  for (const auto& [at, ms] : stalls_) stalls.push_back(OJson{{"atMs", at}, {"ms", ms}});
  out["stalls"] = std::move(stalls);
  return out;
}

void App::write_startup_report() {
  if (options_.startup_report.empty() || report_written_) return;
  report_written_ = true;
  OJson out = startup_marks();
  out["page"] = page_entries_;
  // Whole or not at all: the benchmark reads the file as soon as it is there.
  const std::string tmp = options_.startup_report + ".part";
  if (std::FILE* f = std::fopen(tmp.c_str(), "w")) {
    const std::string text = out.dump();
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    ok = std::fclose(f) == 0 && ok;
    if (ok && std::rename(tmp.c_str(), options_.startup_report.c_str()) == 0) return;
    std::remove(tmp.c_str());
  }
  std::fprintf(stderr, "corvessa: the start-up report could not be written to %s\n",
               options_.startup_report.c_str());
}

}  // namespace corvessa::platform
