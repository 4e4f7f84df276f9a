// Handing work to the thread that runs the window's event loop. Only GLib is used here, so the
// rules are tested without a window.
#pragma once

#include <glib.h>

#include <atomic>
#include <thread>

namespace corvessa::platform {

namespace detail {
inline std::atomic<std::thread::id> main_thread_id{};
}

// Marks the calling thread as the main thread (first thing in main).
inline void mark_main_thread() {
  detail::main_thread_id.store(std::this_thread::get_id());
}

inline bool on_main_thread() {
  return detail::main_thread_id.load() == std::this_thread::get_id();
}

// Has fn(data) run once on the main thread, from an idle source of the default main context at
// default priority: when the event loop runs, or never once it has ended.
inline void post_to_main(GSourceFunc fn, gpointer data) {
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, fn, data, nullptr);
  g_source_attach(source, nullptr);
  g_source_unref(source);
}

// Runs fn(data) at once when called on the main thread, else posts it there. Never on another
// thread: g_main_context_invoke_full alone would run it right on the caller's thread whenever
// no loop owns the context, that is before the loop starts and after it has ended.
inline void run_on_main(GSourceFunc fn, gpointer data) {
  if (on_main_thread())
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, fn, data, nullptr);
  else
    post_to_main(fn, data);
}

}  // namespace corvessa::platform
