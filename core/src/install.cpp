#include "install.h"

#include "bounded.h"
#include "files.h"
#include "log.h"
#include "platform.h"
#include "runtime.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <numeric>

namespace larkeno {

namespace {

constexpr unsigned kAttempts = 4;
constexpr unsigned kAttemptsAfterMismatch = 2;
// Existence checks (a stat each) that make one check worker worth its thread;
// a slow file system (a scanner hooked into every open) still gets a few.
constexpr std::size_t kStatsPerWorker = 32;
// Stat-only checks a worker takes at once.
constexpr std::size_t kItemsPerClaim = 16;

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

// What one download worker keeps from one file to the next: the bytes it
// has not reported yet, its hasher and the directories it found clean of
// leftovers. Progress is reported in batches (at
// 256 KiB or after 10 ms), a lock and a wake-up of the reader per batch
// instead of per piece of a body; the reader looks every 50 ms.
class DownloadWorker {
public:
    DownloadWorker(Progress& progress, TempLeftovers& leftovers) : progress_(progress), leftovers_(leftovers) {}
    DownloadWorker(const DownloadWorker&) = delete;
    DownloadWorker& operator=(const DownloadWorker&) = delete;
    ~DownloadWorker() { report(); }

    Progress& progress() { return progress_; }

    void received(std::uint64_t bytes) {
        pending_ += bytes;
        if (pending_ >= kReportBytes || Clock::now() - reported_ >= kReportAfter) report();
    }
    void report() {
        if (pending_ > 0) progress_.add_done(std::exchange(pending_, 0));
        reported_ = Clock::now();
    }

    // The leftovers of dead writers at the numbered names of `part`, found
    // by one listing of each directory the batch writes into.
    void sweep_leftovers(const std::filesystem::path& part) { leftovers_.sweep(part, seen_); }
    void made_directory(const std::filesystem::path& dir) { leftovers_.made(dir, seen_); }

    Hasher& hasher(HashKind kind) {
        if (hasher_) {
            hasher_->restart(kind);
        } else {
            hasher_.emplace(kind);
        }
        return *hasher_;
    }

private:
    using Clock = std::chrono::steady_clock;
    static constexpr std::uint64_t kReportBytes = 256 * 1024;
    static constexpr std::chrono::milliseconds kReportAfter{10};

