#pragma once
// The launch progress: a single-value watch channel. The sending side
// (`Progress`) is a cheap shared handle held by the launch pipeline, the
// installers and every running download; the one receiving side
// (`ProgressReceiver`) belongs to the application, which shows the latest value.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>

namespace larkeno {

struct ProgressValue {
    std::uint64_t done = 0;   // bytes received so far in the current stage
    std::uint64_t total = 0;  // bytes announced for the current stage
    std::uint8_t stage = 0;   // the current launch stage

    bool operator==(const ProgressValue&) const = default;
};

namespace detail {
struct ProgressShared;
}

class ProgressReceiver;
struct ProgressChannel;

// The sending side. Copies share one channel; the receiver's wait fails once
// every copy has been dropped. Each operation is one locked change of the
// value and wakes the receiver, even when the value stays the same.
class Progress {
public:
    // A new channel holding {done 0, total 0, stage 0}.
    static ProgressChannel channel();

    Progress(const Progress& other);
    Progress(Progress&& other) noexcept;
    Progress& operator=(const Progress& other);
    Progress& operator=(Progress&& other) noexcept;
    ~Progress();

    // Sets the stage and resets done and total to 0.
    void set_stage(std::uint8_t stage);
    // Saturating additions.
    void add_total(std::uint64_t bytes);
    void add_done(std::uint64_t bytes);
    // Saturating subtraction (the bytes of a failed download attempt).
    void sub_done(std::uint64_t bytes);

    // The current value.
    ProgressValue snapshot() const;

private:
    explicit Progress(std::shared_ptr<detail::ProgressShared> shared);
    void release();
    std::shared_ptr<detail::ProgressShared> shared_;
    friend class ProgressReceiver;
};

// The receiving side: one per channel, move-only.
class ProgressReceiver {
public:
    enum class Wait {
        Changed,    // a value not seen yet is present
        Closed,     // every sender is gone and every value has been seen
        Cancelled,  // the stop token was triggered first
        TimedOut,
    };

    ProgressReceiver(ProgressReceiver&&) noexcept = default;
    ProgressReceiver& operator=(ProgressReceiver&&) noexcept = default;
    ProgressReceiver(const ProgressReceiver&) = delete;
    ProgressReceiver& operator=(const ProgressReceiver&) = delete;

    // Waits until a value not seen yet is present. A value written before the
    // last sender went away is still reported as Changed before Closed.
    Wait changed(std::stop_token stop = {});
    Wait changed_for(std::chrono::nanoseconds timeout, std::stop_token stop = {});

    // True when a value not seen yet is present.
    bool has_changed() const;
    // Reads the current value and marks it seen.
    ProgressValue borrow_and_update();
    // Reads the current value without marking it seen.
    ProgressValue snapshot() const;

    // Calls `observer` with every stage set from now on, right after the
    // change, on the setting thread. The value itself keeps only the latest
    // stage; this is for tests and diagnostics that need each one.
    void observe_stages(std::function<void(std::uint8_t)> observer);

private:
    explicit ProgressReceiver(std::shared_ptr<detail::ProgressShared> shared);
    std::shared_ptr<detail::ProgressShared> shared_;
    std::uint64_t seen_ = 0;
    friend class Progress;
};

struct ProgressChannel {
    Progress sender;
    ProgressReceiver receiver;
};

}  // namespace larkeno
