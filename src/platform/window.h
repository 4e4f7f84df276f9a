// The GTK window layer: the window "main" with its web view, the asset scheme, the bridge's
// message handler and built-in commands, dialogs, and WebKit automation for end-to-end tests.
// Everything here runs on the main thread unless a comment says otherwise.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <future>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/bridge.h"
#include "core/core.h"
#include "lib/host.h"

namespace corvessa::platform {

struct Options {
  bool automation = false;  // --automation: WebKit automation for WebDriver
  std::string url;          // what the window shows
  std::string origin;       // our own origin, "corvessa://localhost" or the development server's
  // CORVESSA_STARTUP_REPORT: a file the start-up marks are written to, once the board answers
  // input (for the start-up benchmark, which starts the application as a user does, without a
  // WebDriver session); empty: none.
  std::string startup_report;
};

// The variable that names the start-up report; children do not inherit it.
inline constexpr const char* kStartupReportVariable = "CORVESSA_STARTUP_REPORT";

Options parse_options(int argc, char** argv);

// Start-up's moments of the native side, for the start-up figures: each is kept with the time
// since the process's start (any thread; a few dozen at most, later ones are not start-up).
void mark_moment(const char* what);
std::vector<std::pair<std::string, double>> start_moments();

// One answer owed to a message of the page. Answered once, on the main thread.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context);
  ~PendingReply();
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  void answer(const Reply& reply);
  void answer_value(OJson value) { answer(Reply::success(std::move(value))); }
  void answer_error(std::string message) { answer(Reply::failure(std::move(message))); }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};
using ReplyPtr = std::shared_ptr<PendingReply>;

class App final : public Host {
 public:
  // `inputs` is what the environment record reads of the process and `path` the login shell's
  // PATH being captured: the record and the core are made once the PATH is known (the window
  // and the page start meanwhile), or at the first need of them, which waits for it.
  App(Options options, EnvironmentInputs inputs, std::shared_ptr<shellenv::PathCapture> path);
  ~App() override;

  int run();

  // Host (pick_folder is called from pool threads).
  std::optional<std::string> pick_folder() override;
  void request_exit() override;

  // A dialog has been answered and closed.
  void forget_dialog(GObject* dialog);
  std::optional<std::string> take_forced_choice();

 private:
  friend struct Callbacks;

  void build_context();
  void build_window();
  void on_message(JSCValue* value, WebKitScriptMessageReply* reply);
  void invoke(bridge::PageMessage msg, const ReplyPtr& reply);
  void dispatch(Invocation inv, const ReplyPtr& reply);
  // Makes the core (the login shell's PATH is known) and runs the commands held for it.
  void release_held();
  void builtin(const std::string& name, const Json& args, const ReplyPtr& reply);
  bool our_origin(std::string_view uri) const;
  gboolean decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
  void send_batch(std::uint64_t batch, std::string json, std::vector<std::string> texts);
  void forward_pinch(const GdkEventTouchpadPinch& ev);
  void answer_later(const ReplyPtr& reply, Reply value);  // any thread
  // Closing: the page first writes what it still holds (a save waiting for its delay), then
  // the window goes; a page that does not answer in time is not waited for.
  void begin_close();
  void finish_close();

  // Dialogs (dialogs.cpp).
  void show_message(const std::string& text, const ReplyPtr& reply, bool question);
  void show_save_dialog(const Json& options, const ReplyPtr& reply);
  void start_dragging();
  void toggle_maximize();
  void finish_pickers();
  // Answers the most recent open dialog as its user would (automation only).
  Status answer_dialog(bool accept, const std::optional<std::string>& path);
  std::vector<GObject*> open_dialogs_;
  std::optional<std::string> forced_choice_;

  double ms_since_start() const;
  // A moment on the wall clock (ms since the epoch, as the page gives it) as ms since the
  // process's start; never later than `now` (ms since the start), never before the start.
  double ms_since_start_of_wall(double wall_ms, double now) const;
  // The core, made at the first call (main thread only).
  Core& core() { return core_.get(); }

  Options options_;
  std::string token_;
  std::chrono::steady_clock::time_point started_;
  std::optional<double> document_start_ms_, first_render_ms_, first_paint_ms_, interactive_ms_;
  std::string first_render_class_;
  // The page's own timeline entries (navigation, resources, paints, marks) as the page sent
  // them for the start-up report, their moments on the process's timeline.
  OJson page_entries_ = OJson::array();
  bool report_written_ = false;
  // The start-up marks, the native moments, the assets asked for and the main loop's stalls.
  OJson startup_marks() const;
  void write_startup_report();
  // The start-up's timeline for the start-up figures: moments of the native side, and each
  // asset the page asked for (when, how long the answer took, how large it was).
  struct AssetRequest {
    std::string path;
    double asked_ms, answered_ms;
    std::size_t bytes;
  };
  void note(const char* what) { mark_moment(what); }
  std::vector<AssetRequest> asset_requests_;
  // With --automation or a start-up report, the main loop's stalls during start-up (each a
  // moment and how long the loop did not come round), so that the figures show when this
  // thread held the page up.
  std::vector<std::pair<double, double>> stalls_;
  double last_turn_ms_ = 0;

  bridge::DeliveryQueue queue_;
  LateCore core_;
  // Commands of the page that came before the login shell's PATH, in their order.
  std::vector<std::pair<Invocation, ReplyPtr>> held_;

  WebKitWebContext* context_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GtkWindow* window_ = nullptr;
  bool window_gone_ = false;
  bool closing_ = false;
  guint close_timer_ = 0;
  double pinch_scale_ = 1.0;
  bool refused_once_ = false;

  std::mutex pickers_mu_;
  bool pickers_closed_ = false;
  std::list<std::shared_ptr<std::promise<std::optional<std::string>>>> pickers_;
};

// Process start, as close to main as the layer can see it.
void mark_process_start();

}  // namespace corvessa::platform
