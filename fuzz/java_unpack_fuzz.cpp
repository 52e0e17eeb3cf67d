// A Java runtime archive is unpacked into a staging directory; whatever the
// archive holds (climbing names, absolute names, links out of the staging
// directory, links redirected by later entries, hard links to outside
// files), nothing may be created or changed outside it, and an installed
// runtime holds no link leading out of its directory.
//
// The first byte picks the mode: the rest used as the archive itself (a gzip
// tar or a ZIP), or as a plain tar that is compressed here, or read as a list
// of entries that are written into a gzip tar or a ZIP here, so that the
// fuzzer works on tar headers, names and link targets rather than on
// compressed bytes. An entry is: type byte, mode byte, name
// length byte, name, data length byte, data (a file's content or a link's
// target).
// fuzz options: -max_len=16384
#include "error.h"
#include "java.h"
#include "log.h"

#include <archive.h>
#include <archive_entry.h>

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSentinelContent = "sentinel";

struct Layout {
    fs::path root;           // the per-process temporary root
    fs::path sentinel_dir;   // must stay empty
    fs::path sentinel_file;  // must keep its content and its single link
    fs::path work;           // root/d1/d2: holds the archive and the runtime
};

const Layout& layout() {
    static const Layout l = [] {
        std::string pattern = (fs::temp_directory_path() / "larkeno-java-unpack-fuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        Layout x;
        x.root = fs::path(pattern);
        x.sentinel_dir = x.root / "sentinel";
        x.sentinel_file = x.root / "sentinel-file";
        x.work = x.root / "d1" / "d2";
        fs::create_directories(x.sentinel_dir);
        fs::create_directories(x.work);
        std::ofstream(x.sentinel_file, std::ios::binary) << kSentinelContent;
        larkeno::log::set_filter([](larkeno::log::Level, std::string_view) { return false; });
        return x;
    }();
    static const bool cleanup = [] {
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(l.root, ec);
        });
        return true;
    }();
    (void)cleanup;
    return l;
}

std::size_t entry_count(const fs::path& dir) {
    std::error_code ec;
    std::size_t n = 0;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) ++n;
    if (ec) std::abort();
    return n;
}

// Archive entries may carry modes that lock even their owner out; open every
// directory up before removing the tree.
void remove_tree(const fs::path& p) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(p, ec))) return;
    fs::remove_all(p, ec);
    if (!ec) return;
    for (fs::recursive_directory_iterator it(p, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        if (it->is_directory(ec) && !it->is_symlink(ec)) chmod(it->path().c_str(), 0700);
    }
    chmod(p.c_str(), 0700);
    ec.clear();
    fs::remove_all(p, ec);
    if (ec) std::abort();
}

bool is_within(const fs::path& base, const fs::path& p) {
    auto b = base.begin();
    auto q = p.begin();
    for (; b != base.end(); ++b, ++q)
        if (q == p.end() || *b != *q) return false;
    return true;
}

