/*
 * Turns the API's JSON into typed records and checks the values in them. The Reader
 * specialisations at the end map JSON keys to members, and a record fails as a whole if a field
 * does not fit. Server lists are treated more leniently: parse_server_list takes raw entries,
 * parse_server_entry lifts the profiles out of each, and parse_profile reads and validates them
 * one by one, so a bad profile or server is logged and skipped while the rest survive. Identifiers
 * are made unique along the way, the first holder winning. Timestamps go through a small RFC 3339
 * parser that yields UTC at microsecond precision.
 */
#include "api/types.h"

#include "log.h"
#include "utf8.h"

#include <unordered_map>

namespace larkeno::api {

namespace {

constexpr std::string_view kApiTarget = "larkeno_core::api";
constexpr std::string_view kTypesTarget = "larkeno_core::api::types";

// Compares character ranges directly, so the result does not depend on the C locale and bytes of
// non-ASCII characters are refused.
bool is_lower_or_digit(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }
bool is_ascii_alnum(char c) { return is_lower_or_digit(c) || (c >= 'A' && c <= 'Z'); }

bool has_visible_text(std::string_view s) { return !utf8::trim(s).empty(); }

// A server entry is held as a plain JSON value: one value per key, the last
// one given, at the place of the first. Applied to the whole entry so that the
// records read from it see the same.
json::Value one_value_per_key(const json::Value& v) {
    // Works on a copy, and recurses so nested objects are merged too. {"a":1,"b":2,"a":3} becomes
    // {"a":3,"b":2}.
    json::Value out = v;
    if (v.is_array()) {
        for (auto& e : out.array) e = one_value_per_key(e);
    } else if (v.is_object()) {
        out.object.clear();
        // Maps each key to its position in `out.object`. The views refer to the keys in `v`, which
        // does not change here; keys in `out.object` could move as it grows.
        std::unordered_map<std::string_view, std::size_t> index;
        for (const auto& [key, value] : v.object) {
            // The size before insertion is the index a new key is about to take. For a known key
            // try_emplace leaves the stored index alone, and it then points at the entry to
            // overwrite.
            auto [it, fresh] = index.try_emplace(key, out.object.size());
            if (fresh) {
                out.object.emplace_back(key, one_value_per_key(value));
            } else {
                out.object[it->second].second = one_value_per_key(value);
            }
        }
    }
    return out;
}

// --- RFC 3339 ---

class DateCursor {
public:
    explicit DateCursor(std::string_view s) : s_(s) {}

    bool at_end() const { return pos_ >= s_.size(); }
    // Reads without a bounds check, so callers must test at_end() first.
    char peek() const { return s_[pos_]; }

    // Exactly n digits; "" when fine, else the fault.
    const char* digits(std::size_t n, int& out) {
        // A null return means success. On a fault the cursor stays at the character that did not
        // fit, and `out` may hold a partial number.
        out = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (at_end()) return "premature end of input";
            char c = s_[pos_];
            if (c < '0' || c > '9') return "input contains invalid characters";
            out = out * 10 + (c - '0');
            ++pos_;
        }
        return nullptr;
    }
    // Consumes exactly one character, which may be any one of `choices`.
    const char* expect(std::string_view choices) {
        if (at_end()) return "premature end of input";
        if (choices.find(s_[pos_]) == std::string_view::npos) return "input contains invalid characters";
        ++pos_;
        return nullptr;
    }
    void advance() { ++pos_; }

private:
    std::string_view s_;
    std::size_t pos_ = 0;
};

}  // namespace

