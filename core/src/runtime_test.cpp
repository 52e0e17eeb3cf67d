#include "runtime.h"

#include "error.h"
#include "thread_name.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace larkeno::runtime {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A one-shot gate that test work blocks on until the test opens it.
class Gate {
public:
    void open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        cv_.notify_all();
    }
    // True when opened within the timeout.
    bool wait(std::chrono::milliseconds timeout = 5s) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, timeout, [&] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = false;
};

TEST(Runtime, DroppingHandleStopsTaskAtItsNextWait) {
    std::promise<bool> slept_fully;
    auto result = slept_fully.get_future();
    auto start = Clock::now();
    {
        auto task = spawn([&](std::stop_token stop) { slept_fully.set_value(sleep_for(30s, stop)); });
    }
    ASSERT_EQ(result.wait_for(5s), std::future_status::ready);
    EXPECT_FALSE(result.get());
    EXPECT_LT(Clock::now() - start, 5s);
}

TEST(Runtime, CancelKeepsHandleAndYieldsWhatTheWorkReturned) {
    auto task = spawn([](std::stop_token stop) -> Result<int> {
        if (!sleep_for(30s, stop)) return CoreError::other("cancelled");
        return 1;
    });
    EXPECT_FALSE(task.is_finished());
    task.cancel();
    ASSERT_TRUE(task.join_for(5s));
    EXPECT_TRUE(task.is_finished());
    Result<int> r = task.get();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), "cancelled");
}

TEST(Runtime, ResultsOfBothKindsOfWork) {
    auto io = spawn([](std::stop_token) { return std::string("io"); });
    auto io_plain = spawn([] { return 7; });
    auto blocking = spawn_blocking([]() -> Result<std::unique_ptr<int>> { return std::make_unique<int>(3); });
    auto nothing = spawn_blocking([] {});
    EXPECT_EQ(io.get(), "io");
    EXPECT_EQ(io_plain.get(), 7);
    auto r = blocking.get();
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(**r, 3);
    nothing.get();
    EXPECT_TRUE(nothing.is_finished());
}

