#pragma once
// Records of the game's public metadata: the version manifest, version files
// (a game version's own or a Fabric loader profile, read into the same
// record) and asset indexes. Only read, never written.
//
// Reading is strict (see json.h): keys match exactly, unknown keys are
// skipped, a repeated key or a value of the wrong type rejects the whole
// document, and every record except a conditional argument may also come as
// an array of its field values in declared order. The field order of each
// struct below is that order.

#include "error.h"
#include "json.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace larkeno::minecraft {

struct VersionEntry {
    std::string id;
    std::string url;   // the version file
    std::string sha1;  // of the version file
};

struct VersionManifest {
    std::vector<VersionEntry> versions;
};

enum class RuleAction { Allow, Disallow };

// Only the name and the architecture are read; any other condition (such
// as an OS version pattern) is dropped and so has no effect.
struct OsRule {
    std::optional<std::string> name;
    std::optional<std::string> arch;
};

struct Rule {
    RuleAction action = RuleAction::Allow;
    std::optional<OsRule> os;
    // Feature name -> wanted value; a repeated name keeps its later value.
    std::optional<std::map<std::string, bool>> features;
};

// The value of a conditional argument: one text, or a list of texts.
struct ArgumentValue {
    enum class Kind { Single, Many };
    Kind kind = Kind::Single;
    std::vector<std::string> texts;  // exactly one for Single

    friend bool operator==(const ArgumentValue&, const ArgumentValue&) = default;
};

struct ConditionalArgument {
    std::vector<Rule> rules;
    ArgumentValue value;
};

// A plain text (placeholders filled in later) or a conditional argument.
using Argument = std::variant<std::string, ConditionalArgument>;

struct Arguments {
    std::vector<Argument> game;
    std::vector<Argument> jvm;
};

struct Artifact {
    std::string path;  // relative to the library directory, "/"-separated
    std::string sha1;
    std::uint64_t size = 0;
    std::string url;
};

// Present without an artifact means the library has no file at all.
struct LibraryDownloads {
    std::optional<Artifact> artifact;
};

struct Library {
    std::string name;  // a Maven coordinate
    std::optional<LibraryDownloads> downloads;
    std::vector<Rule> rules;  // empty: always applies
    // Used only when `downloads` is absent.
    std::optional<std::string> url;  // Maven repository base
    std::optional<std::string> sha1;
    std::optional<std::uint64_t> size;
};

struct AssetIndexRef {
    std::string id;
    std::string sha1;
    std::uint64_t size = 0;
    std::string url;
};

struct ClientDownload {
    std::string sha1;
    std::uint64_t size = 0;
    std::string url;
};

struct VersionDownloads {
    ClientDownload client;
};

struct JavaVersion {
    std::uint32_t major_version = 0;
};

struct VersionJson {
    std::string id;
    std::optional<std::string> inherits_from;
    std::optional<std::string> main_class;
    Arguments arguments;
    std::vector<Library> libraries;
    std::optional<AssetIndexRef> asset_index;
    std::optional<VersionDownloads> downloads;
    std::optional<JavaVersion> java_version;
};

struct AssetObject {
    std::string hash;  // any text here; the installer checks its form
    std::uint64_t size = 0;
};

struct AssetIndex {
    // By asset name; a repeated name keeps its later entry.
    std::map<std::string, AssetObject> objects;
};

// The objects of an asset index as the installer keeps them, in a few
// pieces (one per piece of a large index read at once): each piece's hashes
// one after another in one text and a fixed-size entry per object, so that
// tens of thousands of objects cost a few allocations. One entry per asset
// name, a repeated name keeping its later object.
class AssetObjectList {
public:
    // One piece of the list; built by one thread.
    class Segment {
    public:
        void add(std::string_view hash, std::uint64_t size, bool sha1_hex) {
            entries_.push_back(Entry{size, static_cast<std::uint32_t>(hashes_.size()),
                                     static_cast<std::uint32_t>(hash.size()), sha1_hex});
            hashes_.append(hash);
        }
        void reserve(std::size_t entries) {
            entries_.reserve(entries);
            hashes_.reserve(entries * 40);
        }

