#include "file_lock.h"

#include "log.h"
#include "runtime.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <utility>

namespace larkeno {

namespace fs = std::filesystem;

// This process's turn at one lock file: threads wait on each other here,
// and only the thread whose turn it is asks the system for the lock.
struct FileLock::Turn {
    std::mutex mutex;
    std::condition_variable_any cv;
    bool held = false;

    void end() {
        {
            std::lock_guard lock(mutex);
            held = false;
        }
        cv.notify_all();
    }
};

namespace {

constexpr std::string_view kLogTarget = "larkeno_core::files";
// Tries of a lock that another process holds: soon at first, then less
// often, so a short installation is not waited for long and a long one
// costs little.
constexpr std::chrono::milliseconds kFirstRetry{5};
constexpr std::chrono::milliseconds kLongestRetry{100};

std::mutex g_turns_mutex;

std::shared_ptr<FileLock::Turn> turn_for(const fs::path& lock_path) {
    static std::map<fs::path, std::weak_ptr<FileLock::Turn>> turns;
    std::lock_guard guard(g_turns_mutex);
    std::erase_if(turns, [](const auto& kv) { return kv.second.expired(); });
    std::error_code ec;
    fs::path key = fs::absolute(lock_path, ec);
    if (ec) key = lock_path;
    std::weak_ptr<FileLock::Turn>& slot = turns[key.lexically_normal()];
    std::shared_ptr<FileLock::Turn> turn = slot.lock();
    if (!turn) {
        turn = std::make_shared<FileLock::Turn>();
        slot = turn;
    }
    return turn;
}

}  // namespace

fs::path lock_file_for(const fs::path& path) {
    fs::path lock = path;
    lock += ".lock";
    return lock;
}

Result<std::optional<FileLock>> lock_file(const fs::path& lock_path, std::stop_token stop) {
    std::shared_ptr<FileLock::Turn> turn = turn_for(lock_path);
    {
        std::unique_lock lock(turn->mutex);
        if (!turn->cv.wait(lock, stop, [&] { return !turn->held; })) return std::optional<FileLock>();
        turn->held = true;
    }
    // From here the turn is this thread's; every way out must end it or
    // hand it to the FileLock.
    FileLock::Native* native = nullptr;
    if (std::optional<IoError> failure = platform::open_lock_file(lock_path, native)) {
        turn->end();
        return CoreError::io(lock_path, std::move(*failure));
    }
    std::chrono::milliseconds wait = kFirstRetry;
    bool logged = false;
    for (;;) {
        Result<bool> taken = platform::try_lock_file(*native, lock_path);
        if (!taken || *taken) {
            if (!taken) {
                platform::close_lock_file(native);
                turn->end();
                return std::move(taken).error();
            }
            FileLock held;
            held.turn_ = std::move(turn);
            held.native_ = native;
            return std::optional<FileLock>(std::move(held));
        }
        if (!logged) {
            log::info(kLogTarget, "waiting for another launcher", {{"lock", path_display(lock_path)}});
            logged = true;
        }
        if (!runtime::sleep_for(wait, stop)) {
            platform::close_lock_file(native);
            turn->end();
            return std::optional<FileLock>();
        }
        wait = std::min(wait * 2, kLongestRetry);
    }
}

FileLock::FileLock(FileLock&& other) noexcept
    : turn_(std::move(other.turn_)), native_(std::exchange(other.native_, nullptr)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        release();
        turn_ = std::move(other.turn_);
        native_ = std::exchange(other.native_, nullptr);
    }
    return *this;
}

FileLock::~FileLock() { release(); }

void FileLock::release() {
    if (native_) platform::close_lock_file(std::exchange(native_, nullptr));
    if (turn_) std::exchange(turn_, nullptr)->end();
}

}  // namespace larkeno
