#include "runtime.h"

#include "thread_name.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

namespace larkeno::runtime {

namespace detail {

[[noreturn]] void fatal(const char* text) {
    std::fputs(text, stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    std::abort();
}

// A thread pool that starts a new thread for work that no idle thread can
// take (up to `max`, 0 = no bound), keeps the first `base` of them and lets
// threads beyond the base end after `idle_timeout` without work. No thread is
// started before work arrives: a process that never needs the pool (a quick
// check of the files, say) does not pay for starting it.
class Pool {
public:
    Pool(std::size_t base, std::size_t max, std::chrono::milliseconds idle_timeout, std::string name)
        : base_(base), max_(max), idle_timeout_(idle_timeout), name_(std::move(name)) {}

    ~Pool() { close(); }

    // Lets the threads drain the queue and end, and joins them. Work
    // submitted afterwards runs on the submitting thread.
    void close() {
        std::vector<std::thread> threads;
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        cv_.notify_all();
        // Threads drain the queue before they end. Running work may still
        // start threads meanwhile; they are joined in the same loop.
        std::unique_lock lock(mutex_);
        for (;;) {
            for (auto& t : finished_) threads.push_back(std::move(t));
            finished_.clear();
            if (threads_.empty()) break;
            auto it = threads_.begin();
            std::thread t = std::move(it->second);
            threads_.erase(it);
            lock.unlock();
            t.join();
            lock.lock();
        }
        closed_ = true;
        lock.unlock();
        for (auto& t : threads) t.join();
    }

    void submit(Job job) {
        std::unique_lock lock(mutex_);
        if (closed_) {
            lock.unlock();
            run(job);
            return;
        }
        reap_locked();
        // Every queued job is matched by one idle thread that was woken for
        // it; only then can the job wait in the queue without delay.
        if (idle_ > queue_.size() || (max_ != 0 && threads_.size() >= max_)) {
            queue_.push_back(std::move(job));
            lock.unlock();
            cv_.notify_one();
            return;
        }
        ++running_;
        start_thread_locked(std::move(job));
    }

    // Waits until no work is queued or running, or until `deadline`; true
    // when the pool is idle.
    bool wait_idle(std::chrono::steady_clock::time_point deadline) {
        std::unique_lock lock(mutex_);
        return idle_cv_.wait_until(lock, deadline, [&] { return queue_.empty() && running_ == 0; });
    }

    std::size_t thread_count() const {
        std::lock_guard lock(mutex_);
        return threads_.size();
    }

private:
    void start_thread_locked(Job first) {
        std::thread t;
        try {
            t = std::thread([this, first = std::move(first)]() mutable { worker(std::move(first)); });
        } catch (const std::system_error&) {
            fatal("failed to start a runtime thread");
        }
        auto id = t.get_id();
        threads_.emplace(id, std::move(t));
    }

    // Joins the threads that have ended; their handles were parked by the
    // threads themselves.
    void reap_locked() {
        for (auto& t : finished_) t.join();
        finished_.clear();
    }

    void finish_job_locked() {
        --running_;
        if (running_ == 0 && queue_.empty()) idle_cv_.notify_all();
    }

    static void run(Job& job) noexcept {
        // noexcept: work that throws ends the process here.
        job.run();
        job = Job{};
    }

    void worker(Job first) {
        platform::set_current_thread_name(name_);
        std::unique_lock lock(mutex_, std::defer_lock);
        if (first) {
            run(first);
            lock.lock();
            finish_job_locked();
        } else {
            lock.lock();
        }
        for (;;) {
            if (queue_.empty()) {
                if (stopping_) break;
                ++idle_;
                bool woken;
                auto has_work = [&] { return !queue_.empty() || stopping_; };
                if (threads_.size() > base_) {
                    woken = cv_.wait_for(lock, idle_timeout_, has_work);
                } else {
                    cv_.wait(lock, has_work);
                    woken = true;
                }
                --idle_;
                // Several idle threads may time out together: only those
                // beyond the base count end.
                if (!woken && threads_.size() > base_) break;
                continue;
            }
            Job job = std::move(queue_.front());
            queue_.pop_front();
            ++running_;
            lock.unlock();
            run(job);
            lock.lock();
            finish_job_locked();
        }
        // Park this thread's own handle so that someone else joins it.
        auto it = threads_.find(std::this_thread::get_id());
        if (it != threads_.end()) {
            finished_.push_back(std::move(it->second));
            threads_.erase(it);
        }
    }

    const std::size_t base_;
    const std::size_t max_;
    const std::chrono::milliseconds idle_timeout_;
    const std::string name_;

    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<Job> queue_;
    std::unordered_map<std::thread::id, std::thread> threads_;
    std::vector<std::thread> finished_;
    std::size_t idle_ = 0;
    std::size_t running_ = 0;  // jobs being run
    std::condition_variable idle_cv_;
    bool stopping_ = false;
    bool closed_ = false;
};

}  // namespace detail

Runtime::Runtime(RuntimeOptions options) {
    std::size_t io = options.io_workers;
    if (io == 0) io = std::max<std::size_t>(2, std::thread::hardware_concurrency());
    auto blocking_max = std::max<std::size_t>(1, options.blocking_max);
    io_ = std::make_unique<detail::Pool>(io, 0, options.idle_timeout, options.thread_name);
    blocking_ = std::make_unique<detail::Pool>(0, blocking_max, options.idle_timeout, options.thread_name);
}

Runtime::~Runtime() {
    // I/O work may be waiting on blocking work: close the I/O pool first.
    // Both pools stay valid until the end, so late work can still be started.
    io_->close();
    blocking_->close();
}

detail::Pool& Runtime::io_pool() { return *io_; }
detail::Pool& Runtime::blocking_pool() { return *blocking_; }
void Runtime::submit(detail::Pool& pool, detail::Job job) { pool.submit(std::move(job)); }
std::size_t Runtime::io_threads() const { return io_->thread_count(); }
std::size_t Runtime::blocking_threads() const { return blocking_->thread_count(); }

bool Runtime::wait_idle(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Work in one pool may start work in the other: both must be idle at once.
    for (;;) {
        if (!io_->wait_idle(deadline) || !blocking_->wait_idle(deadline)) return false;
        if (io_->wait_idle(std::chrono::steady_clock::now())) return true;
    }
}

Runtime& io_runtime() {
    // Built once and deliberately never destroyed: work may still be running
    // when the process exits, and joining it there could hang the exit.
    static Runtime* runtime = [] {
        try {
            return new Runtime();
        } catch (...) {
            detail::fatal("failed to start the I/O runtime");
        }
    }();
    return *runtime;
}

bool sleep_for(std::chrono::nanoseconds duration, std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any cv;
    std::unique_lock lock(mutex);
    cv.wait_for(lock, stop, duration, [] { return false; });
    return !stop.stop_requested();
}

}  // namespace larkeno::runtime
