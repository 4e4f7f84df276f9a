// Flow control: output is read no faster than the page takes it.
#include <gtest/gtest.h>

#include <atomic>
#include <deque>

#include "pty/session_util.h"

namespace corvessa::pty::test {
namespace {

// A page that takes its time: output deliveries complete only when the test says so, or at
// a fixed byte rate. It keeps counts, not the text.
class SlowPage final : public EventSink {
 public:
  void emit(const std::string& name, OJson payload, EmitOptions opts) override {
    if (opts.still_current && !opts.still_current()) {
      if (opts.on_delivered) opts.on_delivered();
      return;
    }
    std::lock_guard lock(mu_);
    if (name == "pty-output") {
      const auto& data = payload["data"].get_ref<const std::string&>();
      bytes_ += data.size();
      foreign_ += static_cast<std::size_t>(
          std::count_if(data.begin(), data.end(), [](char c) { return c != 'x'; }));
      outstanding_ += data.size();
      max_outstanding_ = std::max(max_outstanding_, outstanding_);
      max_event_ = std::max(max_event_, data.size());
      ++events_;
      queue_.push_back({data.size(), std::move(opts.on_delivered)});
    } else if (name == "pty-exit") {
      bytes_at_exit_ = bytes_;
      exited_ = true;
      if (opts.on_delivered) opts.on_delivered();
    } else if (opts.on_delivered) {
      opts.on_delivered();
    }
    cv_.notify_all();
  }

  // Completes the oldest delivery; false when none is waiting.
  bool complete_one() {
    Delivery d;
    {
      std::lock_guard lock(mu_);
      if (queue_.empty()) return false;
      d = std::move(queue_.front());
      queue_.pop_front();
      outstanding_ -= d.size;
    }
    if (d.done) d.done();
    return true;
  }
  std::size_t front_size() const {
    std::lock_guard lock(mu_);
    return queue_.empty() ? 0 : queue_.front().size;
  }

  std::size_t bytes() const {
    std::lock_guard lock(mu_);
    return bytes_;
  }
  std::size_t foreign() const {
    std::lock_guard lock(mu_);
    return foreign_;
  }
  std::size_t max_outstanding() const {
    std::lock_guard lock(mu_);
    return max_outstanding_;
  }
  std::size_t max_event() const {
    std::lock_guard lock(mu_);
    return max_event_;
  }
  std::size_t events() const {
    std::lock_guard lock(mu_);
    return events_;
  }
  bool exited() const {
    std::lock_guard lock(mu_);
    return exited_;
  }
  std::size_t bytes_at_exit() const {
    std::lock_guard lock(mu_);
    return bytes_at_exit_;
  }

