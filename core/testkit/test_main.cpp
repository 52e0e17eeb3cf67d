// The core suite's entry: the tests (or, in a helper process that a test
// started, one child role), then an orderly end of the I/O runtime's detached
// work, since a thread started while the sanitizer checks for leaks at exit
// can deadlock its runtime.
#include "runtime.h"
#include "testkit/child.h"

#include <chrono>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    std::optional<int> role = larkeno::testkit::run_child_role(argc, argv);
    int result = 0;
    if (role) {
        result = *role;
    } else {
        ::testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
    }
    larkeno::runtime::io_runtime().wait_idle(std::chrono::seconds(10));
    return result;
}
