/*
 * Backs the drivers that generate fixture files and time work on them. A failed open or write ends
 * the process through die, so callers get no status to check. A round's times are differences
 * between readings taken when a RoundSpan is made and those stop takes, while peak memory is read
 * apart from the span. File contents depend on the order of draws from the caller's generator, so
 * reordering calls changes the data set.
 */
#include "bench_common.h"

#include "http.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sys/resource.h>

namespace larkeno::bench {

void die(const std::string& text) {
    std::cerr << kProgramName << ": " << text << '\n';
    std::exit(1);
}

std::string random_bytes(std::mt19937_64& rng, std::size_t size) {
    // Rounds up to a multiple of 8 so that each memcpy stays in bounds: 13 bytes become 16, filled
    // by two draws, then cut back to 13. A size of 0 draws nothing.
    std::string bytes((size + 7) & ~std::size_t{7}, '\0');
    for (std::size_t i = 0; i < bytes.size(); i += 8) {
        std::uint64_t v = rng();
        std::memcpy(bytes.data() + i, &v, 8);
    }
    bytes.resize(size);
    return bytes;
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) die("cannot write " + path.string());
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Flushing here brings out errors on buffered bytes, which the stream's destructor would drop
    // silently.
    if (!out.flush()) die("cannot write " + path.string());
}

std::string sha1_hex(std::string_view bytes) { return digest_hex(HashKind::Sha1, bytes); }
std::string sha256_hex(std::string_view bytes) { return digest_hex(HashKind::Sha256, bytes); }

std::string without_trailing_slashes(std::string url) {
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

void point_game_services_at(ServiceRoots& roots, const std::string& origin) {
    roots.version_manifest = origin + "/mc/game/version_manifest_v2.json";
    roots.loader_metadata = origin + "/v2";
    roots.asset_objects = origin + "/assets";
    // Unlike the other roots, this one ends in a slash.
    roots.maven_repository = origin + "/libraries/";
}

double elapsed_ms(Clock::time_point start, Clock::time_point end) {
    return std::chrono::duration<double, std::milli>(end - start).count();
}

void load_http_library() {
    auto client = http::build_http_client();
    // The result is dropped because the request is expected to fail; only its side effect of
    // setting up the library matters.
    if (client) (void)client->send(http::Request::get("http://127.0.0.1:1/"));
}

double cpu_ms() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

RoundTime RoundSpan::stop(std::string detail) const {
    // The wall clock is read first, which keeps the getrusage call out of the measured time. The
    // caller's expression for detail has already run by then, so its cost is counted.
    const auto end = Clock::now();
    const double cpu_end = cpu_ms();
    return RoundTime{elapsed_ms(wall, end), cpu_end - cpu, std::move(detail)};
}

long max_rss_kb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // This is a high-water mark, so a later round never reports less than an earlier one.
    return usage.ru_maxrss;
}

std::string progress_counts(const ProgressValue& value) {
    return "done=" + std::to_string(value.done) + " total=" + std::to_string(value.total);
}

}  // namespace larkeno::bench
