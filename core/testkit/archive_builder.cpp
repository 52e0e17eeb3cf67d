/*
 * Packs lists of entries into tar.gz or ZIP bytes held in a string, and publishes such bytes on a
 * local HTTP server. The ArchiveEntry factories feed runtime_layout, whose executable
 * runtime_package fills in before it calls the builder for the platform; both builders share
 * build. FakeAdoptium ties two routes together: the JSON answer to a version query carries the
 * link, checksum and size of the archive that the other route serves.
 */
#include "testkit/archive_builder.h"

#include "testkit/digests.h"

#include <archive.h>
#include <archive_entry.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace larkeno::testkit {

ArchiveEntry ArchiveEntry::file(std::string path, std::string content, unsigned mode) {
    return {Type::File, std::move(path), std::move(content), mode};
}
ArchiveEntry ArchiveEntry::directory(std::string path, unsigned mode) {
    return {Type::Directory, std::move(path), {}, mode};
}
// The target travels in data, the field that holds a file's content, so build has to look at the
// type before it reads it.
ArchiveEntry ArchiveEntry::symlink(std::string path, std::string target) {
    return {Type::Symlink, std::move(path), std::move(target), 0777};
}
ArchiveEntry ArchiveEntry::hardlink(std::string path, std::string target) {
    return {Type::Hardlink, std::move(path), std::move(target), 0644};
}

// Pass top without a trailing slash, as one is added here. lib/ gets no directory entry of its
// own, so an unpacker has to create it from the path of lib/modules.
std::vector<ArchiveEntry> runtime_layout(const std::string& top, const std::string& exe) {
    return {ArchiveEntry::directory(top + "/"),
            ArchiveEntry::directory(top + "/bin/"),
            ArchiveEntry::file(top + "/bin/" + exe, "#!/bin/sh\n", 0755),
            ArchiveEntry::file(top + "/lib/modules", "modules"),
            ArchiveEntry::file(top + "/release", "JAVA_VERSION=\"21\"\n")};
}

