#pragma once
// The process's one I/O runtime: a pool of "larkeno-io" workers for network,
// file and process work, and a blocking pool for work that holds a thread for
// long (credential store, hashing, unpacking, settings saves).
//
// Work is a plain function. Work started with `spawn` receives a
// std::stop_token and is expected to stop at its next wait once a stop is
// requested; the waits below (`sleep_for`, `Task::get(stop_token)`,
// `Task::join(stop_token)`) return at once when that happens. Work started
// with `spawn_blocking` takes no token: once running it cannot be interrupted
// and runs to its end, but work whose handle is dropped while it still waits
// in the queue never starts.
//
// Thread model, chosen so that waiting never deadlocks the pool:
// - The I/O pool starts a thread whenever work arrives while every worker is
//   busy, and keeps max(2, hardware threads) of them once started. A task
//   may thus block its worker waiting on other tasks (the launch pipeline
//   waits on downloads and on blocking work) without starving the work it
//   waits for. Threads beyond the base count end after a spell of idleness;
//   none is started before the first work.
// - The blocking pool starts with no thread, grows on demand up to
//   `RuntimeOptions::blocking_max` threads and queues work beyond that. Its
//   threads also end when idle. Blocking work must not wait on other blocking
//   work: at the bound the waited-for work could sit in the queue.
// - Both pools run their threads under the name "larkeno-io".
//
// Work that throws ends the process (std::terminate): no exception crosses
// the core's interface, so an escaping one is a programming error.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <type_traits>
#include <utility>

namespace larkeno::runtime {

namespace detail {

// A move-only, type-erased unit of work for the pools.
class Job {
public:
    Job() = default;
    template <class F>
        requires(!std::is_same_v<std::decay_t<F>, Job>)
    explicit Job(F&& f) : impl_(std::make_unique<Impl<std::decay_t<F>>>(std::forward<F>(f))) {}
    void run() { impl_->run(); }
    explicit operator bool() const { return impl_ != nullptr; }

private:
    struct Base {
        virtual ~Base() = default;
        virtual void run() = 0;
    };
    template <class F>
    struct Impl final : Base {
        explicit Impl(F&& f) : f(std::move(f)) {}
        explicit Impl(const F& f) : f(f) {}
        void run() override { f(); }
        F f;
    };
    std::unique_ptr<Base> impl_;
};

class Pool;

// What a task and its handle share: the result, the completion flag, the
// stop source and the optional completion callback.
template <class T>
struct TaskState {
    using Stored = std::conditional_t<std::is_void_v<T>, bool, T>;

    std::mutex mutex;
    std::condition_variable_any cv;
    std::optional<Stored> value;
    bool finished = false;
    std::stop_source stop;
    // The handle was dropped (not detached): nobody waits for the result.
    std::atomic<bool> dropped{false};
    std::function<void()> on_finished;

    void complete(Stored v) {
        std::function<void()> callback;
        {
            std::lock_guard lock(mutex);
            value.emplace(std::move(v));
            finished = true;
            callback = std::move(on_finished);
        }
        cv.notify_all();
        if (callback) callback();
    }
};

}  // namespace detail

// The handle of one piece of work. Move-only. Dropping a handle that still
// owns its work requests cancellation (see the header comment for what that
// means for each kind of work); `detach` lets the work finish unobserved.
template <class T>
class [[nodiscard]] Task {
public:
    // What a cancellable wait for the result yields: the result, or nothing
    // when the waiter's stop was requested first.
    using Maybe = std::conditional_t<std::is_void_v<T>, bool, std::optional<T>>;

