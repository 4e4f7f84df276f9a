#include "platform/window.h"

#include <algorithm>
#include <cmath>

#include <glib-unix.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string_view>

#include "assets/policy.h"
#include "common/downloads.h"
#include "platform/bridge_script.h"
#include "platform/clock.h"
#include "platform/main_thread.h"
#include "platform/painting.h"

namespace corvessa::platform {
namespace {

constexpr const char* kScheme = "corvessa";
constexpr const char* kAssetOrigin = "corvessa://localhost";
constexpr const char* kDevServer = "http://localhost:1420/";
constexpr int kWidth = 1440, kHeight = 900, kMinWidth = 900, kMinHeight = 600;
// How long a closing window waits for the page to write what it still holds.
constexpr guint kCloseWaitMs = 1500;

// The engine's switch for a compositor that redraws only what changed between two frames.
constexpr const char* kDamageOnlyCompositing = "UseDamagingInformationForCompositing";

// Turns on the engine feature `id`; false when this engine has no such feature.
bool enable_feature(WebKitSettings* settings, const char* id) {
  WebKitFeatureList* all = webkit_settings_get_all_features();
  bool found = false;
  for (gsize i = 0; i < webkit_feature_list_get_length(all) && !found; ++i) {
    WebKitFeature* f = webkit_feature_list_get(all, i);
    if (g_strcmp0(webkit_feature_get_identifier(f), id) != 0) continue;
    webkit_settings_set_feature_enabled(settings, f, TRUE);
    found = true;
  }
  webkit_feature_list_unref(all);
  return found;
}

std::optional<double> g_start_ms;
std::mutex g_moments_mu;
std::vector<std::pair<std::string, double>> g_moments;

}  // namespace

void mark_process_start() {
  if (g_start_ms) return;
  g_start_ms = process_start_ms();
  if (!g_start_ms) g_start_ms = boot_clock_ms();
  mark_moment("main");
}

double App::ms_since_start() const {
  return boot_clock_ms() - g_start_ms.value_or(boot_clock_ms());
}

double App::ms_since_start_of_wall(double wall_ms, double now) const {
  double boot_at = boot_ms_of_wall(wall_ms);
  double at = boot_at - g_start_ms.value_or(boot_at);
  // A wall clock set back or forth between the two readings gives nonsense: the bounds hold.
  return std::isfinite(at) ? std::clamp(at, 0.0, now) : now;
}

void mark_moment(const char* what) {
  double at = boot_clock_ms() - g_start_ms.value_or(boot_clock_ms());
  std::lock_guard lock(g_moments_mu);
  // A few dozen moments at most; later ones (a reload) are not start-up.
  if (g_moments.size() < 32) g_moments.emplace_back(what, at);
}

std::vector<std::pair<std::string, double>> start_moments() {
  std::lock_guard lock(g_moments_mu);
  return g_moments;
}

Options parse_options(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--automation") == 0) o.automation = true;
  if (const char* report = std::getenv(kStartupReportVariable)) o.startup_report = report;
#ifdef CORVESSA_DEV_SERVER
  o.url = kDevServer;
  o.origin = "http://localhost:1420";
#else
  (void)kDevServer;
  o.url = std::string(kAssetOrigin) + "/index.html";
  o.origin = kAssetOrigin;
#endif
  return o;
}

// ---------------------------------------------------------------------------
// Replies

PendingReply::PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
    : reply_(webkit_script_message_reply_ref(reply)),
      context_(JSC_CONTEXT(g_object_ref(context))) {}

PendingReply::~PendingReply() {
  // Every owner answers; this only covers a path that forgot, on the main thread.
  if (reply_) answer_error("no answer");
}

void PendingReply::answer(const Reply& reply) {
  if (!reply_) return;
  auto text = bridge::reply_text(reply);
  JSCValue* value = jsc_value_new_string(context_, text.c_str());
  webkit_script_message_reply_return_value(reply_, value);
  g_object_unref(value);
  webkit_script_message_reply_unref(reply_);
  g_object_unref(context_);
  reply_ = nullptr;
  context_ = nullptr;
}

// ---------------------------------------------------------------------------
// Signal trampolines

struct Callbacks {
  // Notifications are granted to our own page; any other request is refused,
  // the microphone and camera among them (the page never records).
  static gboolean permission(WebKitWebView* view, WebKitPermissionRequest* request, gpointer data) {
    auto* app = static_cast<App*>(data);
    const char* uri = webkit_web_view_get_uri(view);
    bool own = uri && app->our_origin(uri);
    if (own && WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request))
      webkit_permission_request_allow(request);
    else
      webkit_permission_request_deny(request);
    return TRUE;
  }

