#include "minecraft/version.h"

#include <charconv>
#include <cstdint>
#include <functional>
#include <optional>
#include <system_error>

namespace larkeno::json {

using namespace larkeno::minecraft;

VersionEntry Reader<VersionEntry>::read(const Value& v) {
    VersionEntry e;
    Record r(v, "VersionEntry", 3);
    r.required("id", e.id);
    r.required("url", e.url);
    r.required("sha1", e.sha1);
    r.finish();
    return e;
}

VersionManifest Reader<VersionManifest>::read(const Value& v) {
    VersionManifest m;
    Record r(v, "VersionManifest", 1);
    r.required("versions", m.versions);
    r.finish();
    return m;
}

RuleAction Reader<RuleAction>::read(const Value& v) {
    return static_cast<RuleAction>(read_enum(v, "RuleAction", {"allow", "disallow"}));
}

OsRule Reader<OsRule>::read(const Value& v) {
    OsRule o;
    Record r(v, "OsRule", 2);
    r.optional("name", o.name);
    r.optional("arch", o.arch);
    r.finish();
    return o;
}

Rule Reader<Rule>::read(const Value& v) {
    Rule rule;
    Record r(v, "Rule", 3);
    r.required("action", rule.action);
    r.optional("os", rule.os);
    r.optional("features", rule.features);
    r.finish();
    return rule;
}

ArgumentValue Reader<ArgumentValue>::read(const Value& v) {
    return untagged<ArgumentValue>(
        v, "ArgumentValue",
        [](const Value& x) {
            return ArgumentValue{ArgumentValue::Kind::Single, {read_value<std::string>(x)}};
        },
        [](const Value& x) {
            return ArgumentValue{ArgumentValue::Kind::Many, read_value<std::vector<std::string>>(x)};
        });
}

Argument Reader<Argument>::read(const Value& v) {
    // Only the shape tells the two apart; any failure inside a conditional
    // argument is reported as a mismatch of the whole alternative.
    return untagged<Argument>(
        v, "Argument", [](const Value& x) -> Argument { return read_value<std::string>(x); },
        [](const Value& x) -> Argument {
            if (!x.is_object()) invalid_type(x, "struct ConditionalArgument");
            ConditionalArgument c;
            Record r(x, "ConditionalArgument", 2);
            r.required("rules", c.rules);
            r.required("value", c.value);
            r.finish();
            return c;
        });
}

Arguments Reader<Arguments>::read(const Value& v) {
    Arguments a;
    Record r(v, "Arguments", 2);
    r.defaulted("game", a.game);
    r.defaulted("jvm", a.jvm);
    r.finish();
    return a;
}

Artifact Reader<Artifact>::read(const Value& v) {
    Artifact a;
    Record r(v, "Artifact", 4);
    r.required("path", a.path);
    r.required("sha1", a.sha1);
    r.required("size", a.size);
    r.required("url", a.url);
    r.finish();
    return a;
}

LibraryDownloads Reader<LibraryDownloads>::read(const Value& v) {
    LibraryDownloads d;
    Record r(v, "LibraryDownloads", 1);
    r.optional("artifact", d.artifact);
    r.finish();
    return d;
}

Library Reader<Library>::read(const Value& v) {
    Library l;
    Record r(v, "Library", 6);
    r.required("name", l.name);
    r.optional("downloads", l.downloads);
    r.defaulted("rules", l.rules);
    r.optional("url", l.url);
    r.optional("sha1", l.sha1);
    r.optional("size", l.size);
    r.finish();
    return l;
}

AssetIndexRef Reader<AssetIndexRef>::read(const Value& v) {
    AssetIndexRef a;
    Record r(v, "AssetIndexRef", 4);
    r.required("id", a.id);
    r.required("sha1", a.sha1);
    r.required("size", a.size);
    r.required("url", a.url);
    r.finish();
    return a;
}

ClientDownload Reader<ClientDownload>::read(const Value& v) {
    ClientDownload c;
    Record r(v, "ClientDownload", 3);
    r.required("sha1", c.sha1);
    r.required("size", c.size);
    r.required("url", c.url);
    r.finish();
    return c;
}

VersionDownloads Reader<VersionDownloads>::read(const Value& v) {
    VersionDownloads d;
    Record r(v, "VersionDownloads", 1);
    r.required("client", d.client);
    r.finish();
    return d;
}

JavaVersion Reader<JavaVersion>::read(const Value& v) {
    JavaVersion j;
    Record r(v, "JavaVersion", 1);
    r.required("majorVersion", j.major_version);
    r.finish();
    return j;
}

VersionJson Reader<VersionJson>::read(const Value& v) {
    VersionJson j;
    Record r(v, "VersionJson", 8);
    r.required("id", j.id);
    r.optional("inheritsFrom", j.inherits_from);
    r.optional("mainClass", j.main_class);
    r.defaulted("arguments", j.arguments);
    r.defaulted("libraries", j.libraries);
    r.optional("assetIndex", j.asset_index);
    r.optional("downloads", j.downloads);
    r.optional("javaVersion", j.java_version);
    r.finish();
    return j;
}

AssetObject Reader<AssetObject>::read(const Value& v) {
    AssetObject o;
    Record r(v, "AssetObject", 2);
    r.required("hash", o.hash);
    r.required("size", o.size);
    r.finish();
    return o;
}

AssetIndex Reader<AssetIndex>::read(const Value& v) {
    AssetIndex a;
    Record r(v, "AssetIndex", 1);
    r.required("objects", a.objects);
    r.finish();
    return a;
}

}  // namespace larkeno::json

