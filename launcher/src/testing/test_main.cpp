// Every launcher test runs with a QApplication (offscreen platform) and the
// GUI executor, so foreground tasks deliver their results to the test thread.
#include "runtime.h"
#include "runtime_bridge.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    larkeno::app::GuiExecutor executor;
    const int result = RUN_ALL_TESTS();
    // Let detached work end before the process does: a thread started while
    // the sanitizer checks for leaks at exit can deadlock its runtime.
    larkeno::runtime::io_runtime().wait_idle(std::chrono::seconds(10));
    return result;
}