  static gboolean view_event(GtkWidget*, GdkEvent* event, gpointer data) {
    if (event->type != GDK_TOUCHPAD_PINCH) return FALSE;
    static_cast<App*>(data)->forward_pinch(event->touchpad_pinch);
    return TRUE;
  }

  static gboolean drain(gpointer data) {
    static_cast<App*>(data)->queue_.drain();
    return G_SOURCE_REMOVE;
  }

  struct BatchCall {
    App* app;
    std::uint64_t batch;
  };
  static void batch_done(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<BatchCall> call(static_cast<BatchCall*>(data));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source),
                                                                            result, &error);
    bool ok = error == nullptr;
    if (error) g_error_free(error);
    if (value) g_object_unref(value);
    call->app->queue_.sent(call->batch, ok);
  }

  static void message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                      gpointer data) {
    static_cast<App*>(data)->on_message(value, reply);
  }

  static gboolean policy(WebKitWebView*, WebKitPolicyDecision* decision,
                         WebKitPolicyDecisionType type, gpointer data) {
    return static_cast<App*>(data)->decide_policy(decision, type);
  }

  static GtkWidget* create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
    // window.open and target links never get a second web view; the policy handler has
    // already passed web, mail and phone links to the system opener.
    if (auto* req = webkit_navigation_action_get_request(action)) {
      const char* uri = webkit_uri_request_get_uri(req);
      if (uri && bridge::opener_in_scope(uri))
        (void)bridge::open_url(static_cast<App*>(data)->core().env(), uri);
    }
    return nullptr;
  }

  static void load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* app = static_cast<App*>(data);
    // A new document replaced the page: nobody is left to answer its deliveries.
    if (event == WEBKIT_LOAD_COMMITTED) app->queue_.page_reset();
    if (event == WEBKIT_LOAD_COMMITTED) app->note("load committed");
    if (event == WEBKIT_LOAD_FINISHED) app->note("load finished");
  }

  static void crashed(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                      gpointer data) {
    static_cast<App*>(data)->queue_.page_reset();
    const char* why = "it crashed";
    if (reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT) why = "it exceeded its memory limit";
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) why = "it was ended on request";
    std::fprintf(stderr, "corvessa: the web view's process ended (%s); reloading the interface\n",
                 why);
    webkit_web_view_reload(view);
  }

  // A page that stops answering is left to come back (a long task, a loaded machine); the
  // note in the log tells a hang from a crash.
  static void responsive_changed(GObject* view, GParamSpec*, gpointer) {
    bool answers = webkit_web_view_get_is_web_process_responsive(WEBKIT_WEB_VIEW(view));
    std::fprintf(stderr, "corvessa: the web view's process %s\n",
                 answers ? "answers again" : "stopped answering");
  }

  // window.close() of the page, or the automation session ending: the page itself asked to
  // go, so it is not asked again.
  static void close_view(WebKitWebView*, gpointer data) {
    auto* app = static_cast<App*>(data);
    if (!app->window_gone_) gtk_widget_destroy(GTK_WIDGET(app->window_));
  }

  // The window manager's close button.
  static gboolean delete_window(GtkWidget*, GdkEvent*, gpointer data) {
    static_cast<App*>(data)->begin_close();
    return TRUE;  // the window goes once the page has written what it holds
  }

  static void page_closed(GObject* source, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source),
                                                                            result, &error);
    if (error) g_error_free(error);
    if (value) g_object_unref(value);
    static_cast<App*>(data)->finish_close();
  }

  static gboolean close_timeout(gpointer data) {
    auto* app = static_cast<App*>(data);
    app->close_timer_ = 0;
    app->finish_close();
    return G_SOURCE_REMOVE;
  }

  static void destroyed(GtkWidget*, gpointer data) {
    auto* app = static_cast<App*>(data);
    app->window_gone_ = true;
    if (app->close_timer_) {
      g_source_remove(app->close_timer_);
      app->close_timer_ = 0;
    }
    app->finish_pickers();
    if (auto* core = app->core_.made()) core->on_window_destroyed();
    gtk_main_quit();
  }

  static void scheme(WebKitURISchemeRequest* request, gpointer data) {
    auto* app = static_cast<App*>(data);
    double asked = app->ms_since_start();
    const char* path = webkit_uri_scheme_request_get_path(request);
    auto answer = std::make_unique<assets::Response>(assets::respond(path ? path : ""));
    // The page's first files are answered straight from the executable's memory; the rest
    // hand their decompressed bytes over to the response.
    GBytes* gbytes = nullptr;
    if (answer->stored.data()) {
      gbytes = g_bytes_new_static(answer->stored.data(), answer->stored.size());
    } else {
      auto* body = new std::string(std::move(answer->body));
      gbytes = g_bytes_new_with_free_func(
          body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); },
          body);
    }
    GInputStream* stream = g_memory_input_stream_new_from_bytes(gbytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(gbytes)));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer->status),
                                          answer->reason.c_str());
    webkit_uri_scheme_response_set_content_type(response, answer->content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : answer->headers)
      soup_message_headers_append(headers, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    if (app->asset_requests_.size() < 256)
      app->asset_requests_.push_back(
          {path ? path : "", asked, app->ms_since_start(), g_bytes_get_size(gbytes)});
    g_bytes_unref(gbytes);
  }

  static WebKitWebView* automation_view(WebKitAutomationSession*, gpointer data) {
    return static_cast<App*>(data)->view_;
  }

  static void automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                 gpointer data) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "Corvessa");
    int major = 0, minor = 0, micro = 0;
    std::sscanf(CORVESSA_VERSION, "%d.%d.%d", &major, &minor, &micro);
    webkit_application_info_set_version(info, static_cast<guint64>(major),
                                        static_cast<guint64>(minor), static_cast<guint64>(micro));
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(automation_view), data);
  }

  // Downloads the page starts (a blob behind <a download>) go into the Downloads folder
  // under a name of their own; a failure is reported, never dropped in silence.
  static void download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
    g_signal_connect(download, "decide-destination", G_CALLBACK(decide_destination), data);
    g_signal_connect(download, "failed", G_CALLBACK(download_failed), nullptr);
    g_signal_connect(download, "finished", G_CALLBACK(download_finished), nullptr);
  }

  static gboolean decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
    const char* xdg = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    auto dir = downloads::folder(xdg ? std::optional<std::string>(xdg) : std::nullopt,
                                 static_cast<App*>(data)->core().env().home);
    auto target = dir ? downloads::reserve(*dir, suggested ? suggested : "")
                      : Result<std::filesystem::path>(err(dir.error()));
    if (!target) {
      std::fprintf(stderr, "corvessa: download failed: %s\n", target.error().c_str());
      webkit_download_cancel(download);
      return TRUE;
    }
    // The file was just claimed empty under a free name; the download may fill it.
    webkit_download_set_allow_overwrite(download, TRUE);
    webkit_download_set_destination(download, target->c_str());
    g_object_set_data_full(G_OBJECT(download), "corvessa-reserved", g_strdup(target->c_str()), g_free);
    return TRUE;
  }

  static void download_failed(WebKitDownload* download, GError* error, gpointer) {
    auto* reserved = static_cast<const char*>(g_object_get_data(G_OBJECT(download), "corvessa-reserved"));
    std::fprintf(stderr, "corvessa: download failed: %s%s%s\n", error ? error->message : "unknown error",
                 reserved ? " — " : "", reserved ? reserved : "");
    if (reserved) {
      // Leave no empty file behind under the claimed name.
      struct stat st {};
      if (::stat(reserved, &st) == 0 && st.st_size == 0) ::unlink(reserved);
    }
    g_object_set_data(G_OBJECT(download), "corvessa-failed", GINT_TO_POINTER(1));
  }

  static void download_finished(WebKitDownload* download, gpointer) {
    if (g_object_get_data(G_OBJECT(download), "corvessa-failed")) return;
    const char* dest = webkit_download_get_destination(download);
    std::fprintf(stderr, "corvessa: downloaded %s\n", dest ? dest : "(unknown)");
  }

  // A turn of the main loop every few milliseconds while the application starts: a turn that
  // comes late is a stall.
  static gboolean stall_probe(gpointer data) {
    auto* app = static_cast<App*>(data);
    double now = app->ms_since_start();
    if (app->last_turn_ms_ > 0 && now - app->last_turn_ms_ > 25 && app->stalls_.size() < 256)
      app->stalls_.emplace_back(app->last_turn_ms_, now - app->last_turn_ms_);
    app->last_turn_ms_ = now;
    return now < 20000 ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
  }

  static gboolean quit_signal(gpointer data) {
    static_cast<App*>(data)->request_exit();
    return G_SOURCE_CONTINUE;
  }
};

