/*
 * Tests the log filter, the line format and the set-up of the log file. The filter and the format
 * are checked as plain functions, from tables and a fixed time. The set-up tests write a real
 * launcher.log in a temporary directory and read it back after logging through the normal calls.
 * As set-up replaces the process-wide filter, sink and Qt message handler, a fixture resets them
 * after each test and keeps LARKENO_LOG from the outside environment out.
 */
#include "logging.h"

#include "testkit/scoped_env.h"
#include "testkit/temp_dir.h"

#include <QLoggingCategory>
#include <gtest/gtest.h>
#include <sstream>

namespace larkeno::app {
namespace {

using log::Level;
using testkit::ScopedEnv;
using testkit::TempDir;

// The refused texts fail for different reasons: "loud" is no level, "=info" has an empty target,
// and blanks or brackets are not allowed in a target. The last two hold no directive at all.
TEST(LogFilterTest, ParsesDirectivesOrRefusesTheWholeText) {
    struct Case {
        std::string_view text;
        bool parses;
    };
    const Case cases[] = {
        {"debug", true},
        {"WARN,larkeno_core::http=trace", true},
        {" info , larkeno_core=2 ,", true},
        {"larkeno_core", true},
        {"larkeno=loud", false},
        {"=info", false},
        {"not a filter", false},
        {"[span]=info", false},
        {"", false},
        {" , ", false},
    };
    for (const auto& c : cases) EXPECT_EQ(LogFilter::parse(c.text).has_value(), c.parses) << c.text;
}

// In the last row the first "info" is a level for every target and the second is a target name.
// The named one is longer, so its Error threshold applies and Info is refused.
TEST(LogFilterTest, LongestMatchingTargetDecides) {
    struct Case {
        std::string_view directives;
        Level level;
        std::string_view target;
        bool enabled;
    };
    const Case cases[] = {
        // The defaults: WARN from everywhere, INFO from the launcher's own targets.
        {default_log_directives, Level::Warn, "qt.qpa.xcb", true},
        {default_log_directives, Level::Info, "qt.qpa.xcb", false},
        {default_log_directives, Level::Info, "larkeno_core::auth", true},
        {default_log_directives, Level::Debug, "larkeno_core::auth", false},
        {default_log_directives, Level::Info, "larkeno_launcher", true},
        {"debug", Level::Debug, "anything", true},
        {"debug", Level::Trace, "anything", false},
        {"info,larkeno_core::http=off", Level::Error, "larkeno_core::http", false},
        {"info,larkeno_core::http=off", Level::Info, "larkeno_core::auth", true},
        {"larkeno_core", Level::Trace, "larkeno_core::sync", true},
        {"larkeno_core", Level::Error, "other", false},  // no matching directive
        {"info,info=error", Level::Info, "info", false},
    };
    for (const auto& c : cases) {
        auto filter = LogFilter::parse(c.directives);
        // Must stop the test on failure, as the filter is dereferenced next.
        ASSERT_TRUE(filter) << c.directives;
        EXPECT_EQ(filter->enabled(c.level, c.target), c.enabled) << c.directives << " / " << c.target;
    }
}

TEST(LogLineTest, TimeLevelTargetMessageAndFields) {
    using namespace std::chrono;
    // The 12345 microseconds need a leading zero in the six-digit fraction, so lost padding would
    // show.
    const auto time = sys_days{year{2024} / 3 / 5} + hours{7} + minutes{8} + seconds{9} + microseconds{12345};
    // The second field's value contains a blank, which is why the expected line has it in quotes
    // and the version without.
    log::Event info{Level::Info, "larkeno_launcher", "starting", {{"version", "0.1.1"}, {"data", "/tmp/a b"}}};
    EXPECT_EQ(format_log_line(info, time),
              "2024-03-05T07:08:09.012345Z  INFO larkeno_launcher: starting version=0.1.1 data=\"/tmp/a b\"");
    log::Event error{Level::Error, "qt.core", "two\nlines", {}};
    EXPECT_EQ(format_log_line(error, time), "2024-03-05T07:08:09.012345Z ERROR qt.core: two\\nlines");
    log::Event debug{Level::Debug, "x", "m", {}};
    // The time takes 27 characters; what follows is the separating blank and the level, which
    // fills its five characters without padding.
    EXPECT_EQ(format_log_line(debug, time).substr(27), " DEBUG x: m");
}

// The line break that ends the file adds no empty last entry, so the count equals the number of
// lines written.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// setup_logging changes process-wide state; every test puts it back.
class SetupLoggingTest : public ::testing::Test {
protected:
    // Runs before the fixture's members are destroyed, so the sink has released launcher.log by
    // the time the temporary directory is removed. A null handler restores Qt's own.
    void TearDown() override {
        log::set_sink({});
        log::set_filter({});
        qInstallMessageHandler(nullptr);
    }
    std::filesystem::path logs() const { return dir / "logs"; }
    std::filesystem::path file() const { return dir / "logs" / "launcher.log"; }