namespace larkeno::minecraft {

Result<VersionManifest> parse_version_manifest(std::string_view bytes, std::string_view what) {
    return json::read<VersionManifest>(bytes, what);
}

Result<VersionJson> parse_version_json(std::string_view bytes, std::string_view what) {
    return json::read<VersionJson>(bytes, what);
}

void AssetObjectList::add(std::string_view hash, std::uint64_t size) {
    entries_.push_back(Entry{hashes_.size(), hash.size(), size});
    hashes_.append(hash);
}

void AssetObjectList::replace(std::size_t i, std::string_view hash, std::uint64_t size) {
    entries_[i] = Entry{hashes_.size(), hash.size(), size};
    hashes_.append(hash);
}

namespace {

// The asset index in its everyday form, read without building the document
// tree: an index has thousands of entries and is read at every launch. The
// form: one object whose "objects" member maps names to objects of exactly
// "hash" (a string) and "size" (a non-negative integer), other top-level
// members being true or false, strings only of printable ASCII without
// escapes. Anything else (another form, an error of any kind) gives false,
// and the record reader then reads the document: its result, and its error,
// are the ones that count, and for the everyday form both agree.
class PlainAssetIndex {
public:
    explicit PlainAssetIndex(std::string_view text) : s_(text) {}

    // Calls object(name, hash, size) for every entry, in document order; the
    // views point into the text.
    template <class Object>
    bool read(Object&& object) {
        bool seen_objects = false;
        if (!this->object([&](std::string_view key) {
                if (key != "objects") return literal("true") || literal("false");
                if (seen_objects) return false;
                seen_objects = true;
                return objects(object);
            }))
            return false;
        skip_ws();
        return i_ == s_.size() && seen_objects;
    }

private:
    std::string_view s_;
    std::size_t i_ = 0;

    void skip_ws() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\t' || s_[i_] == '\r')) ++i_;
    }
    bool take(char c) {
        skip_ws();
        if (i_ >= s_.size() || s_[i_] != c) return false;
        ++i_;
        return true;
    }
    bool literal(std::string_view word) {
        skip_ws();
        if (s_.substr(i_, word.size()) != word) return false;
        i_ += word.size();
        return true;
    }
    std::optional<std::string_view> string() {
        if (!take('"')) return std::nullopt;
        std::size_t start = i_;
        while (i_ < s_.size()) {
            unsigned char b = static_cast<unsigned char>(s_[i_]);
            if (b == '"') return s_.substr(start, i_++ - start);
            if (b == '\\' || b < 0x20 || b >= 0x80) return std::nullopt;
            ++i_;
        }
        return std::nullopt;
    }
    std::optional<std::uint64_t> unsigned_integer() {
        skip_ws();
        std::size_t start = i_;
        while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
        std::string_view digits = s_.substr(start, i_ - start);
        if (digits.empty() || (digits.size() > 1 && digits[0] == '0')) return std::nullopt;
        if (i_ < s_.size() && (s_[i_] == '.' || s_[i_] == 'e' || s_[i_] == 'E')) return std::nullopt;
        std::uint64_t value = 0;
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
        return value;
    }
    // "{" (key ":" member)* "}", with `member(key)` reading each value.
    template <class Member>
    bool object(Member&& member) {
        if (!take('{')) return false;
        if (take('}')) return true;
        do {
            auto key = string();
            if (!key || !take(':') || !member(*key)) return false;
        } while (take(','));
        return take('}');
    }
    template <class Object>
    bool objects(Object& on_object) {
        return object([&](std::string_view name) {
            std::optional<std::string_view> hash;
            std::optional<std::uint64_t> size;
            bool plain = object([&](std::string_view key) {
                if (key == "hash" && !hash) return (hash = string()).has_value();
                if (key == "size" && !size) return (size = unsigned_integer()).has_value();
                return false;
            });
            if (!plain || !hash || !size) return false;
            on_object(name, *hash, *size);
            return true;
        });
    }
};

}  // namespace

Result<AssetIndex> parse_asset_index(std::string_view bytes, std::string_view what) {
    AssetIndex index;
    bool plain = PlainAssetIndex(bytes).read([&](std::string_view name, std::string_view hash, std::uint64_t size) {
        // Names usually come sorted: the hint makes each insertion cheap.
        index.objects.insert_or_assign(index.objects.end(), std::string(name), AssetObject{std::string(hash), size});
    });
    if (plain) return index;
    return json::read<AssetIndex>(bytes, what);
}

Result<AssetObjectList> parse_asset_objects(std::string_view bytes, std::string_view what) {
    AssetObjectList list;
    // The entry of each name seen: one open-addressed table of positions,
    // the names being views into `bytes`.
    std::vector<std::string_view> names;
    std::vector<std::size_t> table(1024, SIZE_MAX);
    const std::hash<std::string_view> hash_of;
    auto slot_of = [&](std::string_view name) {
        std::size_t slot = hash_of(name) & (table.size() - 1);
        while (table[slot] != SIZE_MAX && names[table[slot]] != name) slot = (slot + 1) & (table.size() - 1);
        return slot;
    };
    bool plain = PlainAssetIndex(bytes).read([&](std::string_view name, std::string_view hash, std::uint64_t size) {
        std::size_t slot = slot_of(name);
        if (table[slot] != SIZE_MAX) {
            list.replace(table[slot], hash, size);
            return;
        }
        table[slot] = names.size();
        names.push_back(name);
        list.add(hash, size);
        if (2 * names.size() > table.size()) {
            table.assign(2 * table.size(), SIZE_MAX);
            for (std::size_t i = 0; i < names.size(); ++i) table[slot_of(names[i])] = i;
        }
    });
    if (plain) return list;
    AssetIndex index = LK_TRY(json::read<AssetIndex>(bytes, what));
    list = AssetObjectList();
    for (const auto& [name, object] : index.objects) list.add(object.hash, object.size);
    return list;
}

}  // namespace larkeno::minecraft