    Task() = default;
    explicit Task(std::shared_ptr<detail::TaskState<T>> state) : state_(std::move(state)) {}
    Task(Task&& other) noexcept = default;
    Task& operator=(Task&& other) noexcept {
        if (this != &other) {
            drop();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() { drop(); }

    // False for a default-built, moved-from or detached handle. Every call
    // below except cancel and detach needs a valid handle.
    bool valid() const { return state_ != nullptr; }

    // Requests the work to stop; the handle keeps it, so its result can still
    // be awaited (whatever the work returned when it noticed the stop).
    void cancel() {
        if (state_) state_->stop.request_stop();
    }

    // Releases the handle without cancelling: the work runs to its end and
    // its result is discarded.
    void detach() { state_.reset(); }

    bool is_finished() const {
        std::lock_guard lock(state_->mutex);
        return state_->finished;
    }

    // Waits until the work has finished.
    void join() const {
        std::unique_lock lock(state_->mutex);
        state_->cv.wait(lock, [&] { return state_->finished; });
    }

    // Waits until the work has finished or `stop` is requested; true when
    // the work finished. Returns at once when `stop` is requested.
    bool join(std::stop_token stop) const {
        std::unique_lock lock(state_->mutex);
        return state_->cv.wait(lock, stop, [&] { return state_->finished; });
    }

    // Waits at most `timeout`; true when the work finished.
    bool join_for(std::chrono::nanoseconds timeout) const {
        std::unique_lock lock(state_->mutex);
        return state_->cv.wait_for(lock, timeout, [&] { return state_->finished; });
    }

    // Waits for the work and takes its result. Call at most once.
    T get() {
        join();
        std::lock_guard lock(state_->mutex);
        if constexpr (!std::is_void_v<T>) {
            T out = std::move(*state_->value);
            state_->value.reset();
            return out;
        }
    }

    // As get(), but gives up at once when `stop` is requested: an I/O task
    // waiting on other work thereby stops waiting as soon as it is cancelled.
    Maybe get(std::stop_token stop) {
        if (!join(stop)) return Maybe{};
        if constexpr (std::is_void_v<T>) {
            return true;
        } else {
            return Maybe{get()};
        }
    }

    // Runs `callback` once the work has finished: on the thread that finishes
    // it, or at once on the calling thread when it has already finished. A
    // later call replaces an earlier callback that has not run yet. Lets an
    // event loop be woken instead of polling.
    void on_finished(std::function<void()> callback) {
        {
            std::lock_guard lock(state_->mutex);
            if (!state_->finished) {
                state_->on_finished = std::move(callback);
                return;
            }
        }
        callback();
    }

private:
    void drop() {
        if (!state_) return;
        state_->dropped.store(true);
        state_->stop.request_stop();
    }

    std::shared_ptr<detail::TaskState<T>> state_;
};

struct RuntimeOptions {
    // Base I/O workers; 0 means max(2, hardware threads).
    std::size_t io_workers = 0;
    // Upper bound of the blocking pool's threads (at least 1).
    std::size_t blocking_max = 64;
    // How long a thread beyond a pool's base count waits for work before ending.
    std::chrono::milliseconds idle_timeout{10'000};
    std::string thread_name = "larkeno-io";
};

class Runtime {
public:
    explicit Runtime(RuntimeOptions options = {});
    // Waits for every queued and running piece of work to finish.
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // Starts `fn` on the I/O workers at once. `fn` is called with a
    // std::stop_token (or without arguments when it takes none) and its
    // return value becomes the task's result.
    template <class F>
    auto spawn(F&& fn) {
        using Fn = std::decay_t<F>;
        if constexpr (std::is_invocable_v<Fn&, std::stop_token>) {
            return start<std::invoke_result_t<Fn&, std::stop_token>>(io_pool(), std::forward<F>(fn));
        } else {
            return start<std::invoke_result_t<Fn&>>(io_pool(), std::forward<F>(fn));
        }
    }

    // Starts `fn()` on the blocking pool. Once started it runs to its end,
    // whatever becomes of its handle; dropped before a thread took it (the
    // pool at its bound), it is skipped: a settings write that a newer one
    // replaced never happens.
    template <class F>
    auto spawn_blocking(F&& fn) {
        using Fn = std::decay_t<F>;
        static_assert(std::is_invocable_v<Fn&>, "blocking work takes no arguments");
        return start<std::invoke_result_t<Fn&>>(blocking_pool(), [fn = std::forward<F>(fn)]() mutable { return fn(); },
                                                true);
    }

    // Threads currently alive in each pool; for diagnostics and tests.
    std::size_t io_threads() const;
    std::size_t blocking_threads() const;

    // Waits until neither pool has work queued or running, at most `timeout`;
    // true when both are idle. For an orderly end of a short-lived process
    // (tests): no thread is then started while the process exits.
    bool wait_idle(std::chrono::milliseconds timeout);

private:
    detail::Pool& io_pool();
    detail::Pool& blocking_pool();
    static void submit(detail::Pool& pool, detail::Job job);

    template <class R, class F>
    Task<R> start(detail::Pool& pool, F&& fn, bool skip_when_dropped = false) {
        using Fn = std::decay_t<F>;
        auto state = std::make_shared<detail::TaskState<R>>();
        submit(pool, detail::Job([state, fn = std::forward<F>(fn), skip_when_dropped]() mutable {
            // No handle is left to see a result, nor a callback to run for it.
            if (skip_when_dropped && state->dropped.load()) return;
            auto call = [&]() -> decltype(auto) {
                if constexpr (std::is_invocable_v<Fn&, std::stop_token>) {
                    return fn(state->stop.get_token());
                } else {
                    return fn();
                }
            };
            if constexpr (std::is_void_v<R>) {
                call();
                state->complete(true);
            } else {
                state->complete(call());
            }
        }));
        return Task<R>(std::move(state));
    }

    std::unique_ptr<detail::Pool> io_;
    std::unique_ptr<detail::Pool> blocking_;
};

// The process-wide runtime, built on first use (thread-safe) and never shut
// down while the process lives. A failure to start it ends the process with
// "failed to start the I/O runtime".
Runtime& io_runtime();

template <class F>
auto spawn(F&& fn) {
    return io_runtime().spawn(std::forward<F>(fn));
}

template <class F>
auto spawn_blocking(F&& fn) {
    return io_runtime().spawn_blocking(std::forward<F>(fn));
}

// spawn followed by detach.
template <class F>
void spawn_detached(F&& fn) {
    spawn(std::forward<F>(fn)).detach();
}

// Sleeps for `duration` unless `stop` is requested first, in which case it
// returns at once. True when the whole duration passed.
bool sleep_for(std::chrono::nanoseconds duration, std::stop_token stop);

}  // namespace larkeno::runtime

namespace larkeno {
template <class T>
using RuntimeTask = runtime::Task<T>;
}  // namespace larkeno