    TempDir dir;
    // A LARKENO_LOG set on the machine running the tests would otherwise change which events reach
    // the file.
    ScopedEnv unset_filter{"LARKENO_LOG", std::nullopt};
};

TEST_F(SetupLoggingTest, KeepsAFileUpToTheLimitAndStartsAfreshAboveIt) {
    // The two sizes lie on either side of the comparison: exactly the limit is kept, one byte more
    // is not.
    for (std::uintmax_t size : {log_file_keep_limit, log_file_keep_limit + 1}) {
        SCOPED_TRACE(size);
        std::filesystem::create_directories(logs());
        TempDir::write(file(), std::string(size, 'x'));
        setup_logging(logs());
        log::info("larkeno_launcher", "fresh line");
        const std::string text = TempDir::read(file());
        if (size == log_file_keep_limit) {
            EXPECT_EQ(text.substr(0, size), std::string(size, 'x'));
            // Searching from the old size on shows that the new line was added behind the kept
            // content.
            EXPECT_NE(text.find("fresh line", size), std::string::npos);
        } else {
            ASSERT_EQ(lines_of(text).size(), 1u);
            EXPECT_NE(text.find(" INFO larkeno_launcher: fresh line"), std::string::npos);
        }
    }
}

TEST_F(SetupLoggingTest, FilterFromTheEnvironmentOrTheDefaultsWhenItDoesNotParse) {
    struct Case {
        std::optional<std::string> value;
        std::vector<std::string> expected;  // messages that reach the file, in order
    };
    // An unset variable and one that does not parse must give the same messages. Under the
    // defaults "core info" passes through the larkeno_core directive, while the other targets need
    // at least a warning.
    const Case cases[] = {
        {std::nullopt, {"core info", "foreign warn", "qt warning"}},
        {"larkeno=loud", {"core info", "foreign warn", "qt warning"}},
        {"debug", {"core debug", "core info", "foreign debug", "foreign warn", "qt debug", "qt warning"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.value_or("<unset>"));
        // The previous case's file is closed first: Windows removes no open file.
        drop_all_log_events();
        // set-up appends to a small file, so without this the messages of the previous case would
        // be read again.
        std::filesystem::remove_all(logs());
        // Must be in place before setup_logging, which reads the variable once and keeps the
        // parsed filter.
        ScopedEnv env("LARKENO_LOG", c.value);
        setup_logging(logs());
        log::debug("larkeno_core::install", "core debug");
        log::info("larkeno_core::install", "core info");
        log::debug("some_library", "foreign debug");
        log::warn("some_library", "foreign warn");
        // Qt's messages go through the same filter, under their category.
        QLoggingCategory category("widgets.test.category");
        qCDebug(category, "qt debug");
        qCWarning(category, "qt warning");

        std::vector<std::string> seen;
        // The first colon followed by a blank ends the target: the colons in the time and in
        // "larkeno_core::install" have no blank after them. The two characters are skipped,
        // leaving the message.
        for (const auto& line : lines_of(TempDir::read(file()))) seen.push_back(line.substr(line.find(": ") + 2));
        EXPECT_EQ(seen, c.expected);
    }
}

TEST_F(SetupLoggingTest, QtCategoryBecomesTheTarget) {
    setup_logging(logs());
    QLoggingCategory category("widgets.test.target");
    qCWarning(category, "something odd");
    const auto lines = lines_of(TempDir::read(file()));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(" WARN widgets.test.target: something odd"), std::string::npos) << lines[0];
}

// The two cases fail at different steps: a file named logs prevents creating the directory, and a
// directory named launcher.log prevents opening the file.
TEST_F(SetupLoggingTest, WithoutAUsableFileEveryEventIsDropped) {
    struct Case {
        const char* name;
        std::function<void(const TempDir&)> block;
    };
    const Case cases[] = {
        {"a file named logs", [](const TempDir& d) { TempDir::write(d / "logs", "not a directory"); }},
        {"a directory named launcher.log",
         [](const TempDir& d) { std::filesystem::create_directories(d / "logs" / "launcher.log"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs its own directory, because the obstacle made by one would still be there
        // for the next.
        TempDir local;
        c.block(local);
        setup_logging(local / "logs");
        // Error is the highest level, so its refusal shows that no level gets through.
        EXPECT_FALSE(log::enabled(Level::Error, "larkeno_launcher"));
        log::error("larkeno_launcher", "nowhere to go");
        // Asks for a regular file, not mere existence, since the second case has a directory at
        // this path.
        EXPECT_FALSE(std::filesystem::is_regular_file(local / "logs" / "launcher.log"));
    }
}

}  // namespace
}  // namespace larkeno::app