// Returns either the instant in UTC or the text of the first fault. Syntax is checked from left to
// right; the ranges of date and time are checked only once the whole text has been consumed.
std::variant<Timestamp, std::string> parse_rfc3339(std::string_view text) {
    using namespace std::chrono;
    DateCursor c(text);
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    const char* fault = nullptr;
    // Keeps the first fault and returns false from then on. Together with the && chains this stops
    // the cursor at the fault, since the later reads are never evaluated.
    auto step = [&](const char* f) {
        if (!fault) fault = f;
        return fault == nullptr;
    };
    // The date and time may be separated by "T", "t" or a space.
    step(c.digits(4, year)) && step(c.expect("-")) && step(c.digits(2, month)) && step(c.expect("-")) &&
        step(c.digits(2, day)) && step(c.expect("Tt ")) && step(c.digits(2, hour)) && step(c.expect(":")) &&
        step(c.digits(2, minute)) && step(c.expect(":")) && step(c.digits(2, second));
    if (fault) return std::string(fault);

    // Fraction of a second: any number of digits, kept to the microsecond.
    microseconds fraction{0};
    if (!c.at_end() && c.peek() == '.') {
        c.advance();
        int digits = 0;
        long long micros = 0;
        while (!c.at_end() && c.peek() >= '0' && c.peek() <= '9') {
            // Digits past the sixth are consumed but dropped, so the fraction is cut, not rounded,
            // and `micros` cannot overflow: ".1234567" gives 123456.
            if (digits < 6) micros = micros * 10 + (c.peek() - '0');
            ++digits;
            c.advance();
        }
        if (digits == 0) return std::string(c.at_end() ? "premature end of input" : "input contains invalid characters");
        // Scales short fractions up to microseconds: ".5" has one digit, so 5 is multiplied by ten
        // five times and becomes 500000.
        for (int d = digits; d < 6; ++d) micros *= 10;
        fraction = microseconds(micros);
    }

    // The offset is mandatory; a time without "Z" or a numeric offset is refused instead of being
    // taken as local time.
    if (c.at_end()) return std::string("premature end of input");
    int offset_minutes = 0;
    char sign = c.peek();
    if (sign == 'Z' || sign == 'z') {
        c.advance();
    } else if (sign == '+' || sign == '-') {
        c.advance();
        int oh = 0, om = 0;
        step(c.digits(2, oh)) && step(c.expect(":")) && step(c.digits(2, om));
        if (fault) return std::string(fault);
        if (oh > 23 || om > 59) return std::string("input is out of range");
        // The sign covers hours and minutes alike: "-03:30" gives -210.
        offset_minutes = (sign == '-' ? -1 : 1) * (oh * 60 + om);
    } else {
        return std::string("input contains invalid characters");
    }
    if (!c.at_end()) return std::string("trailing input");

    // Built without a check of its own; date.ok() below refuses month 0, day 0 and days the month
    // does not have, such as 30 February.
    year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                        std::chrono::day(static_cast<unsigned>(day))};
    // Second 60 is a leap second; it counts as the first second of the next minute.
    if (!date.ok() || hour > 23 || minute > 59 || second > 60) return std::string("input is out of range");
    // The text gives local time, so the offset is subtracted to reach UTC: 12:00 at +02:00 is
    // 12:00 minus 120 minutes, or 10:00. Second 60 needs no special case, as 23:59:60 simply adds
    // up to midnight of the next day.
    return Timestamp(sys_days(date)) + hours(hour) + minutes(minute) + seconds(second) + fraction -
           minutes(offset_minutes);
}

// --- checks ---

bool is_valid_identifier(std::string_view s) {
    // The emptiness test must come first, because front() and substr(1) need at least one
    // character. A leading "-" or "_" is refused although both may follow later.
    if (s.empty() || s.size() > 64 || !is_lower_or_digit(s.front())) return false;
    for (char c : s.substr(1))
        if (!is_lower_or_digit(c) && c != '_' && c != '-') return false;
    return true;
}

bool is_valid_version_string(std::string_view s) {
    // No leading dot, no ".." and no slash among the accepted characters: a version can be neither
    // "." nor ".." and cannot hold more than one path segment. "1.20.1" and "0.15.0+build_2" pass.
    if (s.empty() || s.size() > 64 || s.front() == '.' || s.find("..") != std::string_view::npos) return false;
    for (char c : s)
        if (!is_ascii_alnum(c) && c != '+' && c != '-' && c != '.' && c != '_') return false;
    return true;
}

// Checks characters only; an empty text passes, so Profile::validate tests emptiness and length
// itself. A colon is not accepted, which keeps "host:port" from to_string unambiguous and rules
// out IPv6 literals.
bool is_valid_host(std::string_view s) {
    for (char c : s)
        if (!is_ascii_alnum(c) && c != '-' && c != '.' && c != '_') return false;
    return true;
}

std::string ServerAddress::to_string() const {
    if (!port) return host;
    return host + ":" + std::to_string(*port);
}

// Stops at the first invalid field and names it by its JSON path. Optional parts are checked only
// when present, and fields not tested here, such as the manifest URL, are taken as read.
Result<void> Profile::validate() const {
    auto invalid = [](std::string_view path) { return CoreError::invalid_data("profile", "invalid " + std::string(path)); };
    if (!is_valid_identifier(id)) return invalid("id");
    if (!has_visible_text(name)) return invalid("name");
    if (!is_valid_version_string(minecraft.version)) return invalid("minecraft.version");
    if (!is_valid_version_string(loader.version)) return invalid("loader.version");
    if (java && (java->major_version < 8 || java->major_version > 99)) return invalid("java.majorVersion");
    if (address && (address->host.empty() || address->host.size() > 253 || !is_valid_host(address->host)))
        return invalid("address.host");
    return ok();
}

