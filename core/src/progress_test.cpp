/*
 * Tests the progress channel from both ends: the arithmetic of each operation, the stage observer,
 * and the outcomes of waiting. The waiting tests run the receiver on a second thread while the
 * test thread writes, stops or drops senders. Waits that should find something get generous
 * limits, while those expected to time out use 1 ms. A final test has several threads write at
 * once and checks the exact sums.
 */
#include "progress.h"

#include <gtest/gtest.h>

#include <future>
#include <limits>
#include <thread>
#include <vector>

namespace larkeno {
namespace {

using namespace std::chrono_literals;
using Wait = ProgressReceiver::Wait;
constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();

TEST(Progress, OperationsSaturateAndStageResetsCounters) {
    struct Case {
        const char* name;
        ProgressValue start;
        void (*apply)(Progress&);
        ProgressValue expected;
    };
    // The values are in the order done, total, stage.
    const Case cases[] = {
        {"add_done", {10, 20, 2}, [](Progress& p) { p.add_done(5); }, {15, 20, 2}},
        {"add_done saturates", {kMax - 1, 0, 0}, [](Progress& p) { p.add_done(5); }, {kMax, 0, 0}},
        {"add_total saturates", {0, kMax - 3, 0}, [](Progress& p) { p.add_total(kMax); }, {0, kMax, 0}},
        {"sub_done", {300, 400, 3}, [](Progress& p) { p.sub_done(120); }, {180, 400, 3}},
        {"sub_done stops at 0", {100, 400, 3}, [](Progress& p) { p.sub_done(300); }, {0, 400, 3}},
        {"done may pass total", {10, 5, 0}, [](Progress& p) { p.add_done(10); }, {20, 5, 0}},
        {"set_stage resets", {70, 90, 2}, [](Progress& p) { p.set_stage(3); }, {0, 0, 3}},
        {"set_stage same stage resets", {70, 90, 4}, [](Progress& p) { p.set_stage(4); }, {0, 0, 4}},
    };
    for (const auto& c : cases) {
        auto [tx, rx] = Progress::channel();
        // The stage has to come first, as setting it clears the two counters filled next.
        tx.set_stage(c.start.stage);
        tx.add_total(c.start.total);
        tx.add_done(c.start.done);
        ASSERT_EQ(tx.snapshot(), c.start) << c.name;
        c.apply(tx);
        EXPECT_EQ(rx.snapshot(), c.expected) << c.name;
    }
}

TEST(Progress, StageObserverSeesEveryStageTheValueMayMiss) {
    auto [tx, rx] = Progress::channel();
    std::vector<int> stages;
    rx.observe_stages([&](std::uint8_t s) {
        stages.push_back(s);
        // The new value is already in place when the observer runs.
        EXPECT_EQ(tx.snapshot().stage, s);
    });
    // The observer belongs to the channel, not to a handle, so stages set through this copy reach
    // it too.
    Progress copy = tx;
    tx.set_stage(0);
    copy.set_stage(0);
    tx.add_done(7);
    copy.set_stage(2);
    EXPECT_EQ(stages, (std::vector<int>{0, 0, 2}));
    // The 7 bytes added before the last stage change are gone, and the receiver sees only the
    // final stage.
    EXPECT_EQ(rx.borrow_and_update(), (ProgressValue{0, 0, 2}));
}

TEST(Progress, NewChannelStartsAtZeroAndSeen) {
    auto [tx, rx] = Progress::channel();
    EXPECT_EQ(rx.snapshot(), (ProgressValue{0, 0, 0}));
    EXPECT_FALSE(rx.has_changed());
    // Version and seen mark both start at 0 and a sender is alive, so only the timeout can end
    // this wait.
    EXPECT_EQ(rx.changed_for(1ms), Wait::TimedOut);
}

TEST(Progress, EveryChangeWakesTheReaderOnceUntilRead) {
    auto [tx, rx] = Progress::channel();
    tx.add_done(0);  // no change of value, still a new version
    EXPECT_EQ(rx.changed_for(1s), Wait::Changed);
    EXPECT_EQ(rx.changed_for(1s), Wait::Changed);  // not marked seen by waiting
    EXPECT_EQ(rx.borrow_and_update(), (ProgressValue{0, 0, 0}));
    EXPECT_EQ(rx.changed_for(1ms), Wait::TimedOut);

    std::stop_source stop;
    auto waiter = std::async(std::launch::async, [&] { return rx.changed(stop.get_token()); });
    // Gives the waiter time to block. The outcome does not depend on it: a waiter that starts late
    // finds the new version at once.
    std::this_thread::sleep_for(5ms);
    tx.add_total(10);
    ASSERT_EQ(waiter.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(waiter.get(), Wait::Changed);
    EXPECT_EQ(rx.borrow_and_update().total, 10u);
}

TEST(Progress, WaitCanBeCancelled) {
    auto [tx, rx] = Progress::channel();
    std::stop_source stop;
    // Nothing is written and tx stays alive, so the stop request is the only thing that can end
    // this wait.
    auto waiter = std::async(std::launch::async, [&] { return rx.changed(stop.get_token()); });
    std::this_thread::sleep_for(5ms);
    stop.request_stop();
    ASSERT_EQ(waiter.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(waiter.get(), Wait::Cancelled);
}

TEST(Progress, ReaderFailsOnceEverySenderIsGone) {
    auto [tx, rx] = Progress::channel();
    auto copy = std::make_unique<Progress>(tx);
    {
        // Takes over tx's place in the sender count, so the end of this block drops that sender
        // and leaves only the heap copy.
        Progress moved = std::move(tx);
        moved.set_stage(2);
        moved.add_done(7);
    }
    // One copy is left: the last write is reported, then the wait goes on.
    EXPECT_EQ(rx.changed_for(1s), Wait::Changed);
    EXPECT_EQ(rx.borrow_and_update(), (ProgressValue{7, 0, 2}));
    EXPECT_EQ(rx.changed_for(1ms), Wait::TimedOut);

    // Written before the waiter starts, so its first wait returns Changed whether or not the last
    // sender is already gone.
    copy->add_total(1);
    auto waiter = std::async(std::launch::async, [&] {
        std::vector<Wait> seen;
        seen.push_back(rx.changed());
        // Without this read the change would stay unseen, and the second wait would return Changed
        // again instead of Closed.
        rx.borrow_and_update();
        seen.push_back(rx.changed());
        return seen;
    });
    std::this_thread::sleep_for(5ms);
    copy.reset();
    ASSERT_EQ(waiter.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(waiter.get(), (std::vector<Wait>{Wait::Changed, Wait::Closed}));
    // The value outlives its senders: done 7 and stage 2 from the moved sender, total 1 from the
    // copy.
    EXPECT_EQ(rx.snapshot(), (ProgressValue{7, 1, 2}));
}

TEST(Progress, ConcurrentWritersLoseNoUpdate) {
    auto [tx, rx] = Progress::channel();
    std::vector<std::thread> writers;
    for (int i = 0; i < 8; ++i) {
        // Each closure owns a counted sender of its own; mutable is needed because the operations
        // are not const.
        writers.emplace_back([sender = tx]() mutable {
            for (int j = 0; j < 5000; ++j) {
                sender.add_total(2);
                sender.add_done(2);
                // Never reaches the stop at 0: each writer has just added 2 and takes back only 1,
                // whatever the others do in between.
                sender.sub_done(1);
            }
        });
    }
    for (auto& w : writers) w.join();
    // Each round adds 2 to total and a net 1 to done, so 8 writers with 5000 rounds give done
    // 40000 and total 80000. An update lost between threads would show up as a different sum.
    EXPECT_EQ(rx.snapshot(), (ProgressValue{8 * 5000, 8 * 5000 * 2, 0}));
}

}  // namespace
}  // namespace larkeno
