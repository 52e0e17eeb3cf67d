/*
 * Keeps the latest progress value in one mutex-guarded state that the senders and the receiver
 * share. Senders change the value through modify(), which raises a version number and wakes the
 * receiver; the receiver compares that number with the last one it read. Intermediate values can
 * therefore be skipped, but not the fact that something changed. A sender count under the same
 * mutex tells the receiver when no further change can come.
 */
#include "progress.h"

#include <condition_variable>
#include <functional>
#include <limits>
#include <mutex>

namespace larkeno {

namespace detail {

struct ProgressShared {
    std::mutex mutex;
    std::condition_variable_any cv;
    ProgressValue value;
    // Bumped by every change; the receiver remembers the last one it read.
    std::uint64_t version = 0;
    // Counted by hand because the receiver also owns the shared state, so the shared_ptr count
    // would not tell how many senders are left.
    std::size_t senders = 0;
    std::function<void(std::uint8_t)> stage_observer;

    template <class F>
    void modify(F&& change) {
        {
            std::lock_guard lock(mutex);
            change(value);
            ++version;
        }
        // Notified after unlocking, so the woken receiver does not run straight into a held mutex.
        cv.notify_all();
    }
};

}  // namespace detail

namespace {

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    // Compares against the room left, as a + b itself could wrap. With a = max - 1 and b = 5, the
    // room is 1, so the result is max.
    return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

}  // namespace

ProgressChannel Progress::channel() {
    auto shared = std::make_shared<detail::ProgressShared>();
    // The private constructor does not count itself, so the first sender is entered here; no lock
    // is needed before the state is shared.
    shared->senders = 1;
    return ProgressChannel{Progress(shared), ProgressReceiver(shared)};
}

Progress::Progress(std::shared_ptr<detail::ProgressShared> shared) : shared_(std::move(shared)) {}

Progress::Progress(const Progress& other) : shared_(other.shared_) {
    if (shared_) {
        std::lock_guard lock(shared_->mutex);
        ++shared_->senders;
    }
}

// The source's place in the sender count moves along with the pointer, so the count stays as it
// is.
Progress::Progress(Progress&& other) noexcept : shared_(std::move(other.shared_)) {}

Progress& Progress::operator=(const Progress& other) {
    if (this != &other) {
        Progress copy(other);
        *this = std::move(copy);
    }
    return *this;
}

Progress& Progress::operator=(Progress&& other) noexcept {
    if (this != &other) {
        // Gives up the old channel first; if this was its last sender, its receiver is woken and
        // can see the close.
        release();
        shared_ = std::move(other.shared_);
    }
    return *this;
}

Progress::~Progress() { release(); }

void Progress::release() {
    if (!shared_) return;
    bool last;
    {
        std::lock_guard lock(shared_->mutex);
        last = --shared_->senders == 0;
    }
    // Wakes a receiver waiting for a change that can no longer come. The version stays the same,
    // which lets the receiver tell a close from a change.
    if (last) shared_->cv.notify_all();
    shared_.reset();
}

// A moved-from sender holds no channel; its operations do nothing.
void Progress::set_stage(std::uint8_t stage) {
    if (!shared_) return;
    std::function<void(std::uint8_t)> observer;
    shared_->modify([&](ProgressValue& v) {
        v.stage = stage;
        v.done = 0;
        v.total = 0;
        // Copied under the lock but called after it is released: an observer that calls snapshot()
        // would otherwise deadlock on the mutex.
        observer = shared_->stage_observer;
    });
    if (observer) observer(stage);
}

void Progress::add_total(std::uint64_t bytes) {
    if (!shared_) return;
    shared_->modify([&](ProgressValue& v) { v.total = saturating_add(v.total, bytes); });
}

void Progress::add_done(std::uint64_t bytes) {
    if (!shared_) return;
    shared_->modify([&](ProgressValue& v) { v.done = saturating_add(v.done, bytes); });
}

void Progress::sub_done(std::uint64_t bytes) {
    if (!shared_) return;
    // Stops at 0 instead of wrapping: taking 300 from 100 gives 0.
    shared_->modify([&](ProgressValue& v) { v.done = bytes > v.done ? 0 : v.done - bytes; });
}

ProgressValue Progress::snapshot() const {
    if (!shared_) return {};
    std::lock_guard lock(shared_->mutex);
    return shared_->value;
}

ProgressReceiver::ProgressReceiver(std::shared_ptr<detail::ProgressShared> shared) : shared_(std::move(shared)) {}

void ProgressReceiver::observe_stages(std::function<void(std::uint8_t)> observer) {
    std::lock_guard lock(shared_->mutex);
    // Replaces any earlier observer; an empty function turns observing off. A set_stage() already
    // under way may still call the previous one.
    shared_->stage_observer = std::move(observer);
}

ProgressReceiver::Wait ProgressReceiver::changed(std::stop_token stop) {
    std::unique_lock lock(shared_->mutex);
    // The wait returns the condition's final result, so an unseen change is reported even if a
    // stop has been requested. False means stopped with nothing to report.
    bool ready = shared_->cv.wait(lock, stop, [&] { return shared_->version != seen_ || shared_->senders == 0; });
    if (!ready) return Wait::Cancelled;
    // The version is tested first, so a last write is reported before the close. Waiting leaves
    // seen_ alone; only borrow_and_update() moves it.
    return shared_->version != seen_ ? Wait::Changed : Wait::Closed;
}

ProgressReceiver::Wait ProgressReceiver::changed_for(std::chrono::nanoseconds timeout, std::stop_token stop) {
    std::unique_lock lock(shared_->mutex);
    bool ready = shared_->cv.wait_for(lock, stop, timeout,
                                      [&] { return shared_->version != seen_ || shared_->senders == 0; });
    if (!ready) return stop.stop_requested() ? Wait::Cancelled : Wait::TimedOut;
    return shared_->version != seen_ ? Wait::Changed : Wait::Closed;
}

bool ProgressReceiver::has_changed() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->version != seen_;
}

ProgressValue ProgressReceiver::borrow_and_update() {
    std::lock_guard lock(shared_->mutex);
    // Version and value are read under one lock, so a change arriving in between cannot be marked
    // seen without being returned.
    seen_ = shared_->version;
    return shared_->value;
}

ProgressValue ProgressReceiver::snapshot() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->value;
}

}  // namespace larkeno
