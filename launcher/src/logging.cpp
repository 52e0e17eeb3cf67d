/*
 * Writes the log events that pass a directive filter to a file, one line each. setup_logging opens
 * the file, builds the filter from the environment or the defaults, and installs both as
 * process-wide hooks. From then on an event is first judged by the filter, then formatted and
 * written under a lock. Qt's messages are turned into ordinary events and take the same path. If
 * the file cannot be opened, the hooks are set to drop everything instead.
 */
#include "logging.h"

#include "platform.h"

#include <QMessageLogContext>
#include <QString>
#include <QtGlobal>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <system_error>

namespace larkeno::app {

namespace {

// Strips blanks and tabs only; a line break stays and makes the piece invalid as a level or a
// target. The result points into the caller's text.
std::string_view trim_ascii(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Only `a` is lowered, so `b` must already be in lower case. Letters outside ASCII are compared
// byte by byte.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != b[i]) return false;
    }
    return true;
}

// Outer nullopt: not a level; inner nullopt: "off".
std::optional<std::optional<log::Level>> parse_level(std::string_view text) {
    struct Name {
        std::string_view word;
        std::string_view digit;
        std::optional<log::Level> level;
    };
    static constexpr Name names[] = {
        {"off", "0", std::nullopt},          {"error", "1", log::Level::Error}, {"warn", "2", log::Level::Warn},
        {"info", "3", log::Level::Info},     {"debug", "4", log::Level::Debug}, {"trace", "5", log::Level::Trace},
    };
    // Returning name.level fills the outer optional even for "off", whose inner one is empty; that
    // keeps "off" apart from the plain nullopt below.
    for (const auto& name : names)
        if (equals_ignoring_case(text, name.word) || text == name.digit) return name.level;
    return std::nullopt;
}

bool valid_target(std::string_view target) {
    return !target.empty() && std::all_of(target.begin(), target.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == ':' ||
               c == '-' || c == '.';
    });
}

// Rounding down, not towards zero, keeps the time of day non-negative even before 1970. The
// fraction is padded to six digits: 12345 microseconds become ".012345".
std::string time_text(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    const auto micros = floor<microseconds>(time);
    const auto day = floor<days>(micros);
    const year_month_day date{day};
    const hh_mm_ss clock{micros - day};
    char out[40];
    std::snprintf(out, sizeof out, "%04d-%02u-%02uT%02d:%02d:%02d.%06lldZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()), static_cast<long long>(clock.subseconds().count()));
    return out;
}

std::string_view padded_level(log::Level level) {
    switch (level) {
        case log::Level::Trace: return "TRACE";
        case log::Level::Debug: return "DEBUG";
        case log::Level::Info: return " INFO";
        case log::Level::Warn: return " WARN";
        case log::Level::Error: return "ERROR";
    }
    return " INFO";
}

// The open log file; events arrive from every thread.
class LogFile {
public:
    explicit LogFile(std::ofstream out) : out_(std::move(out)) {}
    void write(const std::string& line) {
        // The lock covers the text and its flush, so lines from two threads cannot mix. Flushing
        // each line hands it to the system at once, so it is not lost in the stream's buffer if
        // the process dies.
        std::lock_guard lock(mutex_);
        out_ << line << '\n';
        out_.flush();
    }

private:
    std::mutex mutex_;
    std::ofstream out_;
};

std::shared_ptr<LogFile> open_log_file(const std::filesystem::path& logs_dir) {
    std::error_code ec;
    platform::create_directories(logs_dir, ec);
    if (ec) return nullptr;
    const auto path = logs_dir / "launcher.log";
    const auto size = std::filesystem::file_size(platform::system_path(path), ec);
    // For a missing file file_size sets `ec` and returns the largest possible value, so the error
    // is tested before the size; append mode then creates the file. A file of exactly the limit is
    // still appended to. The size is checked only here, not while the log grows.
    const bool truncate = !ec && size > log_file_keep_limit;
    // Binary mode keeps Windows from turning each line break into two characters.
    std::ofstream out(platform::system_path(path), std::ios::binary | std::ios::out | (truncate ? std::ios::trunc : std::ios::app));
    if (!out) return nullptr;
    return std::make_shared<LogFile>(std::move(out));
}

// Qt's own messages, under their category as target.
void forward_qt_message(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    log::Level level = log::Level::Debug;
    switch (type) {
        case QtDebugMsg: level = log::Level::Debug; break;
        case QtInfoMsg: level = log::Level::Info; break;
        case QtWarningMsg: level = log::Level::Warn; break;
        case QtCriticalMsg:
        case QtFatalMsg: level = log::Level::Error; break;
    }
    const char* category = context.category ? context.category : "default";
    log::emit(level, category, message.toStdString());
}

}  // namespace

