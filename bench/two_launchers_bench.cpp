// Two launchers on one data directory: what goes wrong when two processes
// write the same files at once. two_launchers_bench.sh runs it against a
// local nginx; the command `run` starts this program again as child
// processes and prints one line per scenario:
//
//   saves   two processes save settings.json <count> times each, each save
//           followed by a read of the file: failed saves, and reads that saw
//           an empty file or a file that was no whole save.
//   runtime two launches install the same Java runtime at once, <runs> times:
//           how many runs had a failed launch, the errors, and how often the
//           staging directory stayed behind.
//   race    process A downloads a file; B starts the same download once A
//           has most of it, and is killed the moment A ends, <runs> times:
//           how often A reported success with a destination whose digest is
//           wrong, and how often A failed.
//
// Commands:
//   two_launchers_bench generate <www> <base-url>
//       Writes files/big.bin (16 MiB) and the Adoptium answer for the
//       archive java/<name> that the script packed; prints nothing.
//   two_launchers_bench run <work> <base-url> [save-count] [runs]
//   two_launchers_bench save <settings.json> <tag> <count>        (child)
//   two_launchers_bench java <data-dir> <adoptium-root>           (child)
//   two_launchers_bench fetch <dest> <url> <sha1> <size>          (child)

#include "bench_common.h"
#include "child_process.h"
#include "files.h"
#include "install.h"
#include "java.h"
#include "settings.h"

#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace larkeno;
using namespace larkeno::bench;

const char* const larkeno::bench::kProgramName = "two_launchers_bench";

namespace {

constexpr std::uint64_t kSeed = 0x6c61726b656e6f12ULL;
constexpr std::size_t kBigSize = 16u << 20;
constexpr const char* kArchiveName = "OpenJDK21U-jre_x64_linux.tar.gz";

fs::path self_exe() { return fs::read_symlink("/proc/self/exe"); }

Settings tagged_settings(const std::string& tag, int i) {
    Settings s;
    // Lengths differ between the writers, so that a mix of two saves shows.
    s.jvm_args = tag + "-" + std::to_string(i) + (tag == "A" ? "" : std::string(40, 'x'));
    s.memory_max_mb = 2000 + static_cast<std::uint32_t>(i);
    s.memory_min_mb = 1000;
    return s;
}

// "whole", "empty" or "mixed": whether `bytes` is exactly one save of a writer.
std::string classify(const std::string& bytes) {
    if (bytes.empty()) return "empty";
    for (const std::string tag : {"A", "B"}) {
        auto at = bytes.find("\"jvmArgs\": \"" + tag + "-");
        if (at == std::string::npos) continue;
        int i = std::atoi(bytes.c_str() + at + 14);
        auto expected = settings_to_json(tagged_settings(tag, i));
        if (expected && *expected == bytes) return "whole";
    }
    return "mixed";
}

int child_save(const fs::path& file, const std::string& tag, int count) {
    int failed = 0;
    std::map<std::string, int> reads;
    std::string first_error;
    for (int i = 0; i < count; ++i) {
        auto saved = tagged_settings(tag, i).save(file);
        if (!saved) {
            ++failed;
            if (first_error.empty()) first_error = saved.error().message();
        }
        auto bytes = read_file(file);
        ++reads[bytes ? classify(*bytes) : "unreadable"];
    }
    std::printf("failed %d empty %d mixed %d unreadable %d error %s\n", failed, reads["empty"], reads["mixed"],
                reads["unreadable"], first_error.c_str());
    return 0;
}

int child_java(const fs::path& data, const std::string& adoptium) {
    ServiceRoots roots;
    roots.adoptium_api = adoptium;
    java::JavaContext context{DataDir{data}, JavaConfig{21, JavaDistribution::Temurin, JavaImageType::Jre},
                              *http::build_http_client(), roots};
    auto runtime = java::ensure_java_runtime(context, 21, std::nullopt, Progress::channel().sender);
    if (!runtime) {
        std::printf("error %s\n", runtime.error().message().c_str());
        return 1;
    }
    std::printf("ok\n");
    return 0;
}

int child_fetch(const fs::path& dest, const std::string& url, const std::string& sha1, std::uint64_t size) {
    DownloadItem item{url, dest, size, ExpectedHash::sha1(sha1), std::nullopt};
    auto done = download_file(*http::build_http_client(), Progress::channel().sender, item);
    if (!done) {
        std::printf("error %s\n", done.error().message().c_str());
        return 1;
    }
    std::printf("ok\n");
    return 0;
}

struct Child {
    platform::ChildProcess process;
    fs::path output;