 private:
  struct Delivery {
    std::size_t size = 0;
    std::function<void()> done;
  };
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Delivery> queue_;
  std::size_t bytes_ = 0, foreign_ = 0, outstanding_ = 0, max_outstanding_ = 0;
  std::size_t max_event_ = 0, events_ = 0;
  std::size_t bytes_at_exit_ = 0;
  bool exited_ = false;
};

TEST(FlowControl, SlowPageLosesNothingAndHoldsTheChildBack) {
  constexpr std::size_t kTotal = 64u << 20;
  const std::size_t window = Options{}.flow_window;
  SlowPage page;
  PtyState st(page, test_options());
  auto pid = st.spawn(sh("flood", "head -c " + std::to_string(kTotal) + " /dev/zero | tr '\\0' x"));
  ASSERT_TRUE(pid.ok()) << pid.error();

  // Nothing delivered: the reader stops at the window and the child is held back.
  std::size_t held = 0;
  ASSERT_TRUE(eventually(
      [&] {
        auto b = page.bytes();
        std::this_thread::sleep_for(300ms);
        held = page.bytes();
        return b > 0 && held == b;
      },
      60s));
  EXPECT_LE(held, window);
  EXPECT_GE(held, window - kReadSize);
  // The window is spread over several events, so the page can take one while the next ones
  // are on their way.
  EXPECT_GE(page.events(), 4u);
  EXPECT_LE(page.max_event(), window / 4 + kReadSize);
  const auto last_read = st.list()[0]["lastOutputMs"].get<std::uint64_t>();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(page.bytes(), held);
  EXPECT_EQ(st.list()[0]["lastOutputMs"], last_read) << "the terminal is not read meanwhile";
  EXPECT_EQ(st.list()[0]["alive"], true);

  // The page now takes about 32 MB/s: everything arrives, in order, before the exit.
  std::atomic<bool> stop{false};
  std::thread taker([&] {
    while (!stop) {
      auto size = page.front_size();
      if (size == 0 || !page.complete_one()) {
        std::this_thread::sleep_for(1ms);
        continue;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(size / 32));
    }
  });
  EXPECT_TRUE(eventually([&] { return page.exited(); }, 120s));
  stop = true;
  taker.join();
  EXPECT_EQ(page.bytes(), kTotal);
  EXPECT_EQ(page.bytes_at_exit(), kTotal) << "all output arrives before the exit";
  EXPECT_EQ(page.foreign(), 0u);
  EXPECT_LE(page.max_outstanding(), window);
  auto sb = st.scrollback("flood");
  EXPECT_GE(sb.size(), kScrollbackKeep);
  EXPECT_LE(sb.size(), kScrollbackLimit);
  EXPECT_EQ(sb.find_first_not_of('x'), std::string::npos);
}

TEST(FlowControl, FullEventsDoNotWaitForTheInterval) {
  // The page takes each event as it comes, from a thread of its own. The interval only
  // gathers small pieces: with one far longer than the test, only events that go out as soon
  // as they are full get the flood through.
  constexpr std::size_t kTotal = 8u << 20;
  SlowPage page;
  Options opts = test_options();
  opts.coalesce = std::chrono::minutes(10);
  PtyState st(page, opts);
  std::atomic<bool> stop{false};
  std::thread taker([&] {
    while (!stop)
      if (!page.complete_one()) std::this_thread::sleep_for(1ms);
  });
  ASSERT_TRUE(st.spawn(sh("full", "head -c " + std::to_string(kTotal) + " /dev/zero | tr '\\0' x")).ok());
  EXPECT_TRUE(eventually([&] { return page.exited(); }, 60s));
  stop = true;
  taker.join();
  EXPECT_EQ(page.bytes_at_exit(), kTotal);
}

TEST(FlowControl, PageThatCompletesAtOnceNeverHoldsBack) {
  // As the window layer does when no page or listener is there: every delivery completes
  // at once, so the session runs at the terminal's speed and never waits.
  RecordingSink sink;
  PtyState st(sink, test_options());
  ASSERT_TRUE(st.spawn(sh("free", "head -c 8388608 /dev/zero | tr '\\0' x")).ok());
  ASSERT_TRUE(wait_exit(sink, "free", 60s));
  EXPECT_EQ(output_of(sink.events(), "free").size(), 8388608u);
}

TEST(FlowControl, OutputTakenAtOnceIsNotCutIntoQuarters) {
  // Every delivery completes within its emission, so there is no page to keep busy: an
  // event may carry the whole window, and one event per interval does not cap the speed.
  RecordingSink sink;
  Options opts = test_options();
  opts.flow_window = 64 * 1024;
  PtyState st(sink, opts);
  ASSERT_TRUE(st.spawn(sh("free", "head -c 4194304 /dev/zero | tr '\\0' x")).ok());
  ASSERT_TRUE(wait_exit(sink, "free", 60s));
  std::size_t total = 0, largest = 0;
  for (const auto& e : sink.named("pty-output")) {
    const auto size = e.payload["data"].get_ref<const std::string&>().size();
    total += size;
    largest = std::max(largest, size);
  }
  EXPECT_EQ(total, 4194304u);
  EXPECT_GT(largest, opts.flow_window / 4 + kReadSize);
  EXPECT_LE(largest, opts.flow_window);
}

}  // namespace
}  // namespace corvessa::pty::test
