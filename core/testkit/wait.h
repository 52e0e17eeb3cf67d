#pragma once
// Waiting in tests for a state that no event announces (a file another
// process creates): the condition is checked again every few milliseconds
// until it holds, or a generous time-out says the awaited thing never came.

#include <chrono>
#include <thread>

namespace larkeno::testkit {

template <class Condition>
bool wait_until(Condition&& holds, std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (holds()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

}  // namespace larkeno::testkit
