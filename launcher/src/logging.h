#pragma once
// The launcher's log file (logs/launcher.log) and its filter.
#include "log.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace larkeno::app {

// What LARKENO_LOG holds when it is unset or unusable: warnings from
// everywhere, and the launcher's own targets from INFO up.
inline constexpr std::string_view default_log_directives = "warn,larkeno_core=info,larkeno_launcher=info";

// A log file beyond this size is started afresh instead of appended to.
inline constexpr std::uintmax_t log_file_keep_limit = 2'097'152;

// Filter directives separated by commas: "level" sets the level of every
// target, "target=level" that of a target and of the targets below it
// (prefix match), a bare "target" enables all of its levels. The longest
// matching target decides; with none, the event is dropped. Levels are
// off, error, warn, info, debug, trace (any case) or 0 to 5.
class LogFilter {
public:
    // nullopt when the text does not parse (or holds no directive).
    static std::optional<LogFilter> parse(std::string_view directives);
    // The filter of `default_log_directives`.
    static LogFilter default_filter();

    bool enabled(log::Level level, std::string_view target) const;

private:
    struct Directive {
        std::string target;  // empty: every target
        std::optional<log::Level> level;  // nullopt: off
    };
    std::vector<Directive> directives_;
};

// One line of the log file, without its line break: the time (UTC), the
// level in five characters, "target: ", the message and the fields.
std::string format_log_line(const log::Event& event, std::chrono::system_clock::time_point time);

// Drops every event from now on: the state of the process until
// `setup_logging` has found a log file (spdlog's console output stays unused).
void drop_all_log_events();

// Opens launcher.log in `logs_dir` (created when missing) and sends every
// event that passes the LARKENO_LOG filter to it, Qt's own messages included.
// Without a usable file every event is dropped. A file above
// `log_file_keep_limit` bytes is truncated, a smaller one appended to.
void setup_logging(const std::filesystem::path& logs_dir);

}  // namespace larkeno::app