// ---------------------------------------------------------------------------
// The application

App::App(Options options, EnvironmentInputs inputs, std::shared_ptr<shellenv::PathCapture> path)
    : options_(std::move(options)),
      token_(bridge::new_token()),
      started_(std::chrono::steady_clock::now()),
      queue_(bridge::DeliveryQueue::Hooks{
          [this] { run_on_main(&Callbacks::drain, this); },
          [this](std::uint64_t batch, std::string json, std::vector<std::string> texts) {
            send_batch(batch, std::move(json), std::move(texts));
          }}),
      core_(queue_, *this, std::move(inputs), std::move(path), [this](Core& core) {
        note("core made");
        // The background services start with the core, before its first command.
        core.setup();
        note("services started");
      }) {}

App::~App() = default;

bool App::our_origin(std::string_view uri) const {
  const std::string& o = options_.origin;
  return uri.size() > o.size() && uri.substr(0, o.size()) == o && uri[o.size()] == '/';
}

void App::build_context() {
  WebKitWebsiteDataManager* data = nullptr;
  if (auto dir = core_.app_data_dir()) {
    auto base = (*dir / "webview").string();
    auto cache = (*dir / "webview" / "cache").string();
    data = webkit_website_data_manager_new("base-data-directory", base.c_str(),
                                           "base-cache-directory", cache.c_str(), nullptr);
  } else {
    data = webkit_website_data_manager_new_ephemeral();
  }
  context_ = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);

  webkit_web_context_register_uri_scheme(context_, kScheme, &Callbacks::scheme, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

  // Our own page may show notifications (the needs-you alert); no other origin may.
  WebKitSecurityOrigin* own = webkit_security_origin_new_for_uri(options_.origin.c_str());
  GList* allowed = g_list_append(nullptr, own);
  webkit_web_context_initialize_notification_permissions(context_, allowed, nullptr);
  g_list_free(allowed);
  webkit_security_origin_unref(own);

  g_signal_connect(context_, "download-started", G_CALLBACK(&Callbacks::download_started), this);

  if (options_.automation) {
    webkit_web_context_set_automation_allowed(context_, TRUE);
    g_signal_connect(context_, "automation-started", G_CALLBACK(&Callbacks::automation_started),
                     this);
  }
}