std::string stand_in_program() {
    // The empty u8 literal makes the joined path literal UTF-8, so the path does not depend on the
    // system's narrow code page.
    std::ifstream in(std::filesystem::path(std::u8string(u8"" LARKENO_STAND_IN_EXE)), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    // Tested after the read, so a failed open ends here as well as an empty file.
    if (!in || bytes.str().empty()) throw std::runtime_error("cannot read the stand-in program " LARKENO_STAND_IN_EXE);
    return bytes.str();
}

// For major 21 outside Windows the name is OpenJDK21U-jre_x64_linux_hotspot.tar.gz.
RuntimePackage runtime_package(std::uint32_t major, const std::string& top, const std::string& script) {
    const std::string prefix = "OpenJDK" + std::to_string(major) + "U-jre_x64_";
#ifdef _WIN32
    (void)script;
    std::vector<ArchiveEntry> entries = runtime_layout(top, "javaw.exe");
    // The suffix must match the path runtime_layout builds from the name given above; otherwise
    // the entry would keep its placeholder script.
    for (ArchiveEntry& e : entries)
        if (e.path.ends_with("/bin/javaw.exe")) e.data = stand_in_program();
    return {prefix + "windows_hotspot.zip", build_zip(entries)};
#else
    std::vector<ArchiveEntry> entries = runtime_layout(top);
    for (ArchiveEntry& e : entries)
        if (e.path.ends_with("/bin/java")) e.data = script;
    return {prefix + "linux_hotspot.tar.gz", build_tar_gz(entries)};
#endif
}

namespace {

// Returning the full length tells libarchive that the whole block was taken; a smaller number
// would count as a partial write.
la_ssize_t append_to_string(struct archive*, void* out, const void* buffer, size_t length) {
    static_cast<std::string*>(out)->append(static_cast<const char*>(buffer), length);
    return static_cast<la_ssize_t>(length);
}

void check(struct archive* a, int r) {
    // libarchive's codes are negative and fall with severity, so warnings pass and only failed or
    // fatal results throw.
    if (r < ARCHIVE_WARN) {
        const char* text = archive_error_string(a);
        throw std::runtime_error(std::string("archive writer: ") + (text ? text : "failure"));
    }
}

// The writer keeps the address of out, and the archive is complete only after the close, which
// writes what is still buffered and the format's closing records.
std::string build(const std::vector<ArchiveEntry>& entries, bool zip) {
    std::string out;
    struct archive* a = archive_write_new();
    if (zip) {
        archive_write_set_format_zip(a);
    } else {
        archive_write_add_filter_gzip(a);
        archive_write_set_format_pax_restricted(a);
    }
    // A last block size of 1 means no padding, so the string ends where the archive's own data
    // ends.
    archive_write_set_bytes_in_last_block(a, 1);
    check(a, archive_write_open(a, &out, nullptr, append_to_string, nullptr));
    for (const ArchiveEntry& e : entries) {
        struct archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.path.c_str());
        // A fixed time keeps the clock out of the archive's entries.
        archive_entry_set_mtime(entry, 1'700'000'000, 0);
        switch (e.type) {
            case ArchiveEntry::Type::File:
                archive_entry_set_filetype(entry, AE_IFREG);
                // The size goes into the header, so it has to be set before the header is written.
                archive_entry_set_size(entry, static_cast<la_int64_t>(e.data.size()));
                break;
            case ArchiveEntry::Type::Directory:
                archive_entry_set_filetype(entry, AE_IFDIR);
                break;
            case ArchiveEntry::Type::Symlink:
                archive_entry_set_filetype(entry, AE_IFLNK);
                archive_entry_set_symlink(entry, e.data.c_str());
                break;
            case ArchiveEntry::Type::Hardlink:
                // A hard link is a regular file entry with a link target set. Its size is 0
                // because no body follows.
                archive_entry_set_filetype(entry, AE_IFREG);
                archive_entry_set_hardlink(entry, e.data.c_str());
                archive_entry_set_size(entry, 0);
                break;
        }
        archive_entry_set_perm(entry, e.mode);
        check(a, archive_write_header(a, entry));
        // Link targets already went out with the header, so only files with content have a body to
        // write.
        if (e.type == ArchiveEntry::Type::File && !e.data.empty()) {
            // A negative count is passed on as a fatal code so that check throws with libarchive's
            // own message.
            if (archive_write_data(a, e.data.data(), e.data.size()) < 0) check(a, ARCHIVE_FATAL);
        }
        archive_entry_free(entry);
    }
    check(a, archive_write_close(a));
    archive_write_free(a);
    return out;
}

}  // namespace

std::string build_tar_gz(const std::vector<ArchiveEntry>& entries) { return build(entries, false); }
std::string build_zip(const std::vector<ArchiveEntry>& entries) { return build(entries, true); }

std::string FakeAdoptium::query_path(std::uint32_t major) {
    return "/v3/assets/latest/" + std::to_string(major) + "/hotspot";
}

std::string FakeAdoptium::archive_path(std::string_view name) { return "/archives/" + std::string(name); }

void FakeAdoptium::publish(std::uint32_t major, std::string release, std::string name, std::string archive) {
    nlohmann::ordered_json asset;
    // The checksum and size are taken here, while the archive still holds its bytes; it is moved
    // into the reply at the end.
    asset["binary"]["package"] = {{"name", name},
                                  {"link", server_.url(archive_path(name))},
                                  {"checksum", sha256_hex(archive)},
                                  {"size", archive.size()}};
    asset["release_name"] = release;
    // The single asset is wrapped in an array, because the answer to the query is a list. A test
    // that needs another body calls answer directly.
    answer(major, nlohmann::ordered_json::array({asset}).dump());
    server_.route("GET", archive_path(name)).respond(Reply::ok(std::move(archive)));
}

void FakeAdoptium::answer(std::uint32_t major, std::string json_body) {
    server_.route("GET", query_path(major)).respond(Reply::json(std::move(json_body)));
}

// Counts by the same path that answer registers, so the two can't drift apart.
std::size_t FakeAdoptium::query_hits(std::uint32_t major) const {
    return server_.requests(query_path(major)).size();
}

std::size_t FakeAdoptium::archive_hits(std::string_view name) const {
    return server_.requests(archive_path(name)).size();
}

}  // namespace larkeno::testkit