    Progress& progress_;
    std::uint64_t pending_ = 0;
    Clock::time_point reported_ = Clock::now();
    std::optional<Hasher> hasher_;
    TempLeftovers& leftovers_;  // the batch's
    TempLeftovers::Seen seen_;  // what this worker found
};

// The temporary file of an attempt. The destination's directory is made
// when the file cannot be created for want of it, not looked up for every
// file: most downloads go where earlier ones went.
Result<OwnTempFile> create_part(DownloadWorker& worker, const DownloadItem& item, const std::filesystem::path& part) {
    auto created = OwnTempFile::create(part, FileAccess::Shared, LeftoverSweep::ByCaller);
    if (!created && item.path.has_parent_path()) {
        // Made by this call, or meanwhile by another download: tried again.
        const std::filesystem::path parent = item.path.parent_path();
        std::error_code ec;
        if (platform::create_directories(parent, ec)) worker.made_directory(parent);
        if (ec) return CoreError::io(parent, ec);
        created = OwnTempFile::create(part, FileAccess::Shared, LeftoverSweep::ByCaller);
    }
    if (created) worker.sweep_leftovers(part);
    return created;
}

// One attempt of download_file. `received` counts the bytes of this attempt.
// The body goes to a temporary file of this attempt's own, never one that
// another download (of this process or another) writes or has left; it
// replaces the destination only once it has passed the checks, and is
// removed on every other way out.
Result<void> attempt_download(const http::HttpClient& client, DownloadWorker& worker, const DownloadItem& item,
                              const std::filesystem::path& part, std::uint64_t& received, std::stop_token stop) {
    http::Response response = LK_TRY(get(client, item.url, item.token, stop));

    OwnTempFile file = LK_TRY(create_part(worker, item, part));

    Hasher* hasher = item.hash ? &worker.hasher(item.hash->kind) : nullptr;

    std::optional<CoreError> write_error;
    bool too_long = false;
    auto read = response.read([&](std::string_view chunk) {
        // Not a byte past the announced size reaches the disk: a host that
        // sends more stops here, not when the disk is full.
        if (item.size && chunk.size() > *item.size - received) {
            too_long = true;
            return false;
        }
        if (hasher) hasher->update(chunk);
        if (auto written = file.write(chunk); !written) {
            write_error = std::move(written).error();
            return false;
        }
        received += chunk.size();
        worker.received(chunk.size());
        return true;
    });
    if (write_error) return std::move(*write_error);
    if (too_long) return error::Integrity{item.path, bytes_text(*item.size), "more than " + bytes_text(*item.size)};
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

// download_file with a worker's state.
Result<void> download_with(const http::HttpClient& client, DownloadWorker& worker, const DownloadItem& item,
                           std::stop_token stop, const RetryPolicy& retry) {
    const auto part = partial_path(item.path);
    for (unsigned n = 1;; ++n) {
        std::uint64_t received = 0;
        auto result = attempt_download(client, worker, item, part, received, stop);
        if (result) return result;
        CoreError e = std::move(result).error();
        // The attempt's temporary file is gone already, whatever the error.
        if (is_cancelled(e) || stop.stop_requested()) return cancelled_error(item.url);
        unsigned limit = e.is<error::Integrity>() ? kAttemptsAfterMismatch : kAttempts;
        if (n >= limit || !retryable(e)) return e;
        log::warn("larkeno_core::http", "download failed, retrying",
                  {{"url", item.url}, {"attempt", std::to_string(n)}, {"error", e.message()}});
        worker.report();
        worker.progress().sub_done(received);
        if (!retry.wait(retry_delay(n), stop)) return cancelled_error(item.url);
    }
}

// A vector of items seen as a source.
class ItemsSource final : public DownloadSource {
public:
    explicit ItemsSource(const std::vector<DownloadItem>& items) : items_(items) {}
    std::size_t size() const override { return items_.size(); }
    std::string_view destination_key(std::size_t i) const override {
        // The native text's bytes: equal exactly when the texts are.
        const auto& text = items_[i].path.native();
        return {reinterpret_cast<const char*>(text.data()), text.size() * sizeof(text[0])};
    }
    std::optional<std::uint64_t> known_size(std::size_t i) const override { return items_[i].size; }
    const DownloadItem& item(std::size_t i, DownloadItem&) const override { return items_[i]; }

private:
    const std::vector<DownloadItem>& items_;
};

// The positions of the items that come first for their destination, in
// order. The set of keys seen is one open-addressed table of positions, so
// that a list of tens of thousands of items costs no allocation per item.
std::vector<std::size_t> first_of_each_destination(const DownloadSource& source) {
    const std::size_t count = source.size();
    std::vector<std::size_t> kept;
    kept.reserve(count);
    std::size_t capacity = 16;
    while (capacity < 2 * count) capacity *= 2;
    constexpr std::size_t kEmpty = SIZE_MAX;
    std::vector<std::size_t> table(capacity, kEmpty);
    const std::hash<std::string_view> hash;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string_view key = source.destination_key(i);
        std::size_t slot = hash(key) & (capacity - 1);
        while (table[slot] != kEmpty && source.destination_key(table[slot]) != key) slot = (slot + 1) & (capacity - 1);
        if (table[slot] != kEmpty) continue;
        table[slot] = i;
        kept.push_back(i);
    }
    return kept;
}

// The first item of each destination, found by many threads at once while
// they check the items: each claims an item before checking it, and the
// claim holds only while no earlier item of the same destination has
// claimed. An item that loses its claim later is marked displaced; its check
// is then wasted, which happens only when two workers meet one destination
// at the same moment. The table is one open-addressed array of positions,
// so a long list costs no allocation per item.
class FirstClaims {
public:
    explicit FirstClaims(const DownloadSource& source) : source_(source), displaced_(source.size(), 0) {
        std::size_t capacity = 16;
        while (capacity < 2 * source.size()) capacity *= 2;
        table_ = std::vector<std::atomic<std::size_t>>(capacity);
        for (auto& slot : table_) slot.store(kEmpty, std::memory_order_relaxed);
    }

