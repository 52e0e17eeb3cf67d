// Every launcher test runs with a QApplication (offscreen platform) and the
// GUI executor, so foreground tasks deliver their results to the test thread;
// so does a helper process's role (testkit/child.h).
#include "runtime.h"
#include "runtime_bridge.h"
#include "testkit/child.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    larkeno::app::GuiExecutor executor;
    // In a helper process that a test started: its one role, with the
    // application and executor above.
    const std::optional<int> role = larkeno::testkit::run_child_role(argc, argv);
    const int result = role ? *role : RUN_ALL_TESTS();
    // Let detached work end before the process does: a thread started while
    // the sanitizer checks for leaks at exit can deadlock its runtime.
    larkeno::runtime::io_runtime().wait_idle(std::chrono::seconds(10));
    return result;
}
