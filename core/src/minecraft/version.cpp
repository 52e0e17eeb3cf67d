#include "minecraft/version.h"

#include "ascii.h"

#include <array>
#include <charconv>
#include <cstring>
#include <cstdint>
#include <functional>
#include <optional>
#include <system_error>
#include <vector>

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
    if (segments_.empty()) {
        segments_.emplace_back();
        starts_.push_back(0);
    }
    const bool sha1_hex = is_sha1_hex(hash);
    segments_.back().add(hash, size, sha1_hex);
    ++size_;
    if (!sha1_hex) ++not_sha1_hex_;
}

void AssetObjectList::replace(std::size_t i, std::string_view hash, std::uint64_t size) {
    std::size_t k = 0;
    while (k + 1 < starts_.size() && starts_[k + 1] <= i) ++k;
    Segment& segment = segments_[k];
    Segment::Entry& entry = segment.entries_[i - starts_[k]];
    const bool sha1_hex = is_sha1_hex(hash);
    if (!entry.sha1_hex) --not_sha1_hex_;
    if (!sha1_hex) ++not_sha1_hex_;
    entry = Segment::Entry{size, static_cast<std::uint32_t>(segment.hashes_.size()),
                           static_cast<std::uint32_t>(hash.size()), sha1_hex};
    segment.hashes_.append(hash);
}

void AssetObjectList::append(Segment segment) {
    for (const auto& entry : segment.entries_)
        if (!entry.sha1_hex) ++not_sha1_hex_;
    starts_.push_back(size_);
    size_ += segment.entries_.size();
    segments_.push_back(std::move(segment));
}

namespace {

constexpr std::array<bool, 256> kHexDigits = [] {
    std::array<bool, 256> digits{};
    for (int c = 0; c < 256; ++c) digits[c] = ascii::is_hex_digit(static_cast<char>(c));
    return digits;
}();

}  // namespace

bool is_sha1_hex(std::string_view text) {
    if (text.size() != 40) return false;
    bool hex = true;
    for (char c : text) hex &= kHexDigits[static_cast<unsigned char>(c)];
    return hex;
}

namespace {

// The asset index in its everyday form, read without building the document
// tree: an index has tens of thousands of entries and is read at every
// launch. The form: one object whose "objects" member maps names to objects
// of exactly "hash" (a string) and "size" (a non-negative integer), other
// top-level members being true or false, strings only of printable ASCII
// without escapes. Anything else (another form, an error of any kind) gives
// false, and the record reader then reads the document: its result, and its
// error, are the ones that count, and for the everyday form both agree.
//
// A large map is read in pieces at once. Each piece starts where an entry
// seems to start (after "}" and ","), reads whole entries and stops at the
// first entry that starts at or past the next piece's start. The first piece
// starts at a true entry; a piece that ends exactly where the next one
// starts proves that one's start true as well, so the pieces' entries are
// those of one reading from the start. Where a guess was wrong (a name can
// hold "},"), the map is read again in one piece.
class PlainAssetIndex {
public:
    struct Entry {
        std::string_view name;
        std::string_view hash;
        std::uint64_t size;
        bool sha1_hex;  // `hash` is 40 hexadecimal digits
    };
    // What each piece read, in document order: its objects as a segment of
    // the list, or (when `named`) its entries with their names; the first
    // and last names, and whether its names rise.
    struct PieceOut {
        AssetObjectList::Segment segment;
        std::vector<Entry> named;
        std::string_view first, last;
        bool empty = true;
        bool rising = true;
    };
    std::vector<PieceOut> pieces;

    PlainAssetIndex(std::string_view text, bool named) : s_(text), named_(named) {}

    // True when the names are in strictly rising byte order, as indexes
    // are written: then no name repeats.
    bool names_rise() const {
        std::string_view last;
        bool first = true;
        for (const auto& piece : pieces) {
            if (!piece.rising) return false;
            if (piece.empty) continue;
            if (!first && !(last < piece.first)) return false;
            last = piece.last;
            first = false;
        }
        return true;
    }


    bool read(const ParallelJobs& parallel) {
        bool seen_objects = false;
        if (!take('{')) return false;
        if (!take('}')) {
            do {
                auto key = string();
                if (!key || !take(':')) return false;
                if (*key == "objects") {
                    if (seen_objects || !objects(parallel)) return false;
                    seen_objects = true;
                } else if (!literal("true") && !literal("false")) {
                    return false;
                }
            } while (take(','));
            if (!take('}')) return false;
        }
        skip_ws();
        return i_ == s_.size() && seen_objects;
    }

private:
    // Bytes of a map worth a piece of its own.
    static constexpr std::size_t kPieceBytes = 512 * 1024;
    static constexpr std::size_t kMaxPieces = 16;