void App::build_window() {
  content_ = webkit_user_content_manager_new();
  g_signal_connect(content_, "script-message-with-reply-received::corvessa",
                   G_CALLBACK(&Callbacks::message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content_, "corvessa",
                                                                         nullptr);
  std::string source = kBridgeScript;
  // The script's placeholders: the page's token, and whether a start-up report is asked for.
  auto fill = [&source](std::string_view placeholder, std::string_view value) {
    for (auto at = source.find(placeholder); at != std::string::npos;
         at = source.find(placeholder, at + value.size()))
      source.replace(at, placeholder.size(), value);
  };
  fill("__CORVESSA_TOKEN__", token_);
  fill("__CORVESSA_REPORT_STARTUP__", options_.startup_report.empty() ? "false" : "true");
  // WebKit's allow-list patterns name a host without its port ("http://localhost:1420/*"
  // would match nothing); the top frame never shows another port, as navigation away from
  // our origin is refused.
  std::string allow = options_.origin;
  if (auto colon = allow.rfind(':'); colon != std::string::npos && colon > allow.find("://"))
    allow.erase(colon);
  allow += "/*";
  const char* allow_list[] = {allow.c_str(), nullptr};
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(content_, script);
  webkit_user_script_unref(script);

  // The page's own sounds (the needs-you tones) play without waiting for a user gesture.
  WebKitWebsitePolicies* policies =
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                       "user-content-manager", content_, "website-policies",
                                       policies, "is-controlled-by-automation",
                                       options_.automation ? TRUE : FALSE, nullptr));
  g_object_unref(policies);
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, FALSE);
  // Where GL is only Mesa's software rasteriser, every frame the compositor draws costs CPU
  // in proportion to the window's area, however little changed: a console printing fast had
  // it recomposite the whole board tens of times a second on every core. There the compositor
  // draws only what changed since the frame before.
  if (gl_is_software("/dev/dri", g_getenv("LIBGL_ALWAYS_SOFTWARE")))
    enable_feature(settings, kDamageOnlyCompositing);
