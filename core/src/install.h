#pragma once
// The download engine: every file the launcher installs comes through here.
// Items are deduplicated, checked against what is on disk, fetched with a
// bounded number in flight, written to a ".part" file while being hashed,
// checked for size (a body that runs past the item's size is stopped there)
// and digest, and moved into place. Failures that may pass
// on their own are retried with a growing delay.

#include "error.h"
#include "hash.h"
#include "http.h"
#include "json.h"
#include "platform.h"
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

// A list of downloads that its owner keeps in a compact form of its own: the
// engine makes each item only while it checks or fetches it, so a long list
// (the asset objects) never exists as a vector of items.
class DownloadSource {
public:
    virtual ~DownloadSource() = default;
    virtual std::size_t size() const = 0;
    // Stands for item i's destination: two keys are equal exactly when the
    // two paths are the same text. Valid as long as the source lives.
    virtual std::string_view destination_key(std::size_t i) const = 0;
    // Item i's `size`, without making the item.
    virtual std::optional<std::uint64_t> known_size(std::size_t i) const = 0;
    // Item i: one the source holds, or `scratch` filled in. Called from
    // several threads at once, each with a scratch item of its own.
    virtual const DownloadItem& item(std::size_t i, DownloadItem& scratch) const = 0;
    // What one check worker keeps from one item to the next.
    struct CheckScratch {
        DownloadItem item;
        FileDigests digests;                      // verify mode's digest state and read buffer
        std::filesystem::path::string_type text;  // a path's text being built
        // Verify mode: the last file checked had to be fetched, so the next
        // is looked up by name before it is opened (see needs_download).
        bool expect_missing = false;
        // The highest directory above a missing file that this checker found
        // missing too: every file below it is missing without a lookup.
        std::filesystem::path::string_type missing_dir;
        // A directory that a source looks its files up in, opened by this
        // worker: many threads looking up through one open directory
        // contend on it.
        std::optional<platform::DirectoryLookup> directory;
    };
    // needs_download of item i; a source may answer without making the item.
    virtual bool needs_download(std::size_t i, bool verify, CheckScratch& scratch) const;
};

// True when the file must be fetched: missing, not a regular file, of another
// size, or (verify on, digest known) with another digest. Blocking.
bool needs_download(const DownloadItem& item, bool verify);
// The same with a checker's own digest state, kept from one file to the next.
bool needs_download(const DownloadItem& item, bool verify, FileDigests& digests);

Result<void> download_missing(std::vector<DownloadItem> items, const http::HttpClient& client, Progress progress,
                              std::size_t concurrency, bool verify, std::stop_token stop = {},
                              const RetryPolicy& retry = RetryPolicy::standard());

// The same for a source; it must outlive the call.
Result<void> download_missing(const DownloadSource& source, const http::HttpClient& client, Progress progress,
                              std::size_t concurrency, bool verify, std::stop_token stop = {},
                              const RetryPolicy& retry = RetryPolicy::standard());

// The two halves of download_missing for a source, for a caller that checks
// a list before its turn to fetch it comes: the positions of the items that
// must be fetched (the first item of each destination only, in no particular
// order), then the fetching of items by position, as download_all fetches a
// list (their known sizes added to the total first, the largest started
// first).
Result<std::vector<std::size_t>> missing_positions(const DownloadSource& source, std::size_t concurrency, bool verify,
                                                   std::stop_token stop = {});
Result<void> download_positions(const DownloadSource& source, std::vector<std::size_t> positions,
                                const http::HttpClient& client, Progress progress, std::size_t concurrency,
                                std::stop_token stop = {}, const RetryPolicy& retry = RetryPolicy::standard());

Result<void> download_all(std::vector<DownloadItem> items, const http::HttpClient& client, Progress progress,
                          std::size_t concurrency, std::stop_token stop = {},
                          const RetryPolicy& retry = RetryPolicy::standard());

Result<void> download_file(const http::HttpClient& client, Progress progress, const DownloadItem& item,
                           std::stop_token stop = {}, const RetryPolicy& retry = RetryPolicy::standard());

// One whole (small) document, with the retry rule of downloads; one larger
// than http::kMaxDocumentSize after decoding is InvalidData, not retried.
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