    int wait() {
        auto status = process.wait(std::stop_token{});
        if (!status || !*status) die("lost a child process");
        return **status;
    }
    void kill() { ::kill(static_cast<pid_t>(process.id()), SIGKILL); }
    // The last line of the output: the result (log lines come before it).
    std::string text() const {
        auto bytes = read_file(output);
        std::string s = bytes ? *bytes : std::string();
        while (!s.empty() && s.back() == '\n') s.pop_back();
        auto newline = s.rfind('\n');
        return newline == std::string::npos ? s : s.substr(newline + 1);
    }
};

Child spawn(const fs::path& work, const std::string& name, std::vector<std::string> args) {
    platform::ProcessCommand command{self_exe(), std::move(args), work};
    fs::path output = work / (name + ".out");
    auto process = platform::spawn_process(command, output);
    if (!process) die(process.error().message());
    return Child{std::move(*process), output};
}

void scenario_saves(const fs::path& work, int count) {
    fs::path dir = work / "saves";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string file = (dir / "settings.json").string();
    Child a = spawn(work, "save-a", {"save", file, "A", std::to_string(count)});
    Child b = spawn(work, "save-b", {"save", file, "B", std::to_string(count)});
    a.wait();
    b.wait();
    int failed = 0, empty = 0, mixed = 0, unreadable = 0;
    std::string error;
    for (Child* c : {&a, &b}) {
        int f = 0, e = 0, m = 0, u = 0;
        char text[512] = {};
        std::sscanf(c->text().c_str(), "failed %d empty %d mixed %d unreadable %d error %511[^\n]", &f, &e, &m, &u,
                    text);
        failed += f, empty += e, mixed += m, unreadable += u;
        if (error.empty()) error = text;
    }
    std::size_t left = 0;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().filename() != "settings.json") ++left;
    std::printf("saves   %d saves: failed %d; %d reads: empty %d, mixed %d, unreadable %d; files left %zu%s%s\n",
                2 * count, failed, 2 * count, empty, mixed, unreadable, left, error.empty() ? "" : "; first error: ",
                error.c_str());
}

void scenario_runtime(const fs::path& work, const std::string& base, int runs) {
    int failed_runs = 0, staging_left = 0;
    std::map<std::string, int> errors;
    for (int r = 0; r < runs; ++r) {
        fs::path data = work / "runtime-data";
        fs::remove_all(data);
        Child a = spawn(work, "java-a", {"java", data.string(), base});
        Child b = spawn(work, "java-b", {"java", data.string(), base});
        int sa = a.wait(), sb = b.wait();
        if (sa != 0 || sb != 0) ++failed_runs;
        for (Child* c : {&a, &b})
            if (c->text() != "ok") ++errors[c->text()];
        if (fs::exists(data / "runtimes" / "temurin-jre-21.installing")) ++staging_left;
        bool installed = java::read_runtime_marker(data / "runtimes" / "temurin-jre-21").has_value();
        if (!installed) ++errors["no runtime installed afterwards"];
    }
    std::printf("runtime %d runs: %d with a failed launch; staging left %d", runs, failed_runs, staging_left);
    for (const auto& [text, n] : errors) std::printf("; %dx %s", n, text.c_str());
    std::printf("\n");
}

std::uintmax_t size_or_zero(const fs::path& p) {
    std::error_code ec;
    auto n = fs::file_size(p, ec);
    return ec ? 0 : n;
}

void scenario_race(const fs::path& work, const std::string& base, int runs) {
    std::mt19937_64 rng(kSeed);
    const std::string big = random_bytes(rng, kBigSize);
    const std::string digest = sha1_hex(big);
    int wrong = 0, a_failed = 0, right = 0;
    std::map<std::string, int> errors;
    for (int r = 0; r < runs; ++r) {
        fs::path dir = work / "race";
        fs::remove_all(dir);
        fs::create_directories(dir);
        const fs::path dest = dir / "big.bin";
        const std::vector<std::string> args = {"fetch", dest.string(), base + "/files/big.bin", digest,
                                               std::to_string(kBigSize)};
        Child a = spawn(work, "fetch-a", args);
        // B starts once A has three quarters of the file on disk.
        while (size_or_zero(partial_path(dest)) < kBigSize / 4 * 3) {
            auto ended = a.process.try_wait();
            if (ended && *ended) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        Child b = spawn(work, "fetch-b", args);
        int sa = a.wait();
        b.kill();
        b.wait();
        if (sa != 0) {
            ++a_failed;
            ++errors[a.text()];
            continue;
        }
        auto bytes = read_file(dest);
        if (bytes && sha1_hex(*bytes) == digest)
            ++right;
        else
            ++wrong;
    }
    std::printf("race    %d runs: A succeeded with the right digest %d, A succeeded with a wrong digest %d, "
                "A failed %d",
                runs, right, wrong, a_failed);
    for (const auto& [text, n] : errors) std::printf("; %dx %s", n, text.c_str());
    std::printf("\n");
}

int generate(const fs::path& www, const std::string& base) {
    std::mt19937_64 rng(kSeed);
    write_file(www / "files" / "big.bin", random_bytes(rng, kBigSize));
    auto archive = read_file(www / "java" / kArchiveName);
    if (!archive) die(archive.error().message());
    nlohmann::ordered_json answer = nlohmann::ordered_json::array();
    answer.push_back({{"binary",
                       {{"package",
                         {{"name", kArchiveName},
                          {"link", base + "/java/" + kArchiveName},
                          {"checksum", sha256_hex(*archive)},
                          {"size", archive->size()}}}}},
                      {"release_name", "jdk-21.0.5+11"}});
    write_file(www / "v3" / "assets" / "latest" / "21" / "hotspot", answer.dump());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 3 && args[0] == "generate") return generate(args[1], args[2]);
    if (args.size() == 4 && args[0] == "save") return child_save(args[1], args[2], std::stoi(args[3]));
    if (args.size() == 3 && args[0] == "java") return child_java(args[1], args[2]);
    if (args.size() == 5 && args[0] == "fetch") return child_fetch(args[1], args[2], args[3], std::stoull(args[4]));
    if (args.size() >= 3 && args[0] == "run") {
        const fs::path work = args[1];
        const int count = args.size() > 3 ? std::stoi(args[3]) : 400;
        const int runs = args.size() > 4 ? std::stoi(args[4]) : 7;
        scenario_saves(work, count);
        scenario_runtime(work, args[2], runs);
        scenario_race(work, args[2], runs);
        return 0;
    }
    die("usage: two_launchers_bench generate <www> <base> | run <work> <base> [save-count] [runs]");
}