void check_outside_untouched() {
    const Layout& l = layout();
    if (entry_count(l.root) != 3 || entry_count(l.root / "d1") != 1) std::abort();
    if (entry_count(l.sentinel_dir) != 0) std::abort();
    struct stat st {};
    if (lstat(l.sentinel_file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) std::abort();
    std::ifstream in(l.sentinel_file, std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (content != kSentinelContent) std::abort();
    const std::set<std::string> allowed{"archive.zip", "archive.tar.gz", "jre", "jre.installing"};
    std::error_code ec;
    for (fs::directory_iterator it(l.work, ec), end; !ec && it != end; it.increment(ec))
        if (!allowed.contains(it->path().filename().string())) std::abort();
}

// Every link inside the installed runtime leads back inside it.
void check_installed(const fs::path& dest, const larkeno::java::JavaRuntime& runtime) {
    std::error_code ec;
    const fs::path base = fs::canonical(dest, ec);
    if (ec) std::abort();
    if (!is_within(base, fs::weakly_canonical(runtime.path, ec))) std::abort();
    for (fs::recursive_directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_symlink(ec)) continue;
        fs::path real = fs::weakly_canonical(it->path().parent_path() / fs::read_symlink(it->path(), ec), ec);
        if (ec) break;
        if (!is_within(base, real)) std::abort();
    }
}

la_ssize_t append(struct archive*, void* out, const void* buffer, size_t length) {
    static_cast<std::string*>(out)->append(static_cast<const char*>(buffer), length);
    return static_cast<la_ssize_t>(length);
}

// Entries read from the input, written with libarchive's writer. The paths
// that the names and link targets point at are added to `aimed`.
std::string build_archive(bool zip, std::string_view in, std::vector<fs::path>& aimed) {
    std::string out;
    struct archive* a = archive_write_new();
    if (zip) {
        archive_write_set_format_zip(a);
    } else {
        archive_write_set_format_pax_restricted(a);
        archive_write_add_filter_gzip(a);
    }
    archive_write_set_bytes_in_last_block(a, 1);
    if (archive_write_open(a, &out, nullptr, append, nullptr) != ARCHIVE_OK) std::abort();

    auto take = [&](std::size_t n) {
        n = std::min(n, in.size());
        std::string s(in.substr(0, n));
        in.remove_prefix(n);
        return s;
    };
    auto byte = [&]() -> unsigned { return in.empty() ? 0u : static_cast<unsigned char>(take(1)[0]); };
    while (!in.empty()) {
        unsigned type = byte() % 4;
        unsigned mode = byte();
        std::string name = take(byte() % 128);
        std::string data = take(byte());
        const fs::path staging = layout().work / "jre.installing";
        const fs::path entry = (staging / name).lexically_normal();
        aimed.push_back(entry);
        if (type >= 2) {
            aimed.push_back((entry.parent_path() / data).lexically_normal());
            aimed.push_back((staging / data).lexically_normal());
        }
        struct archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, name.c_str());
        // Owner bits always on, so that the scratch tree can be removed.
        archive_entry_set_perm(e, 0700 | (mode & 077));
        switch (type) {
            case 0:
                archive_entry_set_filetype(e, AE_IFREG);
                archive_entry_set_size(e, static_cast<la_int64_t>(data.size()));
                break;
            case 1: archive_entry_set_filetype(e, AE_IFDIR); break;
            case 2:
                archive_entry_set_filetype(e, AE_IFLNK);
                archive_entry_set_symlink(e, data.c_str());
                break;
            case 3:
                archive_entry_set_filetype(e, AE_IFREG);
                archive_entry_set_hardlink(e, data.c_str());
                break;
        }
        if (archive_write_header(a, e) >= ARCHIVE_WARN && type == 0 && !data.empty())
            archive_write_data(a, data.data(), data.size());
        archive_entry_free(e);
    }
    archive_write_close(a);
    archive_write_free(a);
    return out;
}

// `in` compressed into one gzip member.
std::string gzip(std::string_view in) {
    z_stream z{};
    if (deflateInit2(&z, 1, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) std::abort();
    std::string out(deflateBound(&z, static_cast<uLong>(in.size())) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) std::abort();
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Layout& l = layout();
    if (size == 0) return 0;
    std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    const unsigned mode = data[0] % 5;
    const bool zip = mode == 1 || mode == 3;
    std::vector<fs::path> aimed;
    const std::string bytes = mode < 2    ? std::string(rest)
                              : mode == 4 ? gzip(rest)
                                          : build_archive(zip, rest, aimed);
    // Places outside the temporary root that entries aim at and that do not
    // exist yet must not exist afterwards either.
    std::vector<fs::path> absent;
    for (const auto& p : aimed) {
        std::error_code ec;
        if (!is_within(l.root, p) && !fs::exists(fs::symlink_status(p, ec))) absent.push_back(p);
    }

    const fs::path archive = l.work / (zip ? "archive.zip" : "archive.tar.gz");
    {
        std::ofstream out(archive, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) std::abort();
    }
    const fs::path dest = l.work / "jre";
    auto installed = larkeno::java::install_java_archive(archive, dest, "fuzz-release", true);
    if (installed) {
        check_installed(dest, *installed);
    } else if (installed.error().message().empty()) {
        std::abort();
    }
    check_outside_untouched();
    for (const auto& p : absent) {
        std::error_code ec;
        if (fs::exists(fs::symlink_status(p, ec))) std::abort();
    }

    remove_tree(dest);
    remove_tree(l.work / "jre.installing");
    std::error_code ec;
    fs::remove(archive, ec);
    return 0;
}