#ifdef CORVESSA_DEV_SERVER
  webkit_settings_set_enable_developer_extras(settings, TRUE);
#endif

  g_signal_connect(view_, "decide-policy", G_CALLBACK(&Callbacks::policy), this);
  g_signal_connect(view_, "create", G_CALLBACK(&Callbacks::create), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(&Callbacks::load_changed), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&Callbacks::crashed), this);
  g_signal_connect(view_, "notify::is-web-process-responsive",
                   G_CALLBACK(&Callbacks::responsive_changed), this);
  g_signal_connect(view_, "close", G_CALLBACK(&Callbacks::close_view), this);
  g_signal_connect(view_, "permission-request", G_CALLBACK(&Callbacks::permission), this);
  // Runs before the web view's own handler: a touchpad pinch must not zoom the page.
  g_signal_connect(view_, "event", G_CALLBACK(&Callbacks::view_event), this);

  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, "Corvessa");
  gtk_window_set_role(window_, "main");
  gtk_window_set_default_size(window_, kWidth, kHeight);
  GdkGeometry hints{};
  hints.min_width = kMinWidth;
  hints.min_height = kMinHeight;
  gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "delete-event", G_CALLBACK(&Callbacks::delete_window), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(&Callbacks::destroyed), this);
  // The page is asked for before the window is shown: the web engine's processes start
  // while the window is realised and mapped.
  webkit_web_view_load_uri(view_, options_.url.c_str());
  note("page requested");
  gtk_widget_show_all(GTK_WIDGET(window_));
  gtk_widget_grab_focus(GTK_WIDGET(view_));
  note("window shown");
}

gboolean App::decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      std::string_view u = uri ? uri : "";
      // Mail and phone links cannot load in any frame: they go to the system's handler.
      if (u.starts_with("mailto:") || u.starts_with("tel:")) {
        (void)bridge::open_url(core().env(), u);
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      return FALSE;  // frames of other origins (the web preview) may navigate
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
      auto* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (uri && bridge::opener_in_scope(uri)) (void)bridge::open_url(core().env(), uri);
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
      const char* uri =
          webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
      if (uri && our_origin(uri)) return FALSE;
      // The window shows our own page only. A web link followed in place opens in the browser.
      if (uri && bridge::opener_in_scope(uri)) (void)bridge::open_url(core().env(), uri);
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    default:
      return FALSE;
  }
}

void App::send_batch(std::uint64_t batch, std::string json, std::vector<std::string> texts) {
  if (!view_ || window_gone_) {
    queue_.sent(batch, false);
    return;
  }
  GVariantDict args;
  g_variant_dict_init(&args, nullptr);
  g_variant_dict_insert_value(&args, "batch", g_variant_new_string(json.c_str()));
  // The long texts as an object {"0": text, ...}: the call's arguments take numbers, strings
  // and dictionaries only. The delivery queue puts only valid UTF-8 without a NUL beside the
  // batch, so each text is handed over as it is, neither copied nor checked again: console
  // output passes here half a megabyte a call, on this thread.
  GVariantDict side;
  g_variant_dict_init(&side, nullptr);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    auto* text = new std::string(std::move(texts[i]));
    g_variant_dict_insert_value(
        &side, std::to_string(i).c_str(),
        g_variant_new_from_data(G_VARIANT_TYPE_STRING, text->c_str(), text->size() + 1, TRUE,
                                [](gpointer p) { delete static_cast<std::string*>(p); }, text));
  }
  g_variant_dict_insert_value(&args, "texts", g_variant_dict_end(&side));
  static const char kBody[] = "return window.__CORVESSA_DELIVER__(batch, texts);";
  webkit_web_view_call_async_javascript_function(
      view_, kBody, -1, g_variant_dict_end(&args), nullptr, "corvessa://bridge/deliver", nullptr,
      &Callbacks::batch_done, new Callbacks::BatchCall{this, batch});
}

