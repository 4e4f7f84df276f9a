/*
 * Exercises DeliveryQueue, which gathers events emitted for a page and hands them to a send hook
 * as one JSON array per call, each event carrying its listener pairs. FakePage records those calls
 * so each test can finish them by hand. The order of calls is fixed: emit and post queue work and
 * call the wake hook; drain turns queued work into send calls; sent(batch, ok) reports whether a
 * call ran; delivered(seqs) reports which events the page's listeners finished, and only then does
 * on_delivered fire. Limits caps calls in flight and batch size and sets the length from which
 * texts travel beside the JSON.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "bridge/bridge.h"

namespace corvessa::bridge {
namespace {

// A page stand-in: records the calls the queue starts; the test finishes them.
struct FakePage {
  // One recorded send call: the batch id to pass back to sent, the parsed event array, and the
  // texts sent beside it.
  struct Call {
    std::uint64_t batch;
    OJson events;  // as sent: long texts are named in "x"
    std::vector<std::string> texts;
    // The events as the page's listeners see them, with the texts back in place.
    OJson payloads() const {
      OJson out = events;
      for (auto& e : out)
        if (e.contains("x"))
          for (auto& [key, index] : e["x"].items()) e["p"][key] = texts.at(index.get<std::size_t>());
      return out;
    }
  };
  std::vector<Call> calls;
  // Counts wake-hook calls, so tests can check that a burst of emits wakes only once.
  int wakes = 0;
  DeliveryQueue queue;

  // The wake hook counts; the send hook parses and records each call. Both capture this, so the
  // FakePage must stay where it was constructed.
  explicit FakePage(DeliveryQueue::Limits limits = {})
      : queue(DeliveryQueue::Hooks{[this] { ++wakes; },
                                   [this](std::uint64_t b, std::string json,
                                          std::vector<std::string> texts) {
                                     calls.push_back({b, OJson::parse(json), texts});
                                   }},
              limits) {}

  // Reads each event's "s" sequence number, which are the values delivered() expects.
  std::vector<std::uint64_t> seqs(const Call& c) const {
    std::vector<std::uint64_t> out;
    for (const auto& e : c.events) out.push_back(e["s"].get<std::uint64_t>());
    return out;
  }
};

// The counter n is captured by reference, so it has to outlive every callback the queue may still
// run.
EmitOptions counting(std::atomic<int>& n) {
  EmitOptions o;
  o.on_delivered = [&n] { ++n; };
  return o;
}

TEST(DeliveryQueue, BurstGoesOutAsOneCallWithListenersAndPayloadAsData) {
  FakePage page;
  // The 7 is the page-side listener number, echoed back in each event's "l" pairs as [id, 7].
  auto id = page.queue.listen("pty-output", 7);
  ASSERT_TRUE(id.ok());
  for (int i = 0; i < 3; ++i)
    page.queue.emit("pty-output", OJson{{"id", "a"}, {"data", "x\"</script>" + std::to_string(i)}});
  EXPECT_EQ(page.wakes, 1);  // one wake for the whole burst
  page.queue.drain();
  ASSERT_EQ(page.calls.size(), 1u);
  const auto evs = page.calls[0].payloads();
  ASSERT_EQ(evs.size(), 3u);
  EXPECT_EQ(evs[2]["e"], "pty-output");
  EXPECT_EQ(evs[2]["p"]["data"], "x\"</script>2");
  EXPECT_EQ(evs[0]["l"], OJson::parse("[[" + std::to_string(*id) + ",7]]"));
}

TEST(DeliveryQueue, LongTextsTravelBesideTheJsonUnlessItCannotCarryThemAsThey) {
  // Any text longer than 8 bytes is a candidate to go beside the JSON; the batch limit is large
  // enough to keep all four events in one call.
  FakePage page(DeliveryQueue::Limits{.max_in_flight = 4, .max_batch_bytes = 1u << 20, .text_beside_bytes = 8});
  ASSERT_TRUE(page.queue.listen("pty-output", 1).ok());
  const std::string line = "line \"one\"\r\n\x1b[0m é ✓";
  const std::string nul = std::string("has a NUL\0 inside", 18);
  const std::string broken = "broken \xff\xfe UTF-8";
  page.queue.emit("pty-output", OJson{{"id", "a-long-console-id"}, {"data", line}, {"n", 3}});
  page.queue.emit("pty-output", OJson{{"id", "b"}, {"data", "short"}});
  page.queue.emit("pty-output", OJson{{"id", "c"}, {"data", nul}});
  page.queue.emit("pty-output", OJson{{"id", "d"}, {"data", broken}});
  page.queue.drain();
  ASSERT_EQ(page.calls.size(), 1u);
  const auto& call = page.calls[0];
  // Only well-formed long texts without a NUL go beside; the rest stay escaped in the JSON.
  EXPECT_EQ(call.texts, (std::vector<std::string>{"a-long-console-id", line}));
  EXPECT_EQ(call.events[0]["x"], OJson::parse(R"({"id":0,"data":1})"));
  EXPECT_FALSE(call.events[1].contains("x"));
  EXPECT_FALSE(call.events[2].contains("x"));
  EXPECT_FALSE(call.events[3].contains("x"));
  const auto evs = call.payloads();
  EXPECT_EQ(evs[0]["p"], (OJson{{"id", "a-long-console-id"}, {"data", line}, {"n", 3}}));
  EXPECT_EQ(evs[1]["p"]["data"], "short");
  EXPECT_EQ(evs[2]["p"]["data"], nul);
  // Each invalid byte, \xff and \xfe, arrives as one U+FFFD replacement character.
  EXPECT_EQ(evs[3]["p"]["data"], "broken \xef\xbf\xbd\xef\xbf\xbd UTF-8");
}

TEST(DeliveryQueue, ABatchEndsAtItsSizeCountingTheTextsBeside) {
  // Four 1000-byte texts against a 3000-byte batch cap. Because the texts beside count toward the
  // size, the first call holds three events and the fourth starts a second call.
  FakePage page(DeliveryQueue::Limits{.max_in_flight = 8, .max_batch_bytes = 3000, .text_beside_bytes = 100});
  ASSERT_TRUE(page.queue.listen("e", 1).ok());
  for (int i = 0; i < 4; ++i) page.queue.emit("e", OJson{{"data", std::string(1000, 'x')}});
  page.queue.drain();
  ASSERT_EQ(page.calls.size(), 2u);
  EXPECT_EQ(page.calls[0].texts.size(), 3u);
  EXPECT_EQ(page.calls[1].texts.size(), 1u);
}

TEST(DeliveryQueue, CompletesOnlyWhenThePageReportsTheListenersDone) {
  FakePage page;
  ASSERT_TRUE(page.queue.listen("e", 1).ok());
  std::atomic<int> done{0};
  page.queue.emit("e", 1, counting(done));
  page.queue.emit("e", 2, counting(done));
  page.queue.drain();
  // sent(true) only says the call ran; nothing completes until delivered reports the listeners
  // done.
  page.queue.sent(page.calls[0].batch, true);
  EXPECT_EQ(done, 0);
  EXPECT_EQ(page.queue.outstanding(), 2u);
  auto seqs = page.seqs(page.calls[0]);
  page.queue.delivered({seqs[0]});
  EXPECT_EQ(done, 1);
  // seqs[0] is reported a second time and changes nothing; only seqs[1] adds a completion.
  page.queue.delivered({seqs[0], seqs[1]});  // a repeated report completes nothing twice
  EXPECT_EQ(done, 2);
  EXPECT_EQ(page.queue.outstanding(), 0u);
}

TEST(DeliveryQueue, WithoutListenersOrWhenWithdrawnCompletesAtOnce) {
  FakePage page;
  std::atomic<int> done{0};
  // No listener for "nobody", a still_current that returns false, and an invalid event name: all
  // three complete without any send call.
  page.queue.emit("nobody", 1, counting(done));
  ASSERT_TRUE(page.queue.listen("e", 1).ok());
  EmitOptions stale = counting(done);
  stale.still_current = [] { return false; };
  page.queue.emit("e", 2, std::move(stale));
  page.queue.emit("bad name!", 3, counting(done));  // refused at once
  page.queue.drain();
  EXPECT_EQ(done, 3);
  EXPECT_TRUE(page.calls.empty());
}

TEST(DeliveryQueue, KeepsAtMostTheLimitInFlightAndRepliesKeepTheirPlace) {
  // Two calls in flight and a 1-byte batch cap, so each event travels in a call of its own.
  FakePage page(DeliveryQueue::Limits{2, 1});  // every event its own call
  ASSERT_TRUE(page.queue.listen("e", 1).ok());
  std::vector<std::string> order;
  for (int i = 0; i < 4; ++i) page.queue.emit("e", i);
  // The posted task takes its place after the four events, so it cannot run until the fourth
  // event's call has been made.
  page.queue.post([&] { order.push_back("reply"); });
  page.queue.drain();
  EXPECT_EQ(page.calls.size(), 2u);
  EXPECT_TRUE(order.empty());  // the reply waits behind the events queued before it
  page.queue.sent(page.calls[0].batch, true);
  // Reporting one call as sent frees a slot, and the next event goes out at once without another
  // drain.
  EXPECT_EQ(page.calls.size(), 3u);
  EXPECT_TRUE(order.empty());
  page.queue.sent(page.calls[1].batch, true);
  EXPECT_EQ(page.calls.size(), 4u);
  // The reply runs only after the last event's call is made. That event's payload 3 stays inline
  // under "p" because it is not a long text.
  EXPECT_EQ(order, std::vector<std::string>{"reply"});
  EXPECT_EQ(page.calls[3].events[0]["p"], 3);
}

TEST(DeliveryQueue, ACallThatCannotRunCompletesItsEvents) {
  FakePage page;
  ASSERT_TRUE(page.queue.listen("e", 1).ok());
  std::atomic<int> done{0};
  page.queue.emit("e", 1, counting(done));
  page.queue.drain();
  // sent(false) means the call could not run, so its events complete without any delivered report.
  page.queue.sent(page.calls[0].batch, false);
  EXPECT_EQ(done, 1);
}

TEST(DeliveryQueue, PageResetCompletesEverythingOutstandingAndForgetsListeners) {
  FakePage page(DeliveryQueue::Limits{1, 1});
  ASSERT_TRUE(page.queue.listen("e", 1).ok());
  std::atomic<int> done{0};
  for (int i = 0; i < 3; ++i) page.queue.emit("e", i, counting(done));
  page.queue.drain();
  EXPECT_EQ(page.calls.size(), 1u);
  // Limits{1,1} keeps one call in flight and two events queued when the reset comes.
  page.queue.page_reset();
  // The one sent and the two still queued (nobody listens on the new page) are all complete.
  EXPECT_EQ(done, 3);
  EXPECT_EQ(page.queue.outstanding(), 0u);
  EXPECT_EQ(page.queue.queued(), 0u);
  // A late answer of the old page changes nothing.
  page.queue.sent(page.calls[0].batch, false);
  page.queue.delivered({1, 2, 3});
  EXPECT_EQ(done, 3);
}

TEST(DeliveryQueue, UnlistenStopsLaterDeliveries) {
  FakePage page;
  auto a = page.queue.listen("e", 1);
  auto b = page.queue.listen("e", 2);
  ASSERT_TRUE(a.ok() && b.ok());
  // Two listens on the same event get distinct ids.
  EXPECT_NE(*a, *b);
  page.queue.unlisten("e", *a);
  page.queue.emit("e", 1);
  page.queue.drain();
  ASSERT_EQ(page.calls.size(), 1u);
  EXPECT_EQ(page.calls[0].events[0]["l"].size(), 1u);
  EXPECT_EQ(page.calls[0].events[0]["l"][0][1], 2);
  // An event name containing a space is refused at listen, just as emit refuses "bad name!".
  EXPECT_FALSE(page.queue.listen("bad name", 3).ok());
}

TEST(DeliveryQueue, EmitsFromManyThreadsAllArriveInEachThreadsOrder) {
  // 1000 calls in flight and 1 MiB batches let all 2000 events go out in a single drain without
  // waiting for sent.
  FakePage page(DeliveryQueue::Limits{1000, 1u << 20});
  ASSERT_TRUE(page.queue.listen("e", 1).ok());
  std::atomic<int> done{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i) page.queue.emit("e", OJson{{"t", t}, {"i", i}}, counting(done));
    });
  for (auto& th : threads) th.join();
  page.queue.drain();
  std::vector<int> next(4, 0);
  std::size_t total = 0;
  for (const auto& c : page.calls) {
    for (const auto& e : c.events) {
      int t = e["p"]["t"], i = e["p"]["i"];
      // Each thread's events must stay in order across all calls; events of different threads may
      // interleave.
      EXPECT_EQ(i, next[t]++);
      ++total;
    }
    // Each call is finished as it is read, so by the end every on_delivered has fired.
    page.queue.sent(c.batch, true);
    page.queue.delivered(page.seqs(c));
  }
  EXPECT_EQ(total, 2000u);
  EXPECT_EQ(done, 2000);
}

TEST(DeliveryQueue, ATaskPostedWhileDrainingRunsInTheSameOrder) {
  FakePage page;
  std::vector<int> order;
  page.queue.post([&] {
    order.push_back(1);
    page.queue.post([&] { order.push_back(3); });
    // The nested drain does not run task 3 inside task 1, so 2 is pushed first. The second outer
    // drain makes sure 3 has run, whichever drain picked it up.
    page.queue.drain();  // nested: deferred, not run inside
    order.push_back(2);
  });
  page.queue.drain();
  page.queue.drain();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

// On the main thread g_main_context_invoke runs the drain at once, inside whatever is running,
// also inside a drain; later wakes must still arrive.
TEST(DeliveryQueue, AWakeInsideADrainDoesNotSwallowLaterWakes) {
  std::vector<std::string> order;
  DeliveryQueue* q = nullptr;
  // q is set right after construction and before the first emit, so the wake hook, which drains at
  // once on this thread, always has a queue to call.
  DeliveryQueue queue(DeliveryQueue::Hooks{[&] { q->drain(); }, [](std::uint64_t, std::string, std::vector<std::string>) {}});
  q = &queue;
  EmitOptions opts;
  opts.on_delivered = [&] { queue.post([&] { order.push_back("reply"); }); };
  // The event has no listener and completes inside the drain the emit woke. Its on_delivered posts
  // a task, whose wake arrives while that drain is still running, yet the reply still runs before
  // emit returns.
  queue.emit("nobody-listens", 1, std::move(opts));  // completes inside the drain, posts a task
  EXPECT_EQ(order, std::vector<std::string>{"reply"});
  queue.post([&] { order.push_back("later"); });
  // A post made after the nested wake still triggers a drain and runs at once.
  EXPECT_EQ(order, (std::vector<std::string>{"reply", "later"}));
}

TEST(DeliveryQueue, DestroyedQueueLetsWaitingProducersGo) {
  std::atomic<int> done{0};
  {
    FakePage page;
    ASSERT_TRUE(page.queue.listen("e", 1).ok());
    page.queue.emit("e", 1, counting(done));
    page.queue.drain();
    page.queue.emit("e", 2, counting(done));
  }
  EXPECT_EQ(done, 2);
}

}  // namespace
}  // namespace corvessa::bridge
