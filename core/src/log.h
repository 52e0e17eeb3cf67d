#pragma once
// Structured log events: a target (the module path, as "larkeno_core::settings"),
// a level, a message and named fields. Events go through spdlog's default
// logger unless the application installs its own sink, and its own filter.

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace larkeno::log {

enum class Level { Trace, Debug, Info, Warn, Error };

struct Field {
    std::string name;
    std::string value;
};

struct Event {
    Level level;
    std::string target;
    std::string message;
    std::vector<Field> fields;

    // "message name=value name=value", values with spaces in double quotes.
    std::string formatted() const;
    const std::string* field(std::string_view name) const;
};

std::string_view level_name(Level level);

// Decides which events are emitted; set by the application. Without a filter
// every event is emitted.
using Filter = std::function<bool(Level, std::string_view target)>;
void set_filter(Filter filter);

// Receives every event that passes the filter, from any thread, in place of
// spdlog's default logger; an empty sink restores that logger.
using Sink = std::function<void(const Event&)>;
void set_sink(Sink sink);

// Whether an event of this level and target would be recorded anywhere; lets
// callers skip building costly fields.
bool enabled(Level level, std::string_view target);

void emit(Level level, std::string_view target, std::string_view message, std::vector<Field> fields = {});

inline void trace(std::string_view t, std::string_view m, std::vector<Field> f = {}) { emit(Level::Trace, t, m, std::move(f)); }
inline void debug(std::string_view t, std::string_view m, std::vector<Field> f = {}) { emit(Level::Debug, t, m, std::move(f)); }
inline void info(std::string_view t, std::string_view m, std::vector<Field> f = {}) { emit(Level::Info, t, m, std::move(f)); }
inline void warn(std::string_view t, std::string_view m, std::vector<Field> f = {}) { emit(Level::Warn, t, m, std::move(f)); }
inline void error(std::string_view t, std::string_view m, std::vector<Field> f = {}) { emit(Level::Error, t, m, std::move(f)); }

// Records every event emitted while it lives (filter or not); for tests.
class Capture {
public:
    Capture();
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    std::vector<Event> events() const;
    // Events of one level whose message equals `message`.
    std::vector<Event> find(Level level, std::string_view message) const;
    // Waits until such an event has been captured (true), or `timeout`
    // passed (false).
    bool wait_for(Level level, std::string_view message,
                  std::chrono::milliseconds timeout = std::chrono::seconds(60)) const;

    struct State;

private:
    State* state_;
};

}  // namespace larkeno::log
