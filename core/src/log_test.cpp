/*
 * Checks how filter, sink and capture work together, using only the public log functions. Filter
 * and sink are process-wide, so a test has to clear them before it ends or they would affect the
 * next one.
 */
#include "log.h"

#include <gtest/gtest.h>

namespace larkeno {
namespace {

TEST(Log, FilterDecidesWhatIsEnabledUnlessCaptured) {
    log::set_filter([](log::Level level, std::string_view target) {
        // Warn and above pass for any target, lower levels only by prefix: Info passes for
        // pipeline but not for http.
        return level >= log::Level::Warn || target.starts_with("larkeno_core::pipeline");
    });
    EXPECT_TRUE(log::enabled(log::Level::Info, "larkeno_core::pipeline"));
    EXPECT_FALSE(log::enabled(log::Level::Info, "larkeno_core::http"));
    EXPECT_TRUE(log::enabled(log::Level::Warn, "larkeno_core::http"));
    {
        // A capture records every event, so everything counts as enabled.
        log::Capture capture;
        EXPECT_TRUE(log::enabled(log::Level::Debug, "larkeno_core::http"));
        // The filter rejects this Debug event, yet the capture holds it; the space in "v w" brings
        // the quotes.
        log::debug("larkeno_core::http", "filtered out", {{"k", "v w"}});
        auto events = capture.find(log::Level::Debug, "filtered out");
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].formatted(), "filtered out k=\"v w\"");
    }
    log::set_filter({});
    EXPECT_TRUE(log::enabled(log::Level::Trace, "anything"));
}

TEST(Log, SinkReceivesTheEventsThatPassTheFilter) {
    std::vector<log::Event> received;
    log::set_sink([&](const log::Event& event) { received.push_back(event); });
    log::set_filter([](log::Level level, std::string_view) { return level >= log::Level::Info; });
    log::debug("larkeno_core::http", "dropped");
    log::info("larkeno_core::http", "kept", {{"url", "http://x"}});
    log::set_filter({});
    // The sink refers to the local vector, so it must be gone before the test returns.
    log::set_sink({});
    log::info("larkeno_core::http", "after the sink is gone");
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].message, "kept");
    EXPECT_EQ(received[0].target, "larkeno_core::http");
    EXPECT_EQ(received[0].formatted(), "kept url=http://x");
}

}  // namespace
}  // namespace larkeno
