#pragma once
// Poll time for the device sign-in that passes only when the poll waits, so
// a sign-in never waits the server's interval. `pause` is the real time each
// wait takes, giving a test the chance to act while a poll is running.
#include "auth/device.h"
#include "runtime.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <stop_token>

namespace larkeno::app::testing {

struct TestClock {
    struct Shared {
        std::atomic<std::int64_t> elapsed_ns{0};
        std::chrono::milliseconds pause{0};
    };
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();

    explicit TestClock(std::chrono::milliseconds pause = std::chrono::milliseconds(0)) { shared->pause = pause; }

    auth::PollClock clock() const {
        const auto start = std::chrono::steady_clock::now();
        return auth::PollClock{
            [s = shared, start] { return start + std::chrono::nanoseconds(s->elapsed_ns.load()); },
            [s = shared](std::chrono::nanoseconds d, std::stop_token stop) {
                if (s->pause > std::chrono::milliseconds(0) && !runtime::sleep_for(s->pause, stop)) return false;
                if (stop.stop_requested()) return false;
                s->elapsed_ns += d.count();
                return true;
            },
        };
    }
};

}  // namespace larkeno::app::testing