void App::forward_pinch(const GdkEventTouchpadPinch& ev) {
  // Browsers report a pinch as Ctrl+wheel with deltaY = -100 ln(step); the event's scale is
  // counted from the start of the gesture.
  if (ev.phase == GDK_TOUCHPAD_GESTURE_PHASE_BEGIN) pinch_scale_ = 1.0;
  if (ev.phase != GDK_TOUCHPAD_GESTURE_PHASE_UPDATE || ev.scale <= 0 || pinch_scale_ <= 0) return;
  double step = ev.scale / pinch_scale_;
  pinch_scale_ = ev.scale;
  if (!view_ || window_gone_ || step == 1.0) return;
  GVariantDict args;
  g_variant_dict_init(&args, nullptr);
  g_variant_dict_insert_value(&args, "d", g_variant_new_double(-100.0 * std::log(step)));
  g_variant_dict_insert_value(&args, "x", g_variant_new_double(ev.x));
  g_variant_dict_insert_value(&args, "y", g_variant_new_double(ev.y));
  static const char kBody[] = "window.__CORVESSA_PINCH__(d, x, y);";
  webkit_web_view_call_async_javascript_function(view_, kBody, -1, g_variant_dict_end(&args),
                                                 nullptr, "corvessa://bridge/pinch", nullptr,
                                                 nullptr, nullptr);
}

void App::answer_later(const ReplyPtr& reply, Reply value) {
  queue_.post([reply, value = std::move(value)] { reply->answer(value); });
}

void App::request_exit() {
  // Any thread: the window closes on the main thread (the page writing what it holds first),
  // then the loop ends and the exit path runs. Asked before the loop runs, it ends as soon as
  // it starts; asked after, nothing is left to do.
  post_to_main(
      [](gpointer data) -> gboolean {
        auto* app = static_cast<App*>(data);
        if (app->view_ && !app->window_gone_)
          app->begin_close();
        else
          gtk_main_quit();
        return G_SOURCE_REMOVE;
      },
      this);
}

void App::begin_close() {
  if (window_gone_ || closing_) return;
  closing_ = true;
  if (!view_) {
    finish_close();
    return;
  }
  static const char kBody[] =
      "return window.__CORVESSA_BEFORE_CLOSE__ ? window.__CORVESSA_BEFORE_CLOSE__() : null;";
  webkit_web_view_call_async_javascript_function(view_, kBody, -1, nullptr, nullptr,
                                                 "corvessa://bridge/close", nullptr,
                                                 &Callbacks::page_closed, this);
  close_timer_ = g_timeout_add(kCloseWaitMs, &Callbacks::close_timeout, this);
}

void App::finish_close() {
  if (close_timer_) {
    g_source_remove(close_timer_);
    close_timer_ = 0;
  }
  if (!window_gone_) gtk_widget_destroy(GTK_WIDGET(window_));
}

int App::run() {
  note("window layer ready");
  build_context();
  note("web context made");
  build_window();
  // The page is on its way: the core comes as soon as the login shell's PATH is known, and
  // the commands the page sent before that run then.
  core_.path().on_ready([this] {
    post_to_main(
        [](gpointer data) -> gboolean {
          static_cast<App*>(data)->release_held();
          return G_SOURCE_REMOVE;
        },
        this);
  });
  if (options_.automation || !options_.startup_report.empty())
    g_timeout_add_full(G_PRIORITY_HIGH, 5, &Callbacks::stall_probe, this, nullptr);
  g_unix_signal_add(SIGTERM, &Callbacks::quit_signal, this);
  g_unix_signal_add(SIGINT, &Callbacks::quit_signal, this);
  g_unix_signal_add(SIGHUP, &Callbacks::quit_signal, this);
  gtk_main();
  finish_pickers();
  // Also after the window's destruction: the exit path stops whatever is left.
  if (auto* core = core_.made()) core->on_exit();
  return 0;
}

}  // namespace corvessa::platform
