/*
 * Checks when the result of runtime work reaches the GUI thread and when it is dropped: owner
 * destroyed, handle dropped or replaced, handle detached. Gates and stop tokens control when the
 * work ends, and the test thread plays the GUI thread by processing events. Where a closure
 * captures a shared sentinel, the sentinel's use count shows when that closure was released.
 */
#include "runtime_bridge.h"

#include "log.h"
#include "testing/app_fixture.h"
#include "testkit/wait.h"

#include <QObject>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>

namespace larkeno::app {
namespace {

using testing::pump_events;
using testing::wait_until;

// Holds runtime work until the test lets it go.
struct Gate {
    testkit::Latch started{1};
    testkit::Latch open{1};
    std::atomic<bool> done{false};
};

TEST(RuntimeBridgeTest, ResultIsDroppedOnceTheOwnerIsDestroyed) {
    for (bool detached : {false, true}) {
        SCOPED_TRACE(detached ? "detached" : "held");
        log::Capture capture;
        auto owner = std::make_unique<QObject>();
        auto gate = std::make_shared<Gate>();
        // The count falls back to 1 even while a held `task` still owns the shared state, because
        // apply_on_gui moves the closure out before it finds the context gone.
        auto sentinel = std::make_shared<int>(0);
        bool applied = false;
        ForegroundTask task = spawn_foreground(
            owner.get(),
            [gate](std::stop_token) {
                gate->open.wait();
                gate->done = true;
                return 7;
            },
            [&applied, sentinel](int) { applied = true; });
        if (detached) task.detach();
        owner.reset();
        gate->open.count_down();
        // The closure is released once the result has reached the GUI thread.
        ASSERT_TRUE(wait_until([&] { return sentinel.use_count() == 1; }));
        EXPECT_TRUE(gate->done);
        EXPECT_FALSE(applied);
        EXPECT_TRUE(capture.events().empty());
    }
}

TEST(RuntimeBridgeTest, DroppingOrReplacingAStoredTaskStopsItsWorkAndItsResult) {
    std::atomic<bool> first_stopped{false};
    auto sentinel = std::make_shared<int>(0);
    QObject owner;
    int applied = 0;
    auto waiting_work = [&first_stopped](std::stop_token stop) {
        // The sleep returns false once a stop is requested, so this work ends by cancellation
        // alone and first_stopped proves that the stop arrived.
        while (runtime::sleep_for(std::chrono::seconds(5), stop)) {
        }
        first_stopped = true;
        return 1;
    };
    ForegroundTask slot = spawn_foreground(&owner, waiting_work, [&, sentinel](int v) { applied = v; });
    // Replacing the slot cancels the previous task at once, closure included.
    slot = spawn_foreground(&owner, [](std::stop_token) { return 2; }, [&](int v) { applied = v; });
    // Checked before any event is processed: cancel() resets the closure inside the assignment
    // itself, without waiting for the work to end.
    EXPECT_EQ(sentinel.use_count(), 1);
    ASSERT_TRUE(wait_until([&] { return first_stopped && applied != 0; }));
    EXPECT_EQ(applied, 2);

    // reset() does the same.
    first_stopped = false;
    applied = 0;
    slot = spawn_foreground(&owner, waiting_work, [&](int v) { applied = v; });
    slot.reset();
    ASSERT_TRUE(wait_until([&] { return first_stopped.load(); }));
    // The flag is set before the body returns, so leave time for a wrongly posted result to
    // arrive.
    pump_events(std::chrono::milliseconds(20));
    EXPECT_EQ(applied, 0);
}

TEST(RuntimeBridgeTest, DroppedBlockingWorkRunsToItsEndWithoutItsResult) {
    QObject owner;
    auto gate = std::make_shared<Gate>();
    bool applied = false;
    ForegroundTask slot = spawn_blocking_foreground(
        &owner,
        [gate] {
            gate->started.count_down();
            gate->open.wait();
            gate->done = true;
            return 1;
        },
        [&](int) { applied = true; });
    // Work that has started is not stopped (work still queued would be skipped).
    gate->started.wait();
    slot.reset();
    gate->open.count_down();
    ASSERT_TRUE(wait_until([&] { return gate->done.load(); }));
    pump_events(std::chrono::milliseconds(20));
    EXPECT_FALSE(applied);
}

TEST(RuntimeBridgeTest, DetachedBlockingTaskCompletesAndAppliesOnTheGuiThread) {
    QObject owner;
    std::atomic<bool> ran{false};
    QThread* applied_on = nullptr;
    // The returned handle is a temporary: without detach() its destructor would cancel the task at
    // the end of this statement.
    spawn_blocking_foreground(
        &owner,
        [&ran] {
            ran = true;
            return 3;
        },
        [&](int) { applied_on = QThread::currentThread(); })
        .detach();
    ASSERT_TRUE(wait_until([&] { return applied_on != nullptr; }));
    EXPECT_TRUE(ran);
    // The closure runs on the executor's thread, which here is also the thread that created the
    // owner.
    EXPECT_EQ(applied_on, owner.thread());

    // Blocking work whose handle nobody keeps still runs (the session clear).
    auto finished = std::make_shared<std::atomic<bool>>(false);
    runtime::spawn_blocking([finished] { *finished = true; }).detach();
    EXPECT_TRUE(wait_until([&] { return finished->load(); }));
}

}  // namespace
}  // namespace larkeno::app
