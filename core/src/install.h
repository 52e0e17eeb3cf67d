#pragma once
// The download engine: every file the launcher installs comes through here.
// Items are deduplicated, checked against what is on disk, fetched with a
// bounded number in flight, written to a ".part" file while being hashed,
// checked for size and digest, and moved into place. Failures that may pass
// on their own are retried with a growing delay.

#include "error.h"
#include "hash.h"
#include "http.h"
#include "json.h"
#include "progress.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace larkeno {

struct DownloadItem {
    std::string url;
    std::filesystem::path path;
    std::optional<std::uint64_t> size;
    std::optional<ExpectedHash> hash;
    std::optional<std::string> token;  // sent as "Authorization: Bearer {}"
};

// How the engine waits between attempts: true when the whole wait passed,
// false when `stop` was requested. Tests inject a recorder.
using RetrySleep = std::function<bool(std::chrono::milliseconds, std::stop_token)>;

struct RetryPolicy {
    RetrySleep sleep;  // empty: a real, cancellable sleep
    static const RetryPolicy& standard();
    bool wait(std::chrono::milliseconds d, std::stop_token stop) const;
};

// The wait before attempt n+1: 400 ms shifted left by n-1.
std::chrono::milliseconds retry_delay(unsigned attempt);

// The first name of a download's temporary file (see OwnTempFile for the
// names of others downloading the same file at once):
// "a.jar" -> "a.jar.part", "a.tar.gz" -> "a.tar.gz.part", "a" -> "a..part".
std::filesystem::path partial_path(const std::filesystem::path& destination);

// Drops later items whose path repeats an earlier one; the first one wins.
std::vector<DownloadItem> dedupe_downloads(std::vector<DownloadItem> items);

// True when the file must be fetched: missing, not a regular file, of another
// size, or (verify on, digest known) with another digest. Blocking.
bool needs_download(const DownloadItem& item, bool verify);

Result<void> download_missing(std::vector<DownloadItem> items, const http::HttpClient& client, Progress progress,
                              std::size_t concurrency, bool verify, std::stop_token stop = {},
                              const RetryPolicy& retry = RetryPolicy::standard());

Result<void> download_all(std::vector<DownloadItem> items, const http::HttpClient& client, Progress progress,
                          std::size_t concurrency, std::stop_token stop = {},
                          const RetryPolicy& retry = RetryPolicy::standard());

Result<void> download_file(const http::HttpClient& client, Progress progress, const DownloadItem& item,
                           std::stop_token stop = {}, const RetryPolicy& retry = RetryPolicy::standard());

// One whole (small) document, with the retry rule of downloads.
Result<std::string> fetch_bytes(const http::HttpClient& client, std::string_view url, std::stop_token stop = {},
                                const RetryPolicy& retry = RetryPolicy::standard());

// fetch_bytes, then the body read as T; a JSON failure is not retried and is
// InvalidData with the URL as `what`.
template <class T>
Result<T> fetch_json(const http::HttpClient& client, std::string_view url, std::stop_token stop = {},
                     const RetryPolicy& retry = RetryPolicy::standard()) {
    std::string body = LK_TRY(fetch_bytes(client, url, stop, retry));
    return json::read<T>(body, url);
}

// The error a cancelled operation returns to a caller that is going away.
CoreError cancelled_error(std::string_view url = {});
bool is_cancelled(const CoreError& e);

}  // namespace larkeno
