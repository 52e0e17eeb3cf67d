#pragma once
// Archives built in memory with libarchive's writer, and a loopback stand-in
// for the Adoptium assets service that publishes them. Entries are written
// exactly as given, hostile names and link targets included, so that
// unpacking can be tested against them.

#include "testkit/http_server.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace larkeno::testkit {

struct ArchiveEntry {
    enum class Type { File, Directory, Symlink, Hardlink };
    Type type = Type::File;
    std::string path;
    std::string data;  // a file's content, or a link's target
    unsigned mode = 0644;

    static ArchiveEntry file(std::string path, std::string content, unsigned mode = 0644);
    static ArchiveEntry directory(std::string path, unsigned mode = 0755);
    static ArchiveEntry symlink(std::string path, std::string target);
    static ArchiveEntry hardlink(std::string path, std::string target);
};

// A runtime's usual layout: one top directory with bin/<exe> (mode 0755),
// lib/modules and release.
std::vector<ArchiveEntry> runtime_layout(const std::string& top, const std::string& exe = "java");

// The stand-in program (testkit/stand_in/) as bytes, built for the platform
// being tested; what it does comes from its environment.
std::string stand_in_program();

// The Java runtime package of the platform being tested, as the Adoptium
// service names and packs it: on Windows a ZIP whose bin/javaw.exe is the
// stand-in program, elsewhere a gzip tar whose bin/java is `script`.
struct RuntimePackage {
    std::string name;
    std::string bytes;
};
RuntimePackage runtime_package(std::uint32_t major, const std::string& top, const std::string& script = "#!/bin/sh\n");

// A gzip-compressed tar (pax) archive.
std::string build_tar_gz(const std::vector<ArchiveEntry>& entries);
// A ZIP archive; modes are stored as Unix attributes.
std::string build_zip(const std::vector<ArchiveEntry>& entries);

// Answers the assets query for one major version with one asset whose
// archive it serves itself, or with an answer given verbatim.
class FakeAdoptium {
public:
    // The root to put in ServiceRoots::adoptium_api.
    std::string root() const { return server_.origin(); }
    HttpServer& server() { return server_; }

    // The query path of a major version (the query string is not matched).
    static std::string query_path(std::uint32_t major);
    static std::string archive_path(std::string_view name);

    // Publishes `archive` under `name` as the latest release of `major`.
    void publish(std::uint32_t major, std::string release, std::string name, std::string archive);
    // Answers the query of `major` with this body.
    void answer(std::uint32_t major, std::string json_body);

    // Requests to the query path / archive path so far.
    std::size_t query_hits(std::uint32_t major) const;
    std::size_t archive_hits(std::string_view name) const;

private:
    HttpServer server_;
};

}  // namespace larkeno::testkit
