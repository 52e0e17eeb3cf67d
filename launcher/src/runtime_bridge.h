#pragma once
// The bridge between the core's I/O runtime and the GUI thread.
//
// A foreground task awaits one piece of runtime work and then applies its
// result on the GUI thread. Its handle, `ForegroundTask`, cancels both when
// dropped: the runtime work is asked to stop and the result is never applied.
// `detach` lets the work finish and its result be applied unobserved. In every
// case the result is dropped when the context object (the application state)
// has been destroyed meanwhile.
//
// Results reach the GUI thread through the one `GuiExecutor`; without one (no
// application, or one already shut down) results are dropped.
#include "runtime.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

namespace larkeno::app {

// Posts functions to the GUI thread's event loop. Created by the application
// start (and by tests); results posted while none exists are dropped.
class GuiExecutor : public QObject {
    Q_OBJECT
public:
    GuiExecutor();
    ~GuiExecutor() override;
    // Runs `fn` on this object's thread at its next event; false (and `fn`
    // dropped) when no executor exists.
    static bool post(std::function<void()> fn);

private:
    static std::mutex mutex_;
    static GuiExecutor* current_;
};

namespace detail {
struct ForegroundControl {
    virtual ~ForegroundControl() = default;
    // Stops the runtime work and forgets the result closure.
    virtual void cancel() = 0;
    // Lets the work run and its closure apply without an owner.
    virtual void release() = 0;
};
}  // namespace detail

// The handle of a foreground task. Move-only; empty when default-built.
class [[nodiscard]] ForegroundTask {
public:
    ForegroundTask() = default;
    explicit ForegroundTask(std::shared_ptr<detail::ForegroundControl> control) : control_(std::move(control)) {}
    ForegroundTask(ForegroundTask&&) noexcept = default;
    ForegroundTask& operator=(ForegroundTask&& other) noexcept {
        if (this != &other) {
            reset();
            control_ = std::move(other.control_);
        }
        return *this;
    }
    ForegroundTask(const ForegroundTask&) = delete;
    ForegroundTask& operator=(const ForegroundTask&) = delete;
    ~ForegroundTask() { reset(); }

    // Cancels the task (no effect on an empty or detached handle).
    void reset() {
        if (control_) control_->cancel();
        control_.reset();
    }
    void detach() {
        if (control_) control_->release();
        control_.reset();
    }
    bool valid() const { return control_ != nullptr; }

private:
    std::shared_ptr<detail::ForegroundControl> control_;
};

namespace detail {
template <class T, class Apply>
struct ForegroundState final : ForegroundControl, std::enable_shared_from_this<ForegroundState<T, Apply>> {
    ForegroundState(QObject* context, Apply apply) : context(context), apply(std::move(apply)) {}

    std::mutex mutex;
    runtime::Task<T> work;
    QPointer<QObject> context;
    std::optional<Apply> apply;
    bool cancelled = false;

    // GUI thread. The closure goes at once, not when the work ends: it may
    // hold things the owner is about to release.
    void cancel() override {
        runtime::Task<T> dropped;
        {
            std::lock_guard lock(mutex);
            cancelled = true;
            dropped = std::move(work);  // dropping the handle cancels the work
        }
        apply.reset();
    }
    void release() override {}

    // Called on the thread that finished the work.
    void finished() {
        auto self = this->shared_from_this();
        GuiExecutor::post([self] { self->apply_on_gui(); });
    }

    void apply_on_gui() {
        runtime::Task<T> task;
        {
            std::lock_guard lock(mutex);
            if (cancelled || !work.valid()) return;
            task = std::move(work);
        }
        if (!apply) return;
        Apply fn = std::move(*apply);
        apply.reset();
        if (!context) return;  // the owner is gone: drop the result
        if constexpr (std::is_void_v<T>) {
            task.get();
            fn();
        } else {
            fn(task.get());
        }
    }
};
}  // namespace detail

// Starts a foreground task over started runtime work: once `work` finishes,
// `apply(result)` runs on the GUI thread unless the handle was dropped or
// `context` destroyed. Call on the GUI thread.
template <class T, class Apply>
ForegroundTask await_on_gui(QObject* context, runtime::Task<T> work, Apply apply) {
    auto state = std::make_shared<detail::ForegroundState<T, Apply>>(context, std::move(apply));
    state->work = std::move(work);
    // The callback keeps the state alive until the result is posted: a
    // detached task has no other owner.
    state->work.on_finished([state] { state->finished(); });
    return ForegroundTask(std::move(state));
}

// `runtime::spawn` + `await_on_gui`: `body(stop_token)` runs on the I/O workers.
template <class Body, class Apply>
ForegroundTask spawn_foreground(QObject* context, Body body, Apply apply) {
    return await_on_gui(context, runtime::spawn(std::move(body)), std::move(apply));
}

// `runtime::spawn_blocking` + `await_on_gui`: `body()` runs on the blocking pool.
template <class Body, class Apply>
ForegroundTask spawn_blocking_foreground(QObject* context, Body body, Apply apply) {
    return await_on_gui(context, runtime::spawn_blocking(std::move(body)), std::move(apply));
}

}  // namespace larkeno::app
