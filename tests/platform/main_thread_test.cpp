#include "platform/main_thread.h"

#include <gtest/gtest.h>

#include <thread>

namespace corvessa::platform {
namespace {

struct Seen {
  int runs = 0;
  std::thread::id on;
};

gboolean record(gpointer data) {
  auto* seen = static_cast<Seen*>(data);
  ++seen->runs;
  seen->on = std::this_thread::get_id();
  return G_SOURCE_REMOVE;
}

void run_pending() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

// Before the event loop starts and after it has ended nobody owns the main context; work
// handed over from another thread (an event, a command's reply, a request to exit) must still
// wait for the main thread instead of running on the thread that handed it over.
TEST(MainThread, WorkFromAnotherThreadNeverRunsThere) {
  mark_main_thread();
  Seen seen;
  std::thread([&] {
    EXPECT_FALSE(on_main_thread());
    run_on_main(&record, &seen);
    post_to_main(&record, &seen);
  }).join();
  EXPECT_EQ(seen.runs, 0);
  run_pending();
  EXPECT_EQ(seen.runs, 2);
  EXPECT_EQ(seen.on, std::this_thread::get_id());
}

TEST(MainThread, OnTheMainThreadItRunsAtOnceUnlessPosted) {
  mark_main_thread();
  EXPECT_TRUE(on_main_thread());
  Seen seen;
  run_on_main(&record, &seen);
  EXPECT_EQ(seen.runs, 1);
  post_to_main(&record, &seen);
  EXPECT_EQ(seen.runs, 1);
  run_pending();
  EXPECT_EQ(seen.runs, 2);
}

}  // namespace
}  // namespace corvessa::platform