// One bad piece refuses the whole text, while empty pieces are skipped. " info , larkeno_core=2 ,"
// gives two directives: Info for every target and Warn for larkeno_core.
std::optional<LogFilter> LogFilter::parse(std::string_view text) {
    LogFilter filter;
    while (!text.empty()) {
        const auto comma = text.find(',');
        const std::string_view piece = trim_ascii(text.substr(0, comma));
        // Without a comma the rest must be emptied explicitly: npos + 1 wraps to 0, and the loop
        // would read the same piece forever.
        text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
        if (piece.empty()) continue;
        const auto equals = piece.find('=');
        if (equals != std::string_view::npos) {
            const std::string_view target = trim_ascii(piece.substr(0, equals));
            const auto level = parse_level(trim_ascii(piece.substr(equals + 1)));
            if (!valid_target(target) || !level) return std::nullopt;
            filter.directives_.push_back({std::string(target), *level});
        } else if (auto level = parse_level(piece)) {
            // A bare word is tried as a level before it is tried as a target, so a target named
            // "info" can only be addressed with an equals sign, as in "info=error". The empty
            // target is a prefix of every target.
            filter.directives_.push_back({std::string(), *level});
        } else if (valid_target(piece)) {
            filter.directives_.push_back({std::string(piece), log::Level::Trace});
        } else {
            return std::nullopt;
        }
    }
    if (filter.directives_.empty()) return std::nullopt;
    return filter;
}

// default_log_directives must always parse, since the result is dereferenced unchecked.
LogFilter LogFilter::default_filter() { return *parse(default_log_directives); }

// With the defaults, "larkeno_core::auth" matches both the empty target and "larkeno_core"; the
// latter is longer, so Info passes and Debug does not. The match is by characters, not by module:
// "larkeno_core" would also cover "larkeno_core_x".
bool LogFilter::enabled(log::Level level, std::string_view target) const {
    const Directive* best = nullptr;
    for (const auto& d : directives_) {
        if (!target.starts_with(d.target)) continue;
        // The longest target decides; of equal ones, the later.
        if (!best || d.target.size() >= best->target.size()) best = &d;
    }
    // The comparison relies on the levels rising from Trace to Error. An "off" directive has no
    // level and refuses even Error.
    return best && best->level && level >= *best->level;
}

std::string format_log_line(const log::Event& event, std::chrono::system_clock::time_point time) {
    std::string line = time_text(time);
    line += ' ';
    line += padded_level(event.level);
    line += ' ';
    line += event.target;
    line += ": ";
    line += event.formatted();
    // One event, one line, whatever the texts hold.
    std::string out;
    out.reserve(line.size());
    // Escaping runs over the assembled line, so breaks in the target and the fields are covered as
    // well as those in the message.
    for (char c : line) {
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else {
            out += c;
        }
    }
    return out;
}

// Replacing the sink also releases the log file that the previous sink held, which closes it.
void drop_all_log_events() {
    log::set_filter([](log::Level, std::string_view) { return false; });
    log::set_sink([](const log::Event&) {});
}

void setup_logging(const std::filesystem::path& logs_dir) {
    if (auto file = open_log_file(logs_dir)) {
        const platform::EnvVar var = platform::env("LARKENO_LOG");
        std::optional<LogFilter> parsed;
        if (var.state == platform::EnvVar::State::Set) parsed = LogFilter::parse(var.value);
        // A bad value is not reported: the defaults apply.
        LogFilter filter = parsed ? std::move(*parsed) : LogFilter::default_filter();
        log::set_filter([filter = std::move(filter)](log::Level level, std::string_view target) {
            return filter.enabled(level, target);
        });
        // The sink shares ownership of the file, which therefore stays open after this function
        // returns, for as long as the sink is installed.
        log::set_sink([file](const log::Event& event) {
            file->write(format_log_line(event, std::chrono::system_clock::now()));
        });
    } else {
        drop_all_log_events();
    }
    // Installed in both cases: without a log file Qt's messages are dropped too, instead of going
    // to Qt's default output.
    qInstallMessageHandler(forward_qt_message);
}

}  // namespace larkeno::app
