#pragma once
// Helpers shared by the benchmark drivers: failing loudly, deterministic
// random contents, writing fixture files, digests, and timing rounds.

#include "hash.h"
#include "progress.h"
#include "runtime.h"
#include "service_roots.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>

namespace larkeno::bench {

using Clock = std::chrono::steady_clock;

// The game and loader versions install_bench generates and play_bench plays.
inline constexpr const char* kMinecraft = "1.21.1";
inline constexpr const char* kLoader = "0.16.9";

// Each driver defines its own name, the prefix of its error messages.
extern const char* const kProgramName;

// Prints "<program>: <text>" to standard error and exits with status 1.
[[noreturn]] void die(const std::string& text);

// `size` bytes from `rng`, eight at a time; the last value is cut short.
std::string random_bytes(std::mt19937_64& rng, std::size_t size);

// Writes `bytes` to `path`, creating the parent directories.
void write_file(const std::filesystem::path& path, std::string_view bytes);

std::string sha1_hex(std::string_view bytes);
std::string sha256_hex(std::string_view bytes);

// `url` without trailing slashes, so that "/path" can be appended.
std::string without_trailing_slashes(std::string url);

// Points the game's and the loader's services at `origin`, laid out as the
// generated files are (install_bench generate).
void point_game_services_at(ServiceRoots& roots, const std::string& origin);

double elapsed_ms(Clock::time_point start, Clock::time_point end);

// User and system time of every thread of this process so far, in ms: on a
// machine that others load, the work done moves less than the time it took.
double cpu_ms();

// "done=<n> total=<n>" for a round's line.
std::string progress_counts(const ProgressValue& value);

// Peak resident size of this process so far, in KiB.
long max_rss_kb();

// One timed round: its time, its CPU time, and what its line adds after the
// fixed fields.
struct RoundTime {
    double ms = 0;
    double cpu_ms = 0;
    std::string detail;
};

// Both clocks from its start: `RoundSpan span; work(); return span.stop();`.
struct RoundSpan {
    Clock::time_point wall = Clock::now();
    double cpu = cpu_ms();
    RoundTime stop(std::string detail = {}) const;
};

// Runs round(1) .. round(rounds), printing for each
// "round <n> ms <ms> cpu_ms <cpu> maxrss_kb <peak> <detail>". The scripts time whole
// processes around a single round and read the in-process time from here.
// The I/O runtime is started before the first round, as the launcher has it
// running long before a Play.
// Has the HTTP library set up, as a running launcher has it long before a
// Play (the client sets libcurl up at its first transfer) and as the
// limit's is when its timing starts: one request to a closed loopback port,
// which leaves no connection behind.
void load_http_library();

// With `requests` (the rounds send requests), the HTTP library is loaded
// before the first round; a round that sends none (a check of present
// files) does without it, in the whole process too.
template <class Round>
void run_rounds(int rounds, bool requests, Round&& round) {
    // The launcher's I/O runtime runs from its start on, long before a Play.
    (void)runtime::io_runtime();
    if (requests) load_http_library();
    for (int r = 1; r <= rounds; ++r) {
        RoundTime t = round(r);
        std::printf("round %d ms %.1f cpu_ms %.1f maxrss_kb %ld %s\n", r, t.ms, t.cpu_ms, max_rss_kb(),
                    t.detail.c_str());
        std::fflush(stdout);
    }
}

}  // namespace larkeno::bench
