// What this machine allows for the engine's jobs: the benchmark scripts run
// each job here, done plainly and well, beside the engine doing it, and
// print engine ÷ limit. It links only libcurl and OpenSSL, so its start-up
// is not weighed down by anything the job does not need.
//
//   limits fetch <manifest> <base-url> <dest-dir> <threads>
//       Every file of the manifest fetched over HTTP and written below
//       <dest-dir>, its digest computed while it streams in and compared.
//       Each thread keeps one libcurl handle (so one connection) and takes
//       the next file, largest first, until none is left; chunks go through a 1 MiB buffer
//       into the file. Manifest lines: "<path>\t<size>\t<hex>" or
//       "<url path>\t<dest path>\t<size>\t<hex>"; a hex of 40 characters
//       is a SHA-1, of 64 a SHA-256.
//   limits hash <list> <threads> <sha1|sha256>
//       The digest of every file named in <list> (one path a line), read
//       128 KiB at a time.
//   limits stat <list> <threads>
//       stat(2) of every file named in <list>.
//
// Each prints "ms <time of the job> cpu_ms <user and system time of the job>
// maxrss_kb <peak resident size>"; the times leave out reading the list. A failure of any file fails the process.

#include <curl/curl.h>
#include <openssl/evp.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void die(const std::string& text) {
    std::cerr << "limits: " << text << '\n';
    std::exit(1);
}

std::vector<std::string> split_tabs(const std::string& line) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        auto tab = line.find('\t', start);
        out.push_back(line.substr(start, tab - start));
        if (tab == std::string::npos) return out;
        start = tab + 1;
    }
}

std::vector<std::string> read_lines(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) die("cannot read " + path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(std::move(line));
    return lines;
}

const EVP_MD* digest_named(const std::string& name) {
    if (name == "sha1") return EVP_sha1();
    if (name == "sha256") return EVP_sha256();
    die("unknown digest " + name);
}

std::string hex(const unsigned char* bytes, unsigned len) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < len; ++i) {
        out += kHex[bytes[i] >> 4];
        out += kHex[bytes[i] & 15];
    }
    return out;
}

// Runs job(i) for every i in [0, count) on `threads` threads, each taking
// the next index; prints the time, the CPU time and the peak resident size.
double cpu_ms() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

template <class Make>
void run(std::size_t count, unsigned threads, Make make_worker) {
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    const double cpu_start = cpu_ms();
    auto start = Clock::now();
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < std::max(threads, 1u); ++t) {
        pool.emplace_back([&] {
            auto job = make_worker();
            for (std::size_t i; (i = next.fetch_add(1)) < count;)
                if (!job(i)) failed = true;
        });
    }
    for (auto& t : pool) t.join();
    auto end = Clock::now();
    const double cpu_end = cpu_ms();
    if (failed) die("a file failed");
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("ms %.1f cpu_ms %.1f maxrss_kb %ld\n", std::chrono::duration<double, std::milli>(end - start).count(),
                cpu_end - cpu_start, usage.ru_maxrss);
}

struct Download {
    std::string url;
    std::string dest;
    unsigned long long size = 0;
    std::string hex;
};

// mkdir -p of the directory part of `path`.
bool make_parents(const std::string& path) {
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        std::string dir = path.substr(0, slash);
        if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    return true;
}

struct Transfer {
    int fd = -1;
    EVP_MD_CTX* md = nullptr;
    std::vector<char> buffer;
    std::size_t used = 0;
    unsigned long long received = 0;
    bool write_failed = false;

    bool write_all(const char* data, std::size_t len) {
        while (len > 0) {
            ssize_t n = ::write(fd, data, len);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return false;
            data += n;
            len -= static_cast<std::size_t>(n);
        }
        return true;
    }

    bool flush() {
        bool ok = write_all(buffer.data(), used);
        used = 0;
        return ok;
    }

    static std::size_t on_data(char* data, std::size_t size, std::size_t n, void* user) {
        auto* t = static_cast<Transfer*>(user);
        std::size_t len = size * n;
        EVP_DigestUpdate(t->md, data, len);
        t->received += len;
        bool ok = true;
        if (t->used + len > t->buffer.size()) ok = t->flush();
        if (ok && len >= t->buffer.size()) {
            ok = t->write_all(data, len);
        } else if (ok) {
            std::memcpy(t->buffer.data() + t->used, data, len);
            t->used += len;
        }
        if (!ok) t->write_failed = true;
        return ok ? len : 0;
    }
};