// --- tolerant server-list parse ---

bool is_new_profile(std::set<std::string>& seen, const Profile& profile) {
    // Testing and recording are one step: insert reports false for an id already there. Calling
    // this twice for the same profile therefore reports it as a duplicate the second time.
    if (seen.insert(profile.id).second) return true;
    log::warn(kApiTarget, "ignoring duplicate profile", {{"profile", profile.id}});
    return false;
}

std::optional<Profile> parse_profile(const json::Value& value, std::string_view server_id) {
    auto profile = json::from_value<Profile>(value, "profile");
    // Gathers read and validation errors in one place, so both are logged the same way and the
    // caller sees only an empty result.
    std::optional<CoreError> failure;
    if (!profile) {
        failure = profile.error();
    } else if (auto checked = profile->validate(); !checked) {
        failure = checked.error();
    }
    if (failure) {
        log::warn(kTypesTarget, "ignoring unsupported profile",
                  {{"server", std::string(server_id)}, {"error", failure->message()}});
        return std::nullopt;
    }
    return std::move(profile).value();
}

Result<GameServer> parse_server_entry(const json::Value& entry) {
    // Must precede the search for "profiles": afterwards the key occurs at most once, so the loop
    // may stop at the first hit.
    json::Value value = one_value_per_key(entry);
    std::vector<json::Value> profile_values;
    if (value.is_object()) {
        // Takes the profiles out before the server is read, since otherwise one bad profile would
        // fail the whole server. A missing or null list counts as empty; any other non-list value
        // fails the entry.
        for (auto it = value.object.begin(); it != value.object.end(); ++it) {
            if (it->first != "profiles") continue;
            if (it->second.is_array()) {
                profile_values = std::move(it->second.array);
            } else if (!it->second.is_null()) {
                return CoreError::invalid_data("server", "profiles must be a list");
            }
            value.object.erase(it);
            // The erase invalidates the iterator, so the loop must end here.
            break;
        }
    }
    GameServer server = LK_TRY(json::from_value<GameServer>(value, "server"));
    if (!is_valid_identifier(server.id)) return CoreError::invalid_data("server", "invalid id");
    if (!has_visible_text(server.name)) return CoreError::invalid_data("server", "invalid name");
    // The profiles read separately replace whatever the reader filled in.
    server.profiles.clear();
    // Runs after the id check because parse_profile names the server in its warnings. Order is
    // kept and rejected profiles leave no gap.
    for (const auto& p : profile_values)
        if (auto profile = parse_profile(p, server.id)) server.profiles.push_back(std::move(*profile));
    return server;
}

std::vector<GameServer> parse_server_list(const std::vector<json::Value>& entries) {
    std::set<std::string> server_ids;
    std::set<std::string> profile_ids;  // across all servers
    std::vector<GameServer> result;
    for (const auto& entry : entries) {
        auto parsed = parse_server_entry(entry);
        if (!parsed) {
            log::warn(kApiTarget, "ignoring unsupported server", {{"error", parsed.error().message()}});
            continue;
        }
        GameServer server = std::move(parsed).value();
        // A duplicate server is dropped before its profiles are looked at, so their ids are not
        // recorded and a later server may still use them.
        if (!server_ids.insert(server.id).second) {
            log::warn(kApiTarget, "ignoring duplicate server", {{"server", server.id}});
            continue;
        }
        std::vector<Profile> kept;
        // Profile ids are unique across the whole list: if servers "a" and "b" both offer "p",
        // only "a" keeps it. A server left without profiles still stays in the result.
        for (auto& p : server.profiles)
            if (is_new_profile(profile_ids, p)) kept.push_back(std::move(p));
        server.profiles = std::move(kept);
        result.push_back(std::move(server));
    }
    return result;
}

// --- account and sign-in ---

std::string_view to_string(SkinVariant v) { return v == SkinVariant::Slim ? "slim" : "classic"; }