    enum class CharClass : std::uint8_t { Plain, Quote, Other };
    // What a byte is inside a string of the everyday form.
    static constexpr std::array<CharClass, 256> kClasses = [] {
        std::array<CharClass, 256> classes{};
        for (int c = 0; c < 256; ++c)
            classes[c] = c == '"' ? CharClass::Quote
                         : (c < 0x20 || c >= 0x80 || c == '\\') ? CharClass::Other
                                                                : CharClass::Plain;
        return classes;
    }();

    std::string_view s_;
    std::size_t i_ = 0;
    bool named_ = false;

    static bool is_ws(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

    // No byte below 0x20, from 0x80 on, or a backslash: eight bytes at a
    // time, by the usual bit tricks (a borrow only ever starts at a byte
    // that is out of place, so none is reported where there is none).
    static bool plain_bytes(const char* p, std::size_t n) {
        constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
        constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
        std::uint64_t bad = 0;
        std::size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            std::uint64_t w;
            std::memcpy(&w, p + i, 8);
            const std::uint64_t slash = w ^ (kOnes * '\\');
            bad |= w | ((w - kOnes * 0x20) & ~w) | ((slash - kOnes) & ~slash);
        }
        if (bad & kHighs) return false;
        for (; i < n; ++i)
            if (kClasses[static_cast<unsigned char>(p[i])] != CharClass::Plain) return false;
        return true;
    }
    void skip_ws() {
        while (i_ < s_.size() && is_ws(s_[i_])) ++i_;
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
        const std::size_t start = i_;
        const void* quote = std::memchr(s_.data() + start, '"', s_.size() - start);
        if (!quote) return std::nullopt;
        const std::size_t length = static_cast<std::size_t>(static_cast<const char*>(quote) - (s_.data() + start));
        if (!plain_bytes(s_.data() + start, length)) return std::nullopt;
        i_ = start + length + 1;
        return s_.substr(start, length);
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

    // One entry of the map: name ":" {"hash": ..., "size": ...}.
    bool entry(Entry& out) {
        auto name = string();
        if (!name || !take(':') || !take('{')) return false;
        std::optional<std::string_view> hash;
        std::optional<std::uint64_t> size;
        do {
            auto key = string();
            if (!key || !take(':')) return false;
            if (*key == "hash" && !hash) {
                if (!(hash = string())) return false;
            } else if (*key == "size" && !size) {
                if (!(size = unsigned_integer())) return false;
            } else {
                return false;
            }
        } while (take(','));
        if (!take('}') || !hash || !size) return false;
        out = Entry{*name, *hash, *size, is_sha1_hex(*hash)};
        return true;
    }

    struct Piece {
        std::size_t start;
        std::size_t end = 0;  // where reading stopped
        bool closed = false;  // stopped at the map's "}"
        bool plain = false;
    };

    // Reads entries from `piece.start` until the map closes or an entry
    // starts at or past `next` (the next piece's start).
    void read_piece(Piece& piece, std::size_t next, PieceOut& out) {
        PlainAssetIndex reader(s_, named_);
        reader.i_ = piece.start;
        // Room for the entries the piece likely holds (they are alike).
        const std::size_t room =
            std::min(next, s_.size()) > piece.start ? (std::min(next, s_.size()) - piece.start) / 96 : 16;
        if (named_) {
            out.named.reserve(room);
        } else {
            out.segment.reserve(room);
        }
        Entry e;
        for (;;) {
            if (!reader.entry(e)) return;
            if (out.empty) {
                out.first = e.name;
                out.empty = false;
            } else if (!(out.last < e.name)) {
                out.rising = false;
            }
            out.last = e.name;
            if (named_) {
                out.named.push_back(e);
            } else {
                out.segment.add(e.hash, e.size, e.sha1_hex);
            }
            if (reader.take(',')) {
                reader.skip_ws();
                if (reader.i_ >= next) break;
                continue;
            }
            reader.skip_ws();
            if (reader.i_ >= s_.size() || s_[reader.i_] != '}') return;
            piece.closed = true;
            break;
        }
        piece.end = reader.i_;
        piece.plain = true;
    }

    // Where an entry seems to start at or after `from`: the quote after "}"
    // and ",", white space between; npos when there is none.
    std::size_t guess_entry_start(std::size_t from) const {
        for (std::size_t at = s_.find('}', from); at != s_.npos; at = s_.find('}', at + 1)) {
            std::size_t k = at + 1;
            while (k < s_.size() && is_ws(s_[k])) ++k;
            if (k >= s_.size() || s_[k] != ',') continue;
            ++k;
            while (k < s_.size() && is_ws(s_[k])) ++k;
            if (k < s_.size() && s_[k] == '"') return k;
        }
        return s_.npos;
    }

    // "{" entry ("," entry)* "}", or "{}".
    bool objects(const ParallelJobs& parallel) {
        if (!take('{')) return false;
        if (take('}')) return true;
        skip_ws();
        std::vector<Piece> plan{Piece{i_}};
        const std::size_t rest = s_.size() - i_;
        const std::size_t wanted = parallel ? std::min(kMaxPieces, rest / kPieceBytes) : 1;
        for (std::size_t k = 1; k < wanted; ++k) {
            std::size_t start = guess_entry_start(std::max(i_ + rest / wanted * k, plan.back().start + 1));
            if (start == s_.npos) break;
            plan.push_back(Piece{start});
        }
        pieces.clear();
        pieces.resize(plan.size());
        auto run = [&](std::size_t k) {
            std::size_t next = k + 1 < plan.size() ? plan[k + 1].start : s_.npos;
            read_piece(plan[k], next, pieces[k]);
        };
        if (plan.size() > 1) {
            parallel(plan.size(), run);
        } else {
            run(0);
        }
        // Each piece must end where the next one starts. Checked in order, a
        // piece reached here started at a true entry: when it failed, the
        // document is not in the everyday form.
        bool chained = true;
        for (std::size_t k = 0; k < plan.size(); ++k) {
            const Piece& piece = plan[k];
            if (!piece.plain) return false;
            const bool last = k + 1 == plan.size();
            if (last ? !piece.closed : (piece.closed || piece.end != plan[k + 1].start)) {
                chained = false;
                break;
            }
        }
        if (!chained) {
            plan.resize(1);
            plan[0] = Piece{plan[0].start};
            pieces.clear();
            pieces.resize(1);
            run(0);
            if (!plan[0].plain || !plan[0].closed) return false;
        }
        i_ = plan.back().end;
        return take('}');
    }
};

}  // namespace

Result<AssetIndex> parse_asset_index(std::string_view bytes, std::string_view what) {
    PlainAssetIndex plain(bytes, true);
    if (plain.read({})) {
        AssetIndex index;
        for (const auto& piece : plain.pieces)
            for (const auto& e : piece.named)
                // Names usually come sorted: the hint makes each insertion cheap.
                index.objects.insert_or_assign(index.objects.end(), std::string(e.name),
                                               AssetObject{std::string(e.hash), e.size});
        return index;
    }
    return json::read<AssetIndex>(bytes, what);
}

Result<AssetObjectList> parse_asset_objects(std::string_view bytes, std::string_view what,
                                            const ParallelJobs& parallel) {
    PlainAssetIndex plain(bytes, false);
    if (plain.read(parallel)) {
        AssetObjectList list;
        if (plain.names_rise()) {
            // Each piece built its part of the list.
            for (auto& piece : plain.pieces) list.append(std::move(piece.segment));
            return list;
        }
        // A name may repeat: read again with the names, each name's entry
        // found in one open-addressed table of positions in the list.
        PlainAssetIndex named(bytes, true);
        named.read({});
        struct Seen {
            std::size_t name_hash;
            std::string_view name;
        };
        std::size_t count = 0;
        for (const auto& piece : named.pieces) count += piece.named.size();
        std::vector<Seen> names;
        names.reserve(count);
        std::size_t capacity = 16;
        while (capacity < 2 * count) capacity *= 2;
        constexpr std::size_t kFree = SIZE_MAX;
        std::vector<std::size_t> table(capacity, kFree);
        for (const auto& piece : named.pieces) {
            for (const auto& e : piece.named) {
                const std::size_t name_hash = std::hash<std::string_view>{}(e.name);
                std::size_t slot = name_hash & (capacity - 1);
                while (table[slot] != kFree &&
                       (names[table[slot]].name_hash != name_hash || names[table[slot]].name != e.name))
                    slot = (slot + 1) & (capacity - 1);
                if (table[slot] != kFree) {
                    list.replace(table[slot], e.hash, e.size);
                    continue;
                }
                table[slot] = names.size();
                names.push_back(Seen{name_hash, e.name});
                list.add(e.hash, e.size);
            }
        }
        return list;
    }
    AssetIndex index = LK_TRY(json::read<AssetIndex>(bytes, what));
    AssetObjectList list;
    for (const auto& [name, object] : index.objects) list.add(object.hash, object.size);
    return list;
}

}  // namespace larkeno::minecraft
