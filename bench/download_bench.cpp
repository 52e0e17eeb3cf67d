// Benchmark driver for the download engine. download_bench.sh runs it against
// a local nginx; it has two commands:
//
//   download_bench generate <www-dir> <manifest> [small-count big-count
//                           [small-min small-max]]
//       Writes the data set (deterministic seed) under <www-dir> and one line
//       per file to <manifest>: "<relative path>\t<size>\t<sha1>". Small
//       files have small-min to small-max bytes (1024-65536), large ones
//       64 MiB.
//
//   download_bench engine <manifest> <base-url> <dest-dir> <verify 0|1>
//                         [concurrency] [rounds]
//       Runs download_missing over the manifest into <dest-dir> `rounds`
//       times and prints a "round" line for each (bench_common.h).
//       The call must succeed; the process fails otherwise.

#include "bench_common.h"
#include "http.h"
#include "install.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace larkeno;
using namespace larkeno::bench;

const char* const larkeno::bench::kProgramName = "download_bench";

namespace {

constexpr std::uint64_t kSeed = 0x6c61726b656e6f01ULL;

struct Entry {
    std::string rel;
    std::uint64_t size = 0;
    std::string sha1;
};

std::string hex_name(std::mt19937_64& rng) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string s(40, '0');
    for (char& c : s) c = kHex[rng() & 15];
    return s;
}

// Small files go under two-character directories named after the start of
// their names, the way content-addressed stores spread their objects; the
// large ones sit together. The large ones are spread through the list so
// that both tools meet them at the same points.
int generate(const fs::path& www, const fs::path& manifest_path, std::size_t small_count, std::size_t big_count,
             std::uint64_t small_min, std::uint64_t small_max) {
    std::mt19937_64 rng(kSeed);
    std::uniform_int_distribution<std::uint64_t> small_size(small_min, small_max);
    constexpr std::uint64_t kBig = 64ull * 1024 * 1024;

    std::ofstream manifest(manifest_path, std::ios::binary | std::ios::trunc);
    if (!manifest) die("cannot write " + manifest_path.string());

    auto add_file = [&](const std::string& rel, std::uint64_t size) {
        std::string content = random_bytes(rng, size);
        write_file(www / rel, content);
        manifest << rel << '\t' << size << '\t' << sha1_hex(content) << '\n';
    };

    std::size_t big_every = big_count ? (small_count + big_count) / big_count : 0;
    std::size_t big_done = 0;
    for (std::size_t i = 0, small_done = 0; small_done < small_count || big_done < big_count; ++i) {
        if (big_done < big_count && (small_done >= small_count || i % big_every == 0)) {
            add_file("big/big-" + std::to_string(big_done) + ".bin", kBig);
            ++big_done;
        } else {
            std::string name = hex_name(rng);
            add_file("objects/" + name.substr(0, 2) + "/" + name, small_size(rng));
            ++small_done;
        }
    }
    if (!manifest.flush()) die("cannot write " + manifest_path.string());
    return 0;
}

std::vector<Entry> read_manifest(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) die("cannot read " + path.string());
    std::vector<Entry> entries;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        std::istringstream fields(line);
        Entry e;
        if (!std::getline(fields, e.rel, '\t') || !(fields >> e.size) || !(fields >> e.sha1))
            die("bad manifest line: " + line);
        entries.push_back(std::move(e));
    }
    return entries;
}

int engine(const fs::path& manifest, std::string base_url, const fs::path& dest, bool verify,
           std::size_t concurrency, int rounds) {
    auto entries = read_manifest(manifest);
    base_url = without_trailing_slashes(std::move(base_url));
    std::vector<DownloadItem> items;
    items.reserve(entries.size());
    for (const auto& e : entries)
        items.push_back(DownloadItem{base_url + "/" + e.rel, dest / e.rel, e.size, ExpectedHash::sha1(e.sha1),
                                     std::nullopt});

    auto client = http::build_http_client();
    if (!client) die("cannot build the HTTP client: " + client.error().message());

    // A check without verify sends nothing; the cold runs verify.
    run_rounds(rounds, verify, [&](int) {
        auto channel = Progress::channel();
        auto copy = items;
        RoundSpan span;
        auto result = download_missing(std::move(copy), *client, channel.sender, concurrency, verify);
        RoundTime time = span.stop(progress_counts(channel.sender.snapshot()));
        if (!result) die("download_missing failed: " + result.error().message());
        return time;
    });
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "generate" && (args.size() == 3 || args.size() == 5 || args.size() == 7)) {
        std::size_t small = args.size() >= 5 ? std::stoul(args[3]) : 4000;
        std::size_t big = args.size() >= 5 ? std::stoul(args[4]) : 4;
        std::uint64_t small_min = args.size() == 7 ? std::stoull(args[5]) : 1024;
        std::uint64_t small_max = args.size() == 7 ? std::stoull(args[6]) : 64 * 1024;
        if (small_min > small_max) die("bad small sizes");
        return generate(args[1], args[2], small, big, small_min, small_max);
    }
    if (!args.empty() && args[0] == "engine" && args.size() >= 5 && args.size() <= 7) {
        std::size_t concurrency = args.size() >= 6 ? std::stoul(args[5]) : 12;
        int rounds = args.size() >= 7 ? std::stoi(args[6]) : 1;
        return engine(args[1], args[2], args[3], args[4] == "1", concurrency, std::max(rounds, 1));
    }
    std::cerr << "usage: download_bench generate <www-dir> <manifest> [small-count big-count [small-min small-max]]\n"
                 "       download_bench engine <manifest> <base-url> <dest-dir> <verify 0|1> [concurrency] [rounds]\n";
    return 2;
}