    private:
        friend class AssetObjectList;
        struct Entry {
            std::uint64_t size;
            std::uint32_t offset;
            std::uint32_t length : 31;
            std::uint32_t sha1_hex : 1;
        };
        std::string hashes_;
        std::vector<Entry> entries_;
    };

    std::size_t size() const { return size_; }
    std::string_view hash(std::size_t i) const {
        auto [segment, entry] = locate(i);
        return std::string_view(segment.hashes_).substr(entry.offset, entry.length);
    }
    std::uint64_t object_size(std::size_t i) const { return locate(i).second.size; }
    // True when every hash is 40 hexadecimal digits, of either case.
    bool all_sha1_hex() const { return not_sha1_hex_ == 0; }

    void add(std::string_view hash, std::uint64_t size);
    // Gives entry i another object (the later one of a repeated name).
    void replace(std::size_t i, std::string_view hash, std::uint64_t size);
    // Appends a piece built apart.
    void append(Segment segment);

private:
    std::pair<const Segment&, const Segment::Entry&> locate(std::size_t i) const {
        if (segments_.size() == 1) return {segments_[0], segments_[0].entries_[i]};
        std::size_t k = 0;
        while (k + 1 < starts_.size() && starts_[k + 1] <= i) ++k;
        return {segments_[k], segments_[k].entries_[i - starts_[k]]};
    }

    std::vector<Segment> segments_;
    std::vector<std::size_t> starts_;  // the position of each segment's first entry
    std::size_t size_ = 0;
    std::size_t not_sha1_hex_ = 0;
};

// True when `text` is exactly 40 ASCII hexadecimal digits of either case.
bool is_sha1_hex(std::string_view text);

// Runs job(0) .. job(count - 1), possibly at once, and returns when all have
// returned.
using ParallelJobs = std::function<void(std::size_t count, const std::function<void(std::size_t)>& job)>;

// Each reads one whole document held in memory. A failure is
// InvalidData{what, "<reader error> at line L column C"}.
Result<VersionManifest> parse_version_manifest(std::string_view bytes, std::string_view what);
Result<VersionJson> parse_version_json(std::string_view bytes, std::string_view what);
Result<AssetIndex> parse_asset_index(std::string_view bytes, std::string_view what);
// The same document as parse_asset_index, its objects as a list (in the
// document's order, or the names' order when the record reader read it). A
// large index in its everyday form is read in pieces through `parallel`,
// when given.
Result<AssetObjectList> parse_asset_objects(std::string_view bytes, std::string_view what,
                                            const ParallelJobs& parallel = {});

}  // namespace larkeno::minecraft

namespace larkeno::json {

#define LARKENO_DECLARE_READER(T)              \
    template <>                                \
    struct Reader<T> {                         \
        static T read(const Value& v);         \
    }

LARKENO_DECLARE_READER(minecraft::VersionEntry);
LARKENO_DECLARE_READER(minecraft::VersionManifest);
LARKENO_DECLARE_READER(minecraft::RuleAction);
LARKENO_DECLARE_READER(minecraft::OsRule);
LARKENO_DECLARE_READER(minecraft::Rule);
LARKENO_DECLARE_READER(minecraft::ArgumentValue);
LARKENO_DECLARE_READER(minecraft::Argument);
LARKENO_DECLARE_READER(minecraft::Arguments);
LARKENO_DECLARE_READER(minecraft::Artifact);
LARKENO_DECLARE_READER(minecraft::LibraryDownloads);
LARKENO_DECLARE_READER(minecraft::Library);
LARKENO_DECLARE_READER(minecraft::AssetIndexRef);
LARKENO_DECLARE_READER(minecraft::ClientDownload);
LARKENO_DECLARE_READER(minecraft::VersionDownloads);
LARKENO_DECLARE_READER(minecraft::JavaVersion);
LARKENO_DECLARE_READER(minecraft::VersionJson);
LARKENO_DECLARE_READER(minecraft::AssetObject);
LARKENO_DECLARE_READER(minecraft::AssetIndex);

#undef LARKENO_DECLARE_READER

}  // namespace larkeno::json