std::string DeviceAuthorization::display_code() const {
    std::string_view code = utf8::trim(user_code);
    // Only a code of exactly eight ASCII letters or digits is split, so "ABCD1234" is shown as
    // "ABCD-1234". One that already has a dash, or has another length, is returned trimmed but
    // otherwise unchanged. The ASCII test also means that the cut at byte 4 cannot fall inside a
    // character.
    bool grouped = code.size() == 8;
    for (char c : code) grouped = grouped && is_ascii_alnum(c);
    if (!grouped) return std::string(code);
    return std::string(code.substr(0, 4)) + "-" + std::string(code.substr(4));
}

}  // namespace larkeno::api

namespace larkeno::json {

using namespace larkeno::api;

Timestamp Reader<Timestamp>::read(const Value& v) {
    if (!v.is_string()) invalid_type(v, "an RFC 3339 formatted date and time string");
    auto parsed = parse_rfc3339(v.string);
    // fail must not return: the std::get below holds only when parsing gave a timestamp.
    if (auto* fault = std::get_if<std::string>(&parsed)) fail(v, *fault);
    return std::get<Timestamp>(parsed);
}

MinecraftSpec Reader<MinecraftSpec>::read(const Value& v) {
    MinecraftSpec m;
    // In each reader here, the number given to Record equals the count of fields read after it;
    // keep the two in step when adding a field.
    Record r(v, "MinecraftSpec", 1);
    r.required("version", m.version);
    r.finish();
    return m;
}

namespace {

constexpr std::string_view kLoaderTags[] = {"fabric"};

// The fields of the Fabric variant, from the value without its tag.
LoaderSpec read_fabric(const Value& fields) {
    LoaderSpec l;
    l.kind = LoaderSpec::Kind::Fabric;
    Record r(fields, "variant LoaderSpec::Fabric", 1);
    r.required("version", l.version);
    r.finish();
    return l;
}

// Leaves through invalid_type or fail unless the tag is the one known loader, so read_fabric can
// be called without looking at the tag again.
void check_loader_tag(const Value& tag) {
    if (!tag.is_string()) invalid_type(tag, "variant identifier");
    if (tag.string != kLoaderTags[0]) fail(tag, "unknown variant `" + tag.string + "`, expected `fabric`");
}

}  // namespace

LoaderSpec Reader<LoaderSpec>::read(const Value& v) {
    // The array form puts the tag first and the fields after it: ["fabric", "0.15.0"] is passed on
    // as ["0.15.0"].
    if (v.is_array()) {
        if (v.array.empty()) fail(v, "invalid length 0, expected internally tagged enum LoaderSpec");
        check_loader_tag(v.array.front());
        Value rest = v;
        rest.array.erase(rest.array.begin());
        return read_fabric(rest);
    }
    read_tag(v, "LoaderSpec", "type");  // an object holding a text "type"
    // Copying and then clearing keeps `rest` an object; the loop refills it with every member
    // except the tag.
    Value rest = v;
    rest.object.clear();
    // Points into `v`, not into `rest`, whose members may move while it grows. read_tag has
    // already made sure that a "type" exists, so the dereference after the loop is valid.
    const Value* tag = nullptr;
    for (const auto& member : v.object) {
        if (member.first != "type") {
            rest.object.push_back(member);
        } else if (tag) {
            // A repeated "type" is an error here. Loaders inside a server entry do not run into
            // this, as one_value_per_key has merged their keys beforehand.
            fail(member.second, "duplicate field `type`");
        } else {
            tag = &member.second;
        }
    }
    check_loader_tag(*tag);
    return read_fabric(rest);
}

JavaSpec Reader<JavaSpec>::read(const Value& v) {
    JavaSpec j;
    Record r(v, "JavaSpec", 1);
    r.required("majorVersion", j.major_version);
    r.finish();
    return j;
}

ServerAddress Reader<ServerAddress>::read(const Value& v) {
    ServerAddress a;
    Record r(v, "ServerAddress", 2);
    r.required("host", a.host);
    r.optional("port", a.port);
    r.finish();
    return a;
}

Profile Reader<Profile>::read(const Value& v) {
    Profile p;
    Record r(v, "Profile", 11);
    r.required("id", p.id);
    r.required("name", p.name);
    r.optional("description", p.description);
    r.defaulted("channel", p.channel);
    r.required("minecraft", p.minecraft);
    r.required("loader", p.loader);
    r.optional("java", p.java);
    r.required("manifestUrl", p.manifest_url);
    r.optional("address", p.address);
    r.defaulted("jvmArgs", p.jvm_args);
    r.optional("imageUrl", p.image_url);
    r.finish();
    return p;
}

GameServer Reader<GameServer>::read(const Value& v) {
    GameServer s;
    Record r(v, "GameServer", 4);
    r.required("id", s.id);
    r.required("name", s.name);
    r.optional("logoUrl", s.logo_url);
    // When called from parse_server_entry, an object entry has already lost its "profiles" key,
    // and the list is filled in there. Reading a GameServer directly is stricter: a single
    // unreadable profile fails it.
    r.defaulted("profiles", s.profiles);
    r.finish();
    return s;
}

ServerList Reader<ServerList>::read(const Value& v) {
    ServerList l;
    Record r(v, "ServerList", 1);
    // The entries stay raw JSON values, ready for parse_server_list to judge one at a time.
    r.required("servers", l.servers);
    r.finish();
    return l;
}

SkinVariant Reader<SkinVariant>::read(const Value& v) {
    if (!v.is_string() && !v.is_object()) fail(v, "expected value");
    // read_enum gives the position in the list, so the order matters: index 1 is "slim". Swapping
    // the names would swap the variants.
    return read_enum(v, "SkinVariant", {"classic", "slim"}) == 1 ? SkinVariant::Slim : SkinVariant::Classic;
}

Skin Reader<Skin>::read(const Value& v) {
    Skin s;
    Record r(v, "Skin", 2);
    r.required("url", s.url);
    r.defaulted("variant", s.variant);
    r.finish();
    return s;
}

User Reader<User>::read(const Value& v) {
    User u;
    Record r(v, "User", 5);
    r.required("id", u.id);
    r.required("username", u.username);
    r.required("uuid", u.uuid);
    r.defaulted("roles", u.roles);
    r.optional("skin", u.skin);
    r.finish();
    return u;
}

NewsItem Reader<NewsItem>::read(const Value& v) {
    NewsItem n;
    Record r(v, "NewsItem", 6);
    r.required("id", n.id);
    r.required("title", n.title);
    r.optional("excerpt", n.excerpt);
    r.optional("imageUrl", n.image_url);
    r.required("url", n.url);
    r.required("publishedAt", n.published_at);
    r.finish();
    return n;
}

NewsList Reader<NewsList>::read(const Value& v) {
    NewsList l;
    Record r(v, "NewsList", 1);
    r.required("items", l.items);
    r.finish();
    return l;
}

SocialLink Reader<SocialLink>::read(const Value& v) {
    SocialLink s;
    Record r(v, "SocialLink", 3);
    r.required("id", s.id);
    r.required("url", s.url);
    r.optional("label", s.label);
    r.finish();
    return s;
}

Maintenance Reader<Maintenance>::read(const Value& v) {
    Maintenance m;
    Record r(v, "Maintenance", 2);
    r.defaulted("active", m.active);
    r.optional("message", m.message);
    r.finish();
    return m;
}

// No field is required, so an empty object is a usable configuration.
RemoteConfig Reader<RemoteConfig>::read(const Value& v) {
    RemoteConfig c;
    Record r(v, "RemoteConfig", 3);
    r.defaulted("socials", c.socials);
    r.optional("maintenance", c.maintenance);
    r.optional("minLauncherVersion", c.min_launcher_version);
    r.finish();
    return c;
}

GameProfile Reader<GameProfile>::read(const Value& v) {
    GameProfile p;
    Record r(v, "GameProfile", 2);
    r.required("id", p.id);
    r.required("name", p.name);
    r.finish();
    return p;
}

GameSession Reader<GameSession>::read(const Value& v) {
    GameSession s;
    Record r(v, "GameSession", 4);
    r.required("accessToken", s.access_token);
    r.required("profile", s.profile);
    r.required("yggdrasilUrl", s.yggdrasil_url);
    r.optional("expiresAt", s.expires_at);
    r.finish();
    return s;
}

DeviceAuthorization Reader<DeviceAuthorization>::read(const Value& v) {
    DeviceAuthorization d;
    Record r(v, "DeviceAuthorization", 6);
    // The keys are in snake case, unlike the camel case of the launcher's own records, because RFC
    // 8628 defines them. The same standard lets a server leave out verification_uri_complete and
    // interval, so neither is required.
    r.required("device_code", d.device_code);
    r.required("user_code", d.user_code);
    r.required("verification_uri", d.verification_uri);
    r.optional("verification_uri_complete", d.verification_uri_complete);
    r.required("expires_in", d.expires_in);
    r.defaulted("interval", d.interval);
    r.finish();
    return d;
}

}  // namespace larkeno::json
