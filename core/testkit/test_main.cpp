// The core suite's entry: the tests, then an orderly end of the I/O runtime's
// detached work, since a thread started while the sanitizer checks for leaks
// at exit can deadlock its runtime.
#include "runtime.h"

#include <chrono>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    larkeno::runtime::io_runtime().wait_idle(std::chrono::seconds(10));
    return result;
}
