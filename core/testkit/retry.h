#pragma once
// Retries for tests: every wait between attempts ends at once.

#include "install.h"

namespace larkeno::testkit {

inline const RetryPolicy& retry_without_waits() {
    static const RetryPolicy policy{[](std::chrono::milliseconds, std::stop_token) { return true; }};
    return policy;
}

}  // namespace larkeno::testkit
