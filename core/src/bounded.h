#pragma once
// A bounded number of tasks in flight, driven by the calling task, which
// takes each result as soon as it is there rather than in start order: one
// slow task then holds up only its own slot.

#include "runtime.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>
#include <vector>

namespace larkeno {

// Completion queue: each finished task posts its index and result; the
// caller waits for the next one.
template <class R>
class Completions {
public:
    void post(std::size_t index, R result) {
        {
            std::lock_guard lock(mutex_);
            done_.emplace_back(index, std::move(result));
        }
        cv_.notify_all();
    }
    // The next finished task, or nullopt when `stop` was requested first.
    std::optional<std::pair<std::size_t, R>> next(std::stop_token stop) {
        std::unique_lock lock(mutex_);
        if (!cv_.wait(lock, stop, [&] { return !done_.empty(); })) return std::nullopt;
        auto out = std::move(done_.front());
        done_.pop_front();
        return out;
    }

private:
    std::mutex mutex_;
    std::condition_variable_any cv_;
    std::deque<std::pair<std::size_t, R>> done_;
};

// What run_bounded does with the tasks still in flight when it stops early.
enum class Unfinished {
    // Cancel them and wait until they have ended, so that none outlives the
    // operation.
    Join,
    // Cancel them and return at once; their work must own everything it uses.
    Release,
};

// Runs task i for i in [0, count) with at most `limit` in flight, each
// started by `spawn_one(i, completions)` (a runtime::Task<void> whose work
// posts its result under index i), handing every result to `on_done` in
// completion order. Stops early when `on_done` returns false or `stop` is
// requested; returns false then.
template <class R, class Spawn, class OnDone>
bool run_bounded(std::size_t count, std::size_t limit, std::stop_token stop, Spawn spawn_one, OnDone on_done,
                 Unfinished unfinished = Unfinished::Join) {
    auto completions = std::make_shared<Completions<R>>();
    std::vector<std::optional<runtime::Task<void>>> tasks(count);
    std::size_t started = 0, finished = 0;
    bool completed = true;
    while (finished < count) {
        while (started < count && started - finished < limit) {
            std::size_t i = started++;
            tasks[i].emplace(spawn_one(i, completions));
        }
        auto next = completions->next(stop);
        if (!next) {
            completed = false;
            break;
        }
        ++finished;
        tasks[next->first].reset();
        if (!on_done(next->first, std::move(next->second))) {
            completed = false;
            break;
        }
    }
    for (auto& t : tasks)
        if (t) t->cancel();
    if (unfinished == Unfinished::Join)
        for (auto& t : tasks)
            if (t) t->join();
    return completed;
}

}  // namespace larkeno
