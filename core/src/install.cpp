#include "install.h"

#include "bounded.h"
#include "files.h"
#include "log.h"
#include "runtime.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unordered_set>

namespace larkeno {

namespace {

constexpr unsigned kAttempts = 4;
constexpr unsigned kAttemptsAfterMismatch = 2;

bool retryable(const CoreError& e) {
    if (e.is<error::Integrity>()) return true;
    if (auto* n = e.get_if<error::Network>()) {
        if (n->error.kind == HttpError::Kind::Cancelled) return false;
        if (!n->error.status) return true;
        auto s = *n->error.status;
        return s == 429 || (s >= 500 && s <= 599);
    }
    return false;
}

std::string bytes_text(std::uint64_t n) {
    return std::to_string(n) + " bytes";
}

// Sends GET and turns a final status outside 200-299 into a Network error
// carrying it: an unfollowed redirect or a 304 is not the file.
Result<http::Response> get(const http::HttpClient& client, std::string_view url,
                           const std::optional<std::string>& token, std::stop_token stop) {
    auto request = http::Request::get(std::string(url));
    if (token) request.bearer(*token);
    http::Response response = LK_TRY(client.send(std::move(request), stop));
    return http::error_for_status(std::move(response));
}

// One attempt of download_file. `received` counts the bytes of this attempt.
// The body goes to a temporary file of this attempt's own, never one that
// another download (of this process or another) writes or has left; it
// replaces the destination only once it has passed the checks, and is
// removed on every other way out.
Result<void> attempt_download(const http::HttpClient& client, Progress& progress, const DownloadItem& item,
                              const std::filesystem::path& part, std::uint64_t& received, std::stop_token stop) {
    http::Response response = LK_TRY(get(client, item.url, item.token, stop));

    OwnTempFile file = LK_TRY(OwnTempFile::create(part));

    std::optional<Hasher> hasher;
    if (item.hash) hasher.emplace(item.hash->kind);

    std::optional<CoreError> write_error;
    auto read = response.read([&](std::string_view chunk) {
        if (hasher) hasher->update(chunk);
        if (auto written = file.write(chunk); !written) {
            write_error = std::move(written).error();
            return false;
        }
        received += chunk.size();
        progress.add_done(chunk.size());
        return true;
    });
    if (write_error) return std::move(*write_error);
    if (!read) {
        if (stop.stop_requested()) return cancelled_error(item.url);
        return std::move(read).error();
    }

    if (item.size && *item.size != received)
        return error::Integrity{item.path, bytes_text(*item.size), bytes_text(received)};
    if (hasher) {
        std::string actual = hasher->finalize_hex();
        if (actual != item.hash->hex) return error::Integrity{item.path, item.hash->hex, actual};
    }
    return file.commit(item.path, Durability::Unflushed);
}

}  // namespace

const RetryPolicy& RetryPolicy::standard() {
    static const RetryPolicy policy{};
    return policy;
}

bool RetryPolicy::wait(std::chrono::milliseconds d, std::stop_token stop) const {
    if (sleep) return sleep(d, stop);
    return runtime::sleep_for(d, stop);
}

std::chrono::milliseconds retry_delay(unsigned attempt) {
    return std::chrono::milliseconds(400) * (1u << (attempt - 1));
}

CoreError cancelled_error(std::string_view url) {
    return CoreError::network(HttpError{HttpError::Kind::Cancelled, "operation cancelled", {}, std::string(url)});
}

bool is_cancelled(const CoreError& e) {
    auto* n = e.get_if<error::Network>();
    return n && n->error.kind == HttpError::Kind::Cancelled;
}

std::filesystem::path partial_path(const std::filesystem::path& destination) {
    // The extension is what follows the name's last dot, none when the only
    // dot leads the name; ".part" is appended to it, so a name without one
    // gets "..part". The name stays in the platform's own form: a Windows
    // name need not be valid Unicode.
    std::filesystem::path name = destination.filename();
    const auto& text = name.native();
    auto dot = text.rfind(std::filesystem::path::value_type('.'));
    bool has_extension = dot != text.npos && dot != 0;
    name += has_extension ? ".part" : "..part";
    return destination.parent_path() / name;
}

std::vector<DownloadItem> dedupe_downloads(std::vector<DownloadItem> items) {
    std::vector<DownloadItem> out;
    out.reserve(items.size());
    std::unordered_set<std::filesystem::path::string_type> seen;
    for (auto& item : items)
        if (seen.insert(item.path.native()).second) out.push_back(std::move(item));
    return out;
}

bool needs_download(const DownloadItem& item, bool verify) {
    // One status call for the type and the size.
#ifdef _WIN32
    struct _stat64 st;
    if (::_wstat64(item.path.c_str(), &st) != 0) return true;
    if ((st.st_mode & _S_IFMT) != _S_IFREG) return true;
#else
    struct stat st;
    if (::stat(item.path.c_str(), &st) != 0) return true;
    if (!S_ISREG(st.st_mode)) return true;
#endif
    if (item.size && static_cast<std::uint64_t>(st.st_size) != *item.size) return true;
    if (verify && item.hash) return !file_matches_hash(*item.hash, item.path);
    return false;
}

Result<void> download_file(const http::HttpClient& client, Progress progress, const DownloadItem& item,
                           std::stop_token stop, const RetryPolicy& retry) {
    if (item.path.has_parent_path()) {
        std::error_code ec;
        std::filesystem::create_directories(item.path.parent_path(), ec);
        if (ec) return CoreError::io(item.path.parent_path(), ec);
    }
    const auto part = partial_path(item.path);
    for (unsigned n = 1;; ++n) {
        std::uint64_t received = 0;
        auto result = attempt_download(client, progress, item, part, received, stop);
        if (result) return result;
        CoreError e = std::move(result).error();
        // The attempt's temporary file is gone already, whatever the error.
        if (is_cancelled(e) || stop.stop_requested()) return cancelled_error(item.url);
        unsigned limit = e.is<error::Integrity>() ? kAttemptsAfterMismatch : kAttempts;
        if (n >= limit || !retryable(e)) return e;
        log::warn("larkeno_core::http", "download failed, retrying",
                  {{"url", item.url}, {"attempt", std::to_string(n)}, {"error", e.message()}});
        progress.sub_done(received);
        if (!retry.wait(retry_delay(n), stop)) return cancelled_error(item.url);
    }
}

Result<void> download_all(std::vector<DownloadItem> items, const http::HttpClient& client, Progress progress,
                          std::size_t concurrency, std::stop_token stop, const RetryPolicy& retry) {
    std::uint64_t total = 0;
    for (const auto& item : items)
        if (item.size) total = (total + *item.size < total) ? UINT64_MAX : total + *item.size;
    progress.add_total(total);

    std::optional<CoreError> first_error;
    auto shared_items = std::make_shared<std::vector<DownloadItem>>(std::move(items));
    bool completed = run_bounded<Result<void>>(
        shared_items->size(), std::max<std::size_t>(concurrency, 1), stop,
        [&](std::size_t i, std::shared_ptr<Completions<Result<void>>> done) {
            return runtime::spawn([i, done, client, progress, shared_items, &retry](std::stop_token token) {
                done->post(i, download_file(client, progress, (*shared_items)[i], token, retry));
            });
        },
        [&](std::size_t, Result<void> r) {
            if (r) return true;
            first_error = std::move(r).error();
            return false;
        });
    if (first_error) return std::move(*first_error);
    if (!completed) return cancelled_error();
    return ok();
}

Result<void> download_missing(std::vector<DownloadItem> items, const http::HttpClient& client, Progress progress,
                              std::size_t concurrency, bool verify, std::stop_token stop, const RetryPolicy& retry) {
    auto shared_items = std::make_shared<const std::vector<DownloadItem>>(dedupe_downloads(std::move(items)));
    const std::size_t count = shared_items->size();
    // A check is mostly one stat, far cheaper than handing a task over and
    // waking the caller for its answer. So a few workers each claim the next
    // unchecked item until none is left and report once: a large file hashed
    // in verify mode still holds up only its own worker. Items that need a
    // download are collected in the order their checks finish.
    struct Shared {
        std::atomic<std::size_t> cursor{0};
        std::mutex mutex;
        std::vector<std::size_t> needed;
    };
    auto shared = std::make_shared<Shared>();
    const std::size_t workers = std::min(count, 2 * std::max<std::size_t>(concurrency, 1));
    bool completed = run_bounded<bool>(
        workers, workers, stop,
        [&](std::size_t w, std::shared_ptr<Completions<bool>> done) {
            return runtime::spawn_blocking([w, done, shared_items, shared, verify, stop] {
                bool stopped = false;
                for (;;) {
                    if (stop.stop_requested()) {
                        stopped = true;
                        break;
                    }
                    std::size_t i = shared->cursor.fetch_add(1, std::memory_order_relaxed);
                    if (i >= shared_items->size()) break;
                    if (needs_download((*shared_items)[i], verify)) {
                        std::lock_guard lock(shared->mutex);
                        shared->needed.push_back(i);
                    }
                }
                done->post(w, !stopped);
            });
        },
        [&](std::size_t, bool finished) { return finished; });
    if (!completed) return cancelled_error();
    std::vector<DownloadItem> missing;
    {
        std::lock_guard lock(shared->mutex);
        missing.reserve(shared->needed.size());
        for (std::size_t i : shared->needed) missing.push_back((*shared_items)[i]);
    }
    return download_all(std::move(missing), client, std::move(progress), concurrency, stop, retry);
}

Result<std::string> fetch_bytes(const http::HttpClient& client, std::string_view url, std::stop_token stop,
                                const RetryPolicy& retry) {
    for (unsigned n = 1;; ++n) {
        auto result = [&]() -> Result<std::string> {
            http::Response response = LK_TRY(get(client, url, std::nullopt, stop));
            return response.read_all();
        }();
        if (result) return result;
        CoreError e = std::move(result).error();
        if (is_cancelled(e) || stop.stop_requested()) return cancelled_error(url);
        if (n >= kAttempts || !retryable(e)) return e;
        if (!retry.wait(retry_delay(n), stop)) return cancelled_error(url);
    }
}

}  // namespace larkeno