TEST(Runtime, DetachedTaskRunsToItsEnd) {
    std::promise<bool> slept_fully;
    auto result = slept_fully.get_future();
    spawn([&](std::stop_token stop) { slept_fully.set_value(sleep_for(30ms, stop)); }).detach();
    ASSERT_EQ(result.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(result.get());

    std::promise<void> ran;
    spawn_detached([&] { ran.set_value(); });
    EXPECT_EQ(ran.get_future().wait_for(5s), std::future_status::ready);
}

TEST(Runtime, DroppedBlockingWorkRunsToItsEndAndItsResultIsDiscarded) {
    Gate gate;
    std::promise<void> started;
    std::promise<std::weak_ptr<int>> produced;
    auto result = produced.get_future();
    {
        auto task = spawn_blocking([&] {
            started.set_value();
            gate.wait();
            auto value = std::make_shared<int>(42);
            produced.set_value(value);
            return value;
        });
        // Dropped once it runs: it goes on.
        ASSERT_EQ(started.get_future().wait_for(5s), std::future_status::ready);
    }
    gate.open();
    ASSERT_EQ(result.wait_for(5s), std::future_status::ready);
    // Nobody holds the result: it is released once the work has ended.
    auto weak = result.get();
    auto deadline = Clock::now() + 5s;
    while (!weak.expired() && Clock::now() < deadline) std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(weak.expired());
}

TEST(Runtime, BlockingWorkDroppedWhileQueuedNeverStarts) {
    Runtime rt(RuntimeOptions{.io_workers = 2, .blocking_max = 1, .idle_timeout = 100ms});
    Gate gate;
    std::promise<void> started;
    auto busy = rt.spawn_blocking([&] {
        started.set_value();
        gate.wait();
    });
    ASSERT_EQ(started.get_future().wait_for(5s), std::future_status::ready);

    // Queued behind it: one handle dropped, one cancelled but kept, one detached.
    std::atomic<bool> dropped_ran{false}, kept_ran{false}, detached_ran{false};
    { auto dropped = rt.spawn_blocking([&] { dropped_ran = true; }); }
    auto kept = rt.spawn_blocking([&] {
        kept_ran = true;
        return 7;
    });
    kept.cancel();
    rt.spawn_blocking([&] { detached_ran = true; }).detach();

    gate.open();
    EXPECT_EQ(kept.get(), 7);
    ASSERT_TRUE(rt.wait_idle(5000ms));
    EXPECT_FALSE(dropped_ran);
    EXPECT_TRUE(kept_ran);
    EXPECT_TRUE(detached_ran);
}

TEST(Runtime, CancelledWaitOnBlockingWorkReturnsAtOnce) {
    // Shared with the blocking work, which outlives the waiting task.
    auto gate = std::make_shared<Gate>();
    auto blocking_done = std::make_shared<std::atomic<bool>>(false);
    auto outer = spawn([gate, blocking_done](std::stop_token stop) -> Result<int> {
        auto inner = spawn_blocking([gate, blocking_done] {
            gate->wait();
            *blocking_done = true;
            return 5;
        });
        auto value = inner.get(stop);
        if (!value) return CoreError::other("cancelled");
        return *value;
    });
    std::this_thread::sleep_for(20ms);  // let the outer task reach its wait
    auto start = Clock::now();
    outer.cancel();
    ASSERT_TRUE(outer.join_for(5s));
    EXPECT_LT(Clock::now() - start, 2s);
    EXPECT_FALSE(outer.get().ok());
    EXPECT_FALSE(*blocking_done);
    gate->open();

    // An uncancelled wait sees the result.
    auto task = spawn_blocking([] { return 9; });
    std::stop_source never;
    EXPECT_EQ(task.get(never.get_token()), std::optional<int>(9));
}

TEST(Runtime, WorkersAreNamedAndTheRuntimeIsShared) {
    EXPECT_EQ(&io_runtime(), &io_runtime());
    auto io = spawn([] { return platform::current_thread_name(); });
    auto blocking = spawn_blocking([] { return platform::current_thread_name(); });
    EXPECT_EQ(io.get(), "larkeno-io");
    EXPECT_EQ(blocking.get(), "larkeno-io");
}

// Every sub-task blocks until all of them run at once, so the pool must
// outgrow its two workers while the outer tasks sit waiting on handles.
TEST(Runtime, NestedWaitsDoNotExhaustTheWorkers) {
    constexpr int outer_count = 8;
    constexpr int inner_count = 3;
    std::mutex mutex;
    std::condition_variable cv;
    int arrived = 0;
    auto rendezvous = [&] {
        std::unique_lock lock(mutex);
        ++arrived;
        cv.notify_all();
        return cv.wait_for(lock, 5s, [&] { return arrived == outer_count * inner_count; });
    };
    Runtime rt(RuntimeOptions{.io_workers = 2, .blocking_max = 4, .idle_timeout = 100ms});

    std::vector<Task<int>> outers;
    for (int i = 0; i < outer_count; ++i) {
        outers.push_back(rt.spawn([&](std::stop_token stop) {
            std::vector<Task<bool>> inners;
            for (int j = 0; j < inner_count; ++j) inners.push_back(rt.spawn(rendezvous));
            // Blocking work awaited from the same task goes through as well.
            auto blocking = rt.spawn_blocking([] { return 1; });
            int met = blocking.get();
            for (auto& t : inners) met += t.get(stop).value_or(false) ? 1 : 0;
            return met;
        }));
    }
    for (auto& t : outers) {
        ASSERT_TRUE(t.join_for(10s));
        EXPECT_EQ(t.get(), inner_count + 1);
    }
}

TEST(Runtime, PoolsGrowOnDemandAndShrinkBackWhenIdle) {
    Runtime rt(RuntimeOptions{.io_workers = 2, .blocking_max = 3, .idle_timeout = 30ms});
    // No thread before the first work: starting them is most of a short
    // process's time.
    EXPECT_EQ(rt.io_threads(), 0u);
    EXPECT_EQ(rt.blocking_threads(), 0u);

    Gate gate;
    std::atomic<int> running{0}, peak{0};
    auto hold = [&] {
        int now = ++running;
        int seen = peak.load();
        while (now > seen && !peak.compare_exchange_weak(seen, now)) {}
        gate.wait();
        --running;
    };
    std::vector<Task<void>> io, blocking;
    for (int i = 0; i < 6; ++i) io.push_back(rt.spawn(hold));
    auto deadline = Clock::now() + 5s;
    while (running < 6 && Clock::now() < deadline) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(running.load(), 6);
    EXPECT_GE(rt.io_threads(), 6u);

    // The blocking pool stops at its bound and queues the rest.
    for (int i = 0; i < 5; ++i) blocking.push_back(rt.spawn_blocking(hold));
    while (running < 9 && Clock::now() < deadline) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(running.load(), 9);
    EXPECT_EQ(rt.blocking_threads(), 3u);

    gate.open();
    for (auto& t : io) t.get();
    for (auto& t : blocking) t.get();
    EXPECT_EQ(peak.load(), 9);

    deadline = Clock::now() + 5s;
    while ((rt.io_threads() > 2 || rt.blocking_threads() > 0) && Clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(rt.io_threads(), 2u);
    EXPECT_EQ(rt.blocking_threads(), 0u);
}

TEST(Runtime, DestroyingARuntimeWaitsForItsWorkEvenWorkStartedLate) {
    std::atomic<int> finished{0};
    {
        Runtime rt(RuntimeOptions{.io_workers = 2, .blocking_max = 2, .idle_timeout = 100ms});
        rt.spawn([&](std::stop_token) {
              std::this_thread::sleep_for(20ms);
              rt.spawn_blocking([&] { ++finished; }).detach();
              ++finished;
          }).detach();
        // Blocking work that starts I/O work once the I/O pool may be closed.
        rt.spawn_blocking([&] {
              std::this_thread::sleep_for(40ms);
              rt.spawn([&] { ++finished; }).detach();
              ++finished;
          }).detach();
    }
    EXPECT_EQ(finished.load(), 4);
}

TEST(Runtime, WaitIdleCoversWorkThatStartsOtherWork) {
    Runtime rt(RuntimeOptions{.io_workers = 2, .blocking_max = 2, .idle_timeout = 100ms});
    std::atomic<int> finished{0};
    std::atomic<bool> release{false};
    // I/O work that hands on to blocking work, which waits to be released.
    rt.spawn([&](std::stop_token) {
          std::this_thread::sleep_for(20ms);
          rt.spawn_blocking([&] {
                while (!release) std::this_thread::sleep_for(1ms);
                ++finished;
            }).detach();
          ++finished;
      }).detach();
    EXPECT_FALSE(rt.wait_idle(80ms));
    EXPECT_EQ(finished.load(), 1);
    release = true;
    EXPECT_TRUE(rt.wait_idle(5000ms));
    EXPECT_EQ(finished.load(), 2);
    EXPECT_TRUE(rt.wait_idle(0ms));
}

TEST(Runtime, OnFinishedRunsOnceTheWorkEnds) {
    Gate gate;
    auto task = spawn_blocking([&] {
        gate.wait();
        return 1;
    });
    std::promise<void> woken;
    task.on_finished([&] { woken.set_value(); });
    auto fired = woken.get_future();
    EXPECT_EQ(fired.wait_for(10ms), std::future_status::timeout);
    gate.open();
    EXPECT_EQ(fired.wait_for(5s), std::future_status::ready);

    // Already finished: the callback runs at once.
    bool now = false;
    task.on_finished([&] { now = true; });
    EXPECT_TRUE(now);
}

TEST(Runtime, SleepForReportsWhetherItWasCancelled) {
    std::stop_source stopped;
    stopped.request_stop();
    auto start = Clock::now();
    EXPECT_FALSE(sleep_for(30s, stopped.get_token()));
    EXPECT_LT(Clock::now() - start, 1s);

    std::stop_source live;
    start = Clock::now();
    EXPECT_TRUE(sleep_for(20ms, live.get_token()));
    EXPECT_GE(Clock::now() - start, 20ms);
}

TEST(Runtime, StopRequestedAsAWaitEndsNeverHangsTheWaiter) {
    // The stop's callback may still be running in the stopping thread when
    // the wait ends: the waiter must then wait for it, and be woken when it
    // is done. Many tries, each racing a stop against a short wait; the two
    // threads hand over by spinning so that no other wait blurs the race.
    constexpr int tries = 20000;
    auto racing = spawn_blocking([] {
        std::vector<std::stop_source> stops(tries);
        std::atomic<int> started{0};
        std::atomic<int> ended{0};
        std::thread waiter([&] {
            for (int i = 1; i <= tries; ++i) {
                while (started.load() < i) std::this_thread::yield();
                (void)sleep_for(std::chrono::microseconds(i % 40), stops[i - 1].get_token());
                ended.store(i);
            }
        });
        for (int i = 1; i <= tries; ++i) {
            started.store(i);
            if (i % 2) std::this_thread::yield();
            stops[i - 1].request_stop();
            while (ended.load() < i) std::this_thread::yield();
        }
        waiter.join();
    });
    ASSERT_TRUE(racing.join_for(120s)) << "a waiter was never woken";
}

}  // namespace
}  // namespace larkeno::runtime
