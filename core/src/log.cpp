/*
 * Hands log events to live captures first, then to the installed sink or, without one, to spdlog's
 * default logger. A single process-wide registry holds the filter, the sink and the list of
 * captures, all guarded by its mutex. emit records into the captures before it asks the filter, so
 * they also see what the filter drops. Where both locks are needed, the registry's is taken before
 * a capture's own; the reverse order could deadlock against emit.
 */
#include "log.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <memory>
#include <condition_variable>
#include <mutex>

namespace larkeno::log {

struct Capture::State {
    mutable std::mutex mutex;
    std::condition_variable cv;
    std::vector<Event> events;
};

namespace {
struct Registry {
    std::mutex mutex;
    Filter filter;
    // Shared so that emit can copy the handle under the lock and finish its call even if set_sink
    // replaces the sink meanwhile.
    std::shared_ptr<const Sink> sink;
    // Not owned: a Capture adds its state on construction and takes it out before deleting it.
    std::vector<Capture::State*> captures;
};

Registry& registry() {
    static Registry* r = new Registry();  // outlives static destructors of late loggers
    return *r;
}

spdlog::level::level_enum to_spdlog(Level l) {
    switch (l) {
        case Level::Trace: return spdlog::level::trace;
        case Level::Debug: return spdlog::level::debug;
        case Level::Info: return spdlog::level::info;
        case Level::Warn: return spdlog::level::warn;
        case Level::Error: return spdlog::level::err;
    }
    return spdlog::level::info;
}

// A backslash alone asks for no quotes: a\b is written as it is, but "a\b c" is quoted and its
// backslash doubled.
bool needs_quotes(std::string_view v) {
    return v.empty() || std::any_of(v.begin(), v.end(), [](char c) { return c == ' ' || c == '"' || c == '='; });
}
}  // namespace

std::string_view level_name(Level level) {
    switch (level) {
        case Level::Trace: return "TRACE";
        case Level::Debug: return "DEBUG";
        case Level::Info: return "INFO";
        case Level::Warn: return "WARN";
        case Level::Error: return "ERROR";
    }
    return "INFO";
}

std::string Event::formatted() const {
    std::string out = message;
    for (const auto& f : fields) {
        out += ' ';
        out += f.name;
        out += '=';
        if (needs_quotes(f.value)) {
            out += '"';
            for (char c : f.value) {
                if (c == '"' || c == '\\') out += '\\';
                out += c;
            }
            out += '"';
        } else {
            out += f.value;
        }
    }
    return out;
}

const std::string* Event::field(std::string_view name) const {
    for (const auto& f : fields)
        if (f.name == name) return &f.value;
    return nullptr;
}

void set_sink(Sink sink) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    // An empty function is stored as a null pointer, which emit takes to mean spdlog.
    r.sink = sink ? std::make_shared<const Sink>(std::move(sink)) : nullptr;
}

void set_filter(Filter filter) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.filter = std::move(filter);
}

bool enabled(Level level, std::string_view target) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    // The filter runs with the registry mutex held, and that mutex is not recursive, so a filter
    // must not log or call back into these functions.
    return !r.captures.empty() || !r.filter || r.filter(level, target);
}

void emit(Level level, std::string_view target, std::string_view message, std::vector<Field> fields) {
    Event ev{level, std::string(target), std::string(message), std::move(fields)};
    bool pass;
    std::shared_ptr<const Sink> sink;
    {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        // Holding the registry lock through this loop keeps the states alive, since ~Capture needs
        // the same lock to unregister.
        for (auto* c : r.captures) {
            std::lock_guard cl(c->mutex);
            c->events.push_back(ev);
            c->cv.notify_all();
        }
        pass = !r.filter || r.filter(level, target);
        sink = r.sink;
    }
    if (!pass) return;
    // Called outside the registry lock: the sink takes its own.
    if (sink) {
        (*sink)(ev);
        return;
    }
    spdlog::default_logger_raw()->log(to_spdlog(level), "{}: {}", ev.target, ev.formatted());
}

Capture::Capture() : state_(new State()) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.captures.push_back(state_);
}

Capture::~Capture() {
    {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        r.captures.erase(std::remove(r.captures.begin(), r.captures.end(), state_), r.captures.end());
    }
    // Once the state is off the list no emit can reach it, so the delete needs no lock.
    delete state_;
}

std::vector<Event> Capture::events() const {
    std::lock_guard lock(state_->mutex);
    return state_->events;
}

bool Capture::wait_for(Level level, std::string_view message, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(state_->mutex);
    // The predicate is tested before the first wait, so an event captured earlier returns true at
    // once.
    return state_->cv.wait_for(lock, timeout, [&] {
        return std::any_of(state_->events.begin(), state_->events.end(),
                           [&](const Event& e) { return e.level == level && e.message == message; });
    });
}

std::vector<Event> Capture::find(Level level, std::string_view message) const {
    std::vector<Event> out;
    // Searches a copy taken under the lock, so emitters are not held up by the comparison.
    for (auto& e : events())
        if (e.level == level && e.message == message) out.push_back(e);
    return out;
}

}  // namespace larkeno::log