    // True when item i is, for now, the first of its destination.
    bool claim(std::size_t i) {
        const std::string_view key = source_.destination_key(i);
        const std::size_t mask = table_.size() - 1;
        std::size_t slot = std::hash<std::string_view>{}(key) & mask;
        for (;;) {
            std::size_t held = table_[slot].load(std::memory_order_acquire);
            if (held == kEmpty) {
                if (table_[slot].compare_exchange_weak(held, i, std::memory_order_acq_rel)) return true;
                continue;  // taken meanwhile: look at it again
            }
            if (source_.destination_key(held) != key) {
                slot = (slot + 1) & mask;
                continue;
            }
            if (held < i) return false;
            if (table_[slot].compare_exchange_weak(held, i, std::memory_order_acq_rel)) {
                displaced_[held] = 1;
                return true;
            }
        }
    }

    // Whether item i lost its claim; read once every claim is done.
    bool displaced(std::size_t i) const { return displaced_[i] != 0; }

private:
    static constexpr std::size_t kEmpty = SIZE_MAX;
    alignas(64) const DownloadSource& source_;
    std::vector<std::atomic<std::size_t>> table_;
    // One byte per item, each written by the one thread that displaced it.
    std::vector<std::uint8_t> displaced_;
};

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
    // Built on the text, as splitting the path into its parts would cost
    // more than the download of a small file.
    using Char = std::filesystem::path::value_type;
    std::filesystem::path::string_type text = destination.native();
    std::size_t name = 0;
    for (std::size_t i = text.size(); i-- > 0;) {
        if (text[i] == Char('/') || text[i] == Char(std::filesystem::path::preferred_separator)) {
            name = i + 1;
            break;
        }
    }
    const auto dot = text.rfind(Char('.'));
    const bool has_extension = dot != text.npos && dot > name;
    for (char c : std::string_view(has_extension ? ".part" : "..part")) text.push_back(Char(c));
    return std::filesystem::path(std::move(text));
}

std::vector<DownloadItem> dedupe_downloads(std::vector<DownloadItem> items) {
    auto kept = first_of_each_destination(ItemsSource(items));
    if (kept.size() == items.size()) return items;
    std::vector<DownloadItem> out;
    out.reserve(kept.size());
    for (std::size_t i : kept) out.push_back(std::move(items[i]));
    return out;
}

bool needs_download(const DownloadItem& item, bool verify, FileDigests& digests) {
    // A file to be hashed is opened anyway: whether it is a regular file and
    // its length come from the open file, not from a lookup of its name first.
    if (verify && item.hash) return !digests.matches(*item.hash, item.path, item.size);
    auto length = platform::regular_file_size(item.path.c_str());
    if (!length) return true;
    return item.size && *length != *item.size;
}

bool needs_download(const DownloadItem& item, bool verify) {
    FileDigests digests;
    return needs_download(item, verify, digests);
}

namespace {

// Whether the path text `text` names something below the directory `dir`.
bool below(const std::filesystem::path::string_type& text, const std::filesystem::path::string_type& dir) {
    using Char = std::filesystem::path::value_type;
    if (dir.empty() || text.size() <= dir.size() + 1 || text.compare(0, dir.size(), dir) != 0) return false;
    const Char next = text[dir.size()];
    return next == Char('/') || next == Char(std::filesystem::path::preferred_separator);
}

// For a file that has to be fetched: the highest directory above it that is
// missing too, or nothing when its own directory is there (one lookup). A
// path with ".." in it gets nothing: Windows resolves such a path by its
// text, so a file below a missing directory's name may still be there.
std::filesystem::path::string_type missing_ancestor(const std::filesystem::path& path) {
    using Char = std::filesystem::path::value_type;
    static const std::filesystem::path::string_type kDots(2, Char('.'));
    std::filesystem::path::string_type found;
    if (path.native().find(kDots) != std::filesystem::path::string_type::npos) return found;
    for (std::filesystem::path dir = path.parent_path(); dir.has_relative_path() && platform::nothing_at(dir.c_str());
         dir = dir.parent_path())
        found = dir.native();
    return found;
}

}  // namespace

bool DownloadSource::needs_download(std::size_t i, bool verify, CheckScratch& scratch) const {
    const DownloadItem& it = item(i, scratch.item);
    // A tree not installed yet (a first start) is missing from the top: its
    // files are not looked up one by one. Every lookup of a name below one
    // missing directory also takes that directory's entry in the system's
    // name cache, which many checkers at once queue on.
    if (below(it.path.native(), scratch.missing_dir)) return true;
    // A file that is not there costs an open that fails, and a failed open
    // takes the process's descriptor table lock twice, which many checkers
    // meeting missing files at once would queue on; a lookup by name takes no
    // lock. Files to be fetched come in runs, so after one the next is looked
    // up first; a file that is there is still opened, and its type and
    // length taken from the open file.
    const bool look_up_first = verify && it.hash && scratch.expect_missing;
    const bool needed = (look_up_first && larkeno::needs_download(it, false, scratch.digests)) ||
                        larkeno::needs_download(it, verify, scratch.digests);
    if (needed) scratch.missing_dir = missing_ancestor(it.path);
    scratch.expect_missing = needed;
    return needed;
}

Result<void> download_file(const http::HttpClient& client, Progress progress, const DownloadItem& item,
                           std::stop_token stop, const RetryPolicy& retry) {
    TempLeftovers leftovers;
    DownloadWorker worker(progress, leftovers);
    return download_with(client, worker, item, stop, retry);
}

// At most max(concurrency, 1) in flight: as many workers, each fetching one
// item after another, so that a worker keeps its thread and its transfer
// handle from one item to the next. The first failure cancels the others.
Result<void> download_positions(const DownloadSource& source, std::vector<std::size_t> positions,
                                const http::HttpClient& client, Progress progress, std::size_t concurrency,
                                std::stop_token stop, const RetryPolicy& retry) {
    // The largest first (a file of unknown size counts as large): a large
    // file started last would leave the other workers idle while one
    // connection carries it to the end.
    std::uint64_t total = 0;
    std::vector<std::pair<std::uint64_t, std::size_t>> by_size;
    by_size.reserve(positions.size());
    for (std::size_t i : positions) {
        const auto size = source.known_size(i);
        if (size) total = (total + *size < total) ? UINT64_MAX : total + *size;
        by_size.emplace_back(size.value_or(UINT64_MAX), i);
    }
    progress.add_total(total);
    std::stable_sort(by_size.begin(), by_size.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (std::size_t k = 0; k < by_size.size(); ++k) positions[k] = by_size[k].second;

    std::atomic<std::size_t> cursor{0};
    std::optional<CoreError> first_error;
    TempLeftovers leftovers;
    const std::size_t workers = std::min(positions.size(), std::max<std::size_t>(concurrency, 1));
    // The workers are joined before this returns, so they may use the locals.
    bool completed = run_bounded<Result<void>>(
        workers, workers, stop,
        [&](std::size_t w, std::shared_ptr<Completions<Result<void>>> done) {
            return runtime::spawn([&, w, done, client, progress](std::stop_token token) mutable {
                DownloadItem scratch;
                Result<void> result = ok();
                {
                    DownloadWorker worker(progress, leftovers);
                    while (!token.stop_requested()) {
                        std::size_t k = cursor.fetch_add(1, std::memory_order_relaxed);
                        if (k >= positions.size()) break;
                        result = download_with(client, worker, source.item(positions[k], scratch), token, retry);
                        if (!result) break;
                    }
                }  // its last bytes reported before the caller hears of the end
                done->post(w, std::move(result));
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

Result<void> download_all(std::vector<DownloadItem> items, const http::HttpClient& client, Progress progress,
                          std::size_t concurrency, std::stop_token stop, const RetryPolicy& retry) {
    std::vector<std::size_t> positions(items.size());
    std::iota(positions.begin(), positions.end(), std::size_t{0});
    return download_positions(ItemsSource(items), std::move(positions), client, std::move(progress), concurrency, stop, retry);
}

Result<void> download_missing(std::vector<DownloadItem> items, const http::HttpClient& client, Progress progress,
                              std::size_t concurrency, bool verify, std::stop_token stop, const RetryPolicy& retry) {
    return download_missing(ItemsSource(items), client, std::move(progress), concurrency, verify, stop, retry);
}

Result<void> download_missing(const DownloadSource& source, const http::HttpClient& client, Progress progress,
                              std::size_t concurrency, bool verify, std::stop_token stop, const RetryPolicy& retry) {
    std::vector<std::size_t> needed = LK_TRY(missing_positions(source, concurrency, verify, stop));
    return download_positions(source, std::move(needed), client, std::move(progress), concurrency, stop, retry);
}

Result<std::vector<std::size_t>> missing_positions(const DownloadSource& source, std::size_t concurrency, bool verify,
                                                   std::stop_token stop) {
    // A check is mostly one stat, far cheaper than handing a task over and
    // waking the caller for its answer. So a few workers each claim the next
    // unchecked item until none is left and report once: a large file hashed
    // in verify mode still holds up only its own worker. Repeated
    // destinations are dropped by the workers as they go (FirstClaims), and
    // each keeps the items it found missing until it ends.
    const std::size_t count = source.size();
    FirstClaims first(source);
    // Workers take the items in runs, from a counter on a cache line of its
    // own: one shared counter bumped for every stat would keep the line
    // moving between cores. A run that hashes is one item, so that a large
    // file holds up nothing else; a verifying worker that has just met a
    // file to fetch expects more (a missing tree) and takes a full run.
    alignas(64) std::atomic<std::size_t> cursor{0};
    std::mutex mutex;
    std::vector<std::size_t> needed;
    // A check that only stats takes a few microseconds, less than starting a
    // worker's thread: a short list gets fewer workers. Checks that hash get
    // them all.
    const std::size_t slots = 2 * std::max<std::size_t>(concurrency, 1);
    const std::size_t wanted = verify ? slots : (count + kStatsPerWorker - 1) / kStatsPerWorker;
    const std::size_t workers = std::min({count, slots, wanted});
    auto check = [&] {
        DownloadSource::CheckScratch scratch;
        std::vector<std::size_t> missing;
        while (!stop.stop_requested()) {
            const std::size_t run = verify && !scratch.expect_missing ? 1 : kItemsPerClaim;
            const std::size_t from = cursor.fetch_add(run, std::memory_order_relaxed);
            if (from >= count) break;
            for (std::size_t k = from; k < std::min(count, from + run) && !stop.stop_requested(); ++k)
                if (first.claim(k) && source.needs_download(k, verify, scratch)) missing.push_back(k);
        }
        if (!missing.empty()) {
            std::lock_guard lock(mutex);
            needed.insert(needed.end(), missing.begin(), missing.end());
        }
    };
    // The calling thread checks as well instead of waiting: a short list is
    // done before a helper would have been scheduled, and no answer has to
    // wake it. The helpers are joined before this returns, so they may use
    // the locals; each ends at its next item once `stop` is requested.
    // Starting a thread takes longer than checking hundreds of files that
    // are plainly missing: no helper is started once every item is claimed.
    std::vector<runtime::Task<void>> helpers;
    helpers.reserve(workers);
    for (std::size_t w = 1; w < workers && cursor.load(std::memory_order_relaxed) < count; ++w)
        helpers.push_back(runtime::spawn_blocking(check));
    check();
    for (auto& helper : helpers) helper.join();
    if (stop.stop_requested()) return cancelled_error();
    // An item checked before an earlier one for its destination came along.
    std::erase_if(needed, [&](std::size_t k) { return first.displaced(k); });
    return needed;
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
