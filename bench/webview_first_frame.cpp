// Start-up baseline for the start-up benchmark (bench/startup.mjs): a bare web view of the
// engine the application uses, in a window of the application's size, showing a small page
// like the application's splash. Prints the time from the process's start (read from /proc,
// as the application reads it, so loading the libraries counts) to the page's first paint.
//
//   bench_webview_first_frame        (needs a display; prints "first frame <ms> ms")
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/clock.h"
#include "platform/painting.h"

#include <cstdio>
#include <string>

namespace {

using corvessa::platform::boot_clock_ms;
using corvessa::platform::boot_ms_of_wall;
using corvessa::platform::process_start_ms;

double g_start = 0;
// The moments the application's timeline has too, for the benchmark's comparison.
std::string g_moments;
void moment(const char* what) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "%s%s=%.1f", g_moments.empty() ? "" : ";", what,
                boot_clock_ms() - g_start);
  g_moments += buf;
}

// The page reports its first paint the way the application's bridge script does: the moment
// on the wall clock (ms since the epoch), placed on the process's timeline here.
constexpr const char* kScript = R"js(
new PerformanceObserver((list) => {
  const e = list.getEntries()[0];
  if (e) window.webkit.messageHandlers.bench.postMessage(String(performance.timeOrigin + e.startTime));
}).observe({ type: "paint", buffered: true });
)js";

constexpr const char* kPage = R"html(<!doctype html>
<html style="background: #0a0908"><head><meta charset="UTF-8"><title>bare</title></head>
<body style="margin: 0; background: #0a0908">
<div style="position: fixed; inset: 0; display: flex; align-items: center; justify-content: center">
<div style="display: flex; align-items: center; gap: 10px; font-family: monospace; color: #9b8f84">
<span style="width: 9px; height: 9px; border-radius: 50%; background: #f97316"></span><span>Corvessa</span>
</div></div></body></html>)html";

void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  char* text = jsc_value_to_string(value);
  double wall_ms = g_ascii_strtod(text, nullptr);
  g_free(text);
  std::printf("first frame %.1f ms\n", boot_ms_of_wall(wall_ms) - g_start);
  std::printf("moments %s\n", g_moments.c_str());
  std::fflush(stdout);
  gtk_main_quit();
}

gboolean give_up(gpointer) {
  std::fprintf(stderr, "no first paint within 60 s\n");
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  g_start = process_start_ms().value_or(boot_clock_ms());
  // The engine paints as it does in the application on this machine.
  corvessa::platform::choose_painting();
  moment("main");
  gtk_init(&argc, &argv);
  moment("toolkit ready");
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1440, 900);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-received::bench", G_CALLBACK(on_message), nullptr);
  webkit_user_content_manager_register_script_message_handler(content, "bench");
  WebKitUserScript* script =
      webkit_user_script_new(kScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, "about:blank");
  moment("page requested");
  gtk_widget_show_all(window);
  moment("window shown");
  g_timeout_add_seconds(60, give_up, nullptr);
  gtk_main();
  return 0;
}