int fetch(const std::string& manifest, std::string base, const std::string& dest, unsigned threads) {
    while (!base.empty() && base.back() == '/') base.pop_back();
    std::vector<Download> downloads;
    for (const auto& line : read_lines(manifest)) {
        auto f = split_tabs(line);
        if (f.size() != 3 && f.size() != 4) die("bad manifest line: " + line);
        bool four = f.size() == 4;
        Download d;
        d.url = base + "/" + f[0];
        d.dest = dest + "/" + (four ? f[1] : f[0]);
        d.size = std::stoull(four ? f[2] : f[1]);
        d.hex = four ? f[3] : f[2];
        downloads.push_back(std::move(d));
    }
    // Largest first, as the engine starts them: a large file left to the end
    // would hold the job while the other threads have nothing left.
    std::stable_sort(downloads.begin(), downloads.end(),
                     [](const Download& a, const Download& b) { return a.size > b.size; });
    curl_global_init(CURL_GLOBAL_DEFAULT);
    const EVP_MD* sha1 = EVP_sha1();
    const EVP_MD* sha256 = EVP_sha256();

    run(downloads.size(), threads, [&] {
        struct Worker {
            CURL* easy = curl_easy_init();
            Transfer t;
            Worker() {
                t.md = EVP_MD_CTX_new();
                t.buffer.resize(1 << 20);
            }
            Worker(const Worker&) = delete;
            Worker& operator=(const Worker&) = delete;
            ~Worker() {
                if (easy) curl_easy_cleanup(easy);
                EVP_MD_CTX_free(t.md);
            }
        };
        auto w = std::make_shared<Worker>();
        curl_easy_setopt(w->easy, CURLOPT_WRITEFUNCTION, &Transfer::on_data);
        curl_easy_setopt(w->easy, CURLOPT_WRITEDATA, &w->t);
        curl_easy_setopt(w->easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(w->easy, CURLOPT_FAILONERROR, 1L);
        return [w, &downloads, sha1, sha256](std::size_t i) {
            const Download& d = downloads[i];
            Transfer& t = w->t;
            t.fd = ::open(d.dest.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (t.fd < 0 && errno == ENOENT && make_parents(d.dest))
                t.fd = ::open(d.dest.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (t.fd < 0) return false;
            EVP_DigestInit_ex(t.md, d.hex.size() == 40 ? sha1 : sha256, nullptr);
            t.used = 0;
            t.received = 0;
            t.write_failed = false;
            curl_easy_setopt(w->easy, CURLOPT_URL, d.url.c_str());
            CURLcode rc = curl_easy_perform(w->easy);
            bool ok = rc == CURLE_OK && !t.write_failed && t.flush();
            ok = ::close(t.fd) == 0 && ok;
            unsigned char md[EVP_MAX_MD_SIZE];
            unsigned len = 0;
            EVP_DigestFinal_ex(t.md, md, &len);
            return ok && t.received == d.size && hex(md, len) == d.hex;
        };
    });
    return 0;
}

int hash(const std::string& list, unsigned threads, const std::string& kind) {
    auto files = read_lines(list);
    const EVP_MD* md = digest_named(kind);
    run(files.size(), threads, [&] {
        auto buffer = std::make_shared<std::vector<char>>(128 * 1024);
        auto ctx = std::shared_ptr<EVP_MD_CTX>(EVP_MD_CTX_new(), EVP_MD_CTX_free);
        return [&files, md, buffer, ctx](std::size_t i) {
            int fd = ::open(files[i].c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) return false;
            EVP_DigestInit_ex(ctx.get(), md, nullptr);
            bool ok = true;
            for (;;) {
                ssize_t n = ::read(fd, buffer->data(), buffer->size());
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) ok = false;
                if (n <= 0) break;
                EVP_DigestUpdate(ctx.get(), buffer->data(), static_cast<std::size_t>(n));
            }
            ::close(fd);
            unsigned char out[EVP_MAX_MD_SIZE];
            unsigned len = 0;
            EVP_DigestFinal_ex(ctx.get(), out, &len);
            return ok && len > 0;
        };
    });
    return 0;
}

int stat_all(const std::string& list, unsigned threads) {
    auto files = read_lines(list);
    run(files.size(), threads, [&] {
        return [&files](std::size_t i) {
            struct stat st;
            return ::stat(files[i].c_str(), &st) == 0 && S_ISREG(st.st_mode);
        };
    });
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> a(argv + 1, argv + argc);
    if (a.size() == 5 && a[0] == "fetch") return fetch(a[1], a[2], a[3], static_cast<unsigned>(std::stoul(a[4])));
    if (a.size() == 4 && a[0] == "hash") return hash(a[1], static_cast<unsigned>(std::stoul(a[2])), a[3]);
    if (a.size() == 3 && a[0] == "stat") return stat_all(a[1], static_cast<unsigned>(std::stoul(a[2])));
    std::cerr << "usage: limits fetch <manifest> <base-url> <dest-dir> <threads>\n"
                 "       limits hash <list> <threads> <sha1|sha256>\n"
                 "       limits stat <list> <threads>\n";
    return 2;
}
