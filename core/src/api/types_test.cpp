/*
 * Feeds literal JSON and plain texts to the API readers and checks, and compares what comes out,
 * mostly table by table. Profile cases start from one accepted document with a single key changed,
 * go through the real JSON parser and `parse_profile`, and are judged by the warning logged, since
 * that function returns no error. The server-list test does the same for a whole answer and also
 * pins the order and targets of the warnings. Record readers are judged by the bare error
 * description or by the values read. Most error texts are compared in full, so rewording a message
 * in the readers breaks these tables.
 */
#include "api/types.h"

#include "log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace larkeno::api {
namespace {

using ::testing::HasSubstr;
using nlohmann::ordered_json;

// `ADD_FAILURE` records the message but does not stop the test. When parsing failed, the
// `std::get` in the return then throws `std::bad_variant_access`, so a caller never goes on with a
// made-up value.
json::Value parse(std::string_view text) {
    auto r = json::parse(text);
    if (auto* e = std::get_if<ParseError>(&r)) ADD_FAILURE() << e->message() << " in " << text;
    return std::get<json::Value>(std::move(r));
}

// The accepted baseline for the profile tests. It leaves out `channel`, `jvmArgs`, `description`
// and `imageUrl`, so a case can add them. `ordered_json` keeps keys as written, which lets the
// loader case with `type` last really reach the reader in that order; the default nlohmann object
// would sort the keys.
ordered_json valid_profile() {
    return ordered_json::parse(R"({
        "id": "survie-1", "name": "Survie", "minecraft": {"version": "1.21.1"},
        "loader": {"type": "fabric", "version": "0.16.10+build.1"},
        "java": {"majorVersion": 21}, "manifestUrl": "/files/survie.json",
        "address": {"host": "play.example.org", "port": 25565}})");
}

// Runs the profile through parse_profile: "ok" or the logged error text.
std::string profile_outcome(const json::Value& v, std::optional<Profile>* out = nullptr) {
    // Must be alive before `parse_profile` runs, because the log is the one place where the reason
    // for a refusal can be read.
    log::Capture capture;
    auto p = parse_profile(v, "srv");
    // Stored on failure too, so a variable reused between calls does not keep the profile of an
    // earlier one.
    if (out) *out = p;
    if (p) return "ok";
    auto events = capture.find(log::Level::Warn, "ignoring unsupported profile");
    // Zero warnings and two or more both end here. The text returned matches no expected outcome,
    // so the calling test fails.
    if (events.size() != 1) return "no warning";
    EXPECT_EQ(events[0].target, "larkeno_core::api::types");
    // The warning carries the server id handed in by the caller, not the id of the profile.
    EXPECT_EQ(*events[0].field("server"), "srv");
    return *events[0].field("error");
}

TEST(ApiProfile, ReadingAndValidation) {
    struct Case {
        std::string key;
        std::string value;  // raw JSON; "-" removes the key
        std::string outcome;
    };
    // Read errors and failed validation share this prefix, so a case shows only in its tail which
    // of the two refused the profile.
    const std::string bad = "invalid data from profile: ";
    // Absent and null differ: `channel` may be missing but not null, while the optional fields
    // take null. A loader array spends its first element on the tag, so `["fabric"]` is reported
    // as length 0 of 1. Limits are tried on both sides: Java 7 and 100 fail while 8 and 99 pass,
    // and a host of 254 bytes fails while 253 passes. Port 70000 does not fit 16 bits, so it is
    // already refused on reading, before validation.
    std::vector<Case> cases = {
        {"channel", "-", "ok"},
        {"channel", "null", bad + "invalid type: null, expected a string"},
        {"jvmArgs", "null", bad + "invalid type: null, expected a sequence"},
        {"description", "null", "ok"},
        {"java", "null", "ok"},
        {"address", "null", "ok"},
        {"imageUrl", "null", "ok"},
        {"colour", R"({"deep": [null, {}]})", "ok"},
        {"manifestUrl", "-", bad + "missing field `manifestUrl`"},
        {"loader", R"({"version": "0.16.10", "extra": [1], "type": "fabric"})", "ok"},
        {"loader", R"(["fabric", "0.16.10"])", "ok"},
        {"loader", R"({"type": "forge", "version": "1"})", bad + "unknown variant `forge`, expected `fabric`"},
        {"loader", R"({"type": "Fabric", "version": "1"})", bad + "unknown variant `Fabric`, expected `fabric`"},
        {"loader", R"({"version": "1"})", bad + "missing field `type`"},
        {"loader", R"({"type": 1, "version": "1"})", bad + "invalid type: integer `1`, expected a string"},
        {"loader", R"({"type": "fabric"})", bad + "missing field `version`"},
        {"loader", R"(["fabric"])", bad + "invalid length 0, expected struct variant LoaderSpec::Fabric with 1 element"},
        {"loader", "\"fabric\"",
         bad + "invalid type: string \"fabric\", expected internally tagged enum LoaderSpec"},
        {"address", R"({"host": "h", "port": 70000})", bad + "invalid value: integer `70000`, expected u16"},
        {"address", R"({"host": "h", "port": -1})", bad + "invalid value: integer `-1`, expected u16"},
        {"address", R"(["10.0.0.5", 25565])", "ok"},
        {"address", R"({"host": "10.0.0.5"})", "ok"},
        {"java", R"({"majorVersion": 17.0})", "float"},
        // Validation, in table order.
        {"java", R"({"majorVersion": 8})", "ok"},
        {"java", R"({"majorVersion": 99})", "ok"},
        {"java", R"({"majorVersion": 7})", bad + "invalid java.majorVersion"},
        {"java", R"({"majorVersion": 100})", bad + "invalid java.majorVersion"},
        {"address", R"({"host": ""})", bad + "invalid address.host"},
        {"address", "{\"host\": \"" + std::string(254, 'a') + "\"}", bad + "invalid address.host"},
        {"address", "{\"host\": \"" + std::string(253, 'a') + "\"}", "ok"},
        {"address", R"({"host": "::1"})", bad + "invalid address.host"},
        {"address", R"({"host": "a b"})", bad + "invalid address.host"},
        {"name", R"(" \u00a0\t")", bad + "invalid name"},
        {"id", R"("Survie")", bad + "invalid id"},
        {"minecraft", R"({"version": ".1"})", bad + "invalid minecraft.version"},
        {"loader", R"({"type": "fabric", "version": "1..2"})", bad + "invalid loader.version"},
    };
    for (const auto& c : cases) {
        // A fresh baseline for each case, so one change cannot leak into the next.
        ordered_json j = valid_profile();
        // The baseline has no `channel`, so erasing it changes nothing and that case simply shows
        // the default being accepted. For `manifestUrl` the erase removes a required field.
        if (c.value == "-") {
            j.erase(c.key);
        } else {
            // Replaces the value in place when the key exists and appends it at the end otherwise,
            // as with the unknown key `colour`.
            j[c.key] = ordered_json::parse(c.value);
        }
        std::string got = profile_outcome(parse(j.dump()));
        // "float" is a marker and not a message: for 17.0 only the expected type is looked for in
        // the error.
        if (c.outcome == "float") {
            EXPECT_THAT(got, HasSubstr("expected u32")) << c.key << " " << c.value;
        } else {
            EXPECT_EQ(got, c.outcome) << c.key << " " << c.value;
        }
    }
}

TEST(ApiProfile, DefaultsAndFieldsAsRead) {
    // Mixes a missing optional field (`address`) with null ones (`java`, `description`); both must
    // end up as an empty optional.
    ordered_json j = valid_profile();
    j.erase("address");
    j["java"] = nullptr;
    j["description"] = nullptr;
    std::optional<Profile> p;
    ASSERT_EQ(profile_outcome(parse(j.dump()), &p), "ok");
    EXPECT_EQ(p->channel, "release");
    EXPECT_TRUE(p->jvm_args.empty());
    // One expression for four optionals: a single one that is set makes it true and fails the
    // check.
    EXPECT_FALSE(p->java || p->address || p->description || p->image_url);
    EXPECT_EQ(p->loader.version, "0.16.10+build.1");
    EXPECT_EQ(p->manifest_url, "/files/survie.json");

    // Array form: the eleven fields in order, trailing optional ones omitted.
    ASSERT_EQ(profile_outcome(parse(R"(["p", " Name", null, "beta", ["1.21"], ["fabric", "0.16.0"], [17],
                                         "https://x/m.json", ["h", 1], ["-Xss2m"]])"),
                              &p),
              "ok");
    // The leading space survives. Validation refuses a blank name, but a name that passes is
    // stored untrimmed.
    EXPECT_EQ(p->name, " Name");
    EXPECT_EQ(p->channel, "beta");
    EXPECT_EQ(p->java->major_version, 17u);
    // Records nested in the array form may be arrays too: `["h", 1]` fills host and port by
    // position.
    EXPECT_EQ(p->address->to_string(), "h:1");
    EXPECT_EQ(p->jvm_args, std::vector<std::string>{"-Xss2m"});
    // The array stops after ten of the eleven fields, so the image URL, which comes last, stays
    // empty.
    EXPECT_FALSE(p->image_url);

    // The first failing check is reported: a bad id before a bad host.
    j = valid_profile();
    // Both values are wrong: an identifier may not start with "-", and a host may not contain ":".
    // Only the id is reported, so the order of the checks in `validate` is part of the contract.
    j["id"] = "-x";
    j["address"]["host"] = "a:b";
    EXPECT_EQ(profile_outcome(parse(j.dump())), "invalid data from profile: invalid id");
}

// Each text goes through all three checks to show where their rules part. "Abc" is no identifier
// but a good version, "+" is allowed in versions only, and a trailing dot passes as a version
// where a leading or double one does not. The 64-byte limit binds identifiers and versions. The
// host check looks at characters alone, so it accepts even the empty text, which profile
// validation refuses by length.
TEST(ApiChecks, Texts) {
    struct Case {
        std::string text;
        bool identifier, version, host;
    };
    std::vector<Case> cases = {
        {"survie-1_b", true, true, true},
        {"0abc", true, true, true},
        {"a", true, true, true},
        {std::string(64, 'a'), true, true, true},
        {std::string(65, 'a'), false, false, true},
        {"", false, false, true},
        {"Abc", false, true, true},
        {"-abc", false, true, true},
        {"_abc", false, true, true},
        {"a b", false, false, false},
        {"caf\xC3\xA9", false, false, false},
        {"1.21.1", false, true, true},
        {"1.21.1-pre1", false, true, true},
        {"0.16.10+build.1", false, true, false},
        {"1.2.", false, true, true},
        {".1", false, false, true},
        {"1..2", false, false, true},
        {"1/2", false, false, false},
        {"10.0.0.5", false, true, true},
        {"::1", false, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_valid_identifier(c.text), c.identifier) << c.text;
        EXPECT_EQ(is_valid_version_string(c.text), c.version) << c.text;
        EXPECT_EQ(is_valid_host(c.text), c.host) << c.text;
    }
}

TEST(ApiChecks, AddressText) {
    EXPECT_EQ((ServerAddress{"10.0.0.5", 25565}).to_string(), "10.0.0.5:25565");
    EXPECT_EQ((ServerAddress{"10.0.0.5", std::nullopt}).to_string(), "10.0.0.5");
    // Port 0 is printed: whether a port is present decides, not its value.
    EXPECT_EQ((ServerAddress{"h", 0}).to_string(), "h:0");
}

// Flattens servers to texts such as "alpha:a1,a2,", so one comparison covers which servers and
// profiles were kept and their order. A server without profiles shows as "gamma:".
std::vector<std::string> ids(const std::vector<GameServer>& servers) {
    std::vector<std::string> out;
    for (const auto& s : servers) {
        out.push_back(s.id + ":");
        for (const auto& p : s.profiles) out.back() += p.id + ",";
    }
    return out;
}

// A profile with just the required fields, as text to paste into a body. The id is inserted
// unescaped, so it must not contain quotes or backslashes.
std::string profile(std::string_view id) {
    return R"({"id": ")" + std::string(id) +
           R"(", "name": "P", "minecraft": {"version": "1.21"}, "loader": {"type": "fabric", "version": "1"},
               "manifestUrl": "m"})";
}

TEST(ApiServerList, TolerantParse) {
    // Profile ids are unique across the whole list, so `beta` loses `a1` to `alpha`. The second
    // `alpha` is dropped whole and its profile id is not recorded, which is why `eta` may still
    // use `dup-of-dropped`. Null profiles count as none, whereas a text in their place refuses the
    // server. `theta` stays in the list although its one profile is a duplicate.
    std::string body = R"({"servers": [
        {"id": "alpha", "name": "Alpha", "colour": "#fff", "profiles": [)" + profile("a1") + "," + profile("a2") + R"(]},
        {"id": "alpha", "name": "Again", "profiles": [)" + profile("dup-of-dropped") + R"(]},
        {"id": "beta", "name": "Beta", "profiles": [)" + profile("a1") + "," + profile("b1") + R"(, {"id": "Bad"}]},
        {"name": "No id", "profiles": "x"},
        "not a server",
        ["gamma", "Gamma"],
        {"id": "delta", "name": "Delta", "profiles": null},
        {"id": "eps", "name": "   "},
        {"id": "Zeta", "name": "Zeta"},
        {"id": "eta", "name": "Eta", "profiles": [)" + profile("dup-of-dropped") + R"(]},
        {"id": "theta", "name": "T", "name": "Theta", "profiles": [)" + profile("a2") + R"(]}
    ]})";
    // This stage succeeds despite the bad entries, since they are kept as raw values.
    auto list = json::read<ServerList>(body, "/api/launcher/v1/servers");
    ASSERT_TRUE(list.ok()) << list.error().message();

    // Started after the first stage, so the events below come from `parse_server_list` alone.
    log::Capture capture;
    auto servers = parse_server_list(list->servers);
    EXPECT_EQ(ids(servers), (std::vector<std::string>{"alpha:a1,a2,", "beta:b1,", "gamma:", "delta:",
                                                      "eta:dup-of-dropped,", "theta:"}));
    // A repeated key inside an entry keeps its last value.
    EXPECT_EQ(servers.back().name, "Theta");

    std::vector<std::string> events;
    for (const auto& e : capture.events()) {
        EXPECT_EQ(e.level, log::Level::Warn);
        events.push_back(e.target + " | " + e.formatted());
    }
    // The sequence matters. For `beta`, the unreadable third profile is reported before the
    // duplicate first one, because all profiles of a server are read before ids are compared. The
    // entry without an id is refused for its `profiles` text, so that shape is tested ahead of the
    // missing field.
    EXPECT_EQ(events, (std::vector<std::string>{
                          "larkeno_core::api | ignoring duplicate server server=alpha",
                          "larkeno_core::api::types | ignoring unsupported profile server=beta "
                          "error=\"invalid data from profile: missing field `name`\"",
                          "larkeno_core::api | ignoring duplicate profile profile=a1",
                          "larkeno_core::api | ignoring unsupported server "
                          "error=\"invalid data from server: profiles must be a list\"",
                          "larkeno_core::api | ignoring unsupported server error=\"invalid data from server: "
                          "invalid type: string \\\"not a server\\\", expected struct GameServer\"",
                          "larkeno_core::api | ignoring unsupported server error=\"invalid data from server: invalid name\"",
                          "larkeno_core::api | ignoring unsupported server error=\"invalid data from server: invalid id\"",
                          "larkeno_core::api | ignoring duplicate profile profile=a2",
                      }));
}

// The outer object is strict where its entries are tolerant: a repeated `servers` key is an error,
// while a repeated key inside an entry keeps its last value.
TEST(ApiServerList, AnswerShape) {
    auto empty = json::read<ServerList>(R"({"servers": []})", "s");
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(parse_server_list(empty->servers).empty());
    EXPECT_EQ(json::read<ServerList>("{}", "s").error().message(),
              "invalid data from s: missing field `servers` at line 1 column 2");
    EXPECT_THAT(json::read<ServerList>(R"({"servers": [], "servers": []})", "s").error().message(),
                HasSubstr("duplicate field `servers`"));
    EXPECT_THAT(json::read<ServerList>(R"({"servers": {}})", "s").error().message(),
                HasSubstr("expected a sequence"));
}

// Returns the description alone, without the source name or position that `json::read` puts around
// it. Each instantiation has the same signature, so a table can hold readers of different records
// as function pointers.
template <class T>
std::string read_outcome(std::string_view text) {
    auto r = json::read_raw<T>(text);
    if (auto* e = std::get_if<ParseError>(&r)) return e->description;
    return "ok";
}

TEST(ApiRecords, ReaderErrors) {
    struct Case {
        std::string (*read)(std::string_view);
        std::string text;
        std::string outcome;
    };
    // With several fields missing, the first in declaration order is named: `{"id": "1"}` reports
    // `username`, not `uuid`. Keys are case-sensitive, so `AccessToken` is skipped as unknown and
    // `accessToken` counts as missing. Whitespace may follow the document but other text may not,
    // and an array with too many elements gives the same "trailing characters" error. Lists and
    // booleans with a default still refuse null.
    std::vector<Case> cases = {
        {read_outcome<User>, R"({"id": "1", "username": "u", "uuid": "x", "skin": null, "extra": [{}]})", "ok"},
        {read_outcome<User>, R"({"id": "1", "username": "u", "uuid": "x", "roles": null})",
         "invalid type: null, expected a sequence"},
        {read_outcome<User>, R"({"id": "1"})", "missing field `username`"},
        {read_outcome<User>, R"({"id": "1", "id": "2"})", "duplicate field `id`"},
        {read_outcome<User>, R"([])", "invalid length 0, expected struct User with 5 elements"},
        {read_outcome<Skin>, R"({"url": "u", "variant": "Slim"})", "unknown variant `Slim`, expected `classic` or `slim`"},
        {read_outcome<Skin>, R"({"url": "u", "variant": null})", "expected value"},
        {read_outcome<Skin>, R"({"url": "u", "variant": 1})", "expected value"},
        {read_outcome<Skin>, R"({"url": "u", "variant": {"slim": 1}})",
         "invalid type: integer `1`, expected unit variant"},
        {read_outcome<Skin>, R"([])", "invalid length 0, expected struct Skin with 2 elements"},
        {read_outcome<Skin>, R"(["u", "slim", 3])", "trailing characters"},
        {read_outcome<Skin>, R"(5)", "invalid type: integer `5`, expected struct Skin"},
        {read_outcome<RemoteConfig>, R"({"socials": null})", "invalid type: null, expected a sequence"},
        {read_outcome<RemoteConfig>, R"({"socials": [{"id": "discord"}]})", "missing field `url`"},
        {read_outcome<RemoteConfig>, R"({"maintenance": {"active": null}})", "invalid type: null, expected a boolean"},
        {read_outcome<NewsList>, R"({"items": []} x)", "trailing characters"},
        {read_outcome<NewsList>, "{\"items\": []} \r\n\t ", "ok"},
        {read_outcome<NewsList>, R"({"items": [{"id": "1", "title": "t", "publishedAt": "2024-05-01T10:00:00Z"}]})",
         "missing field `url`"},
        {read_outcome<NewsList>, R"({"items": [{"id": "1", "title": "t", "url": "u"}]})",
         "missing field `publishedAt`"},
        {read_outcome<NewsList>, R"({"items": [{"id": "1", "title": "t", "url": "u", "publishedAt": "soon"}]})",
         "input contains invalid characters"},
        {read_outcome<NewsList>, R"({"items": [{"id": "1", "title": "t", "url": "u", "publishedAt": 5}]})",
         "invalid type: integer `5`, expected an RFC 3339 formatted date and time string"},
        {read_outcome<GameSession>, R"({"AccessToken": "t", "profile": {"id": "i", "name": "n"}, "yggdrasilUrl": "y"})",
         "missing field `accessToken`"},
        {read_outcome<GameSession>, R"({"accessToken": "t", "profile": ["i"], "yggdrasilUrl": "y"})",
         "invalid length 1, expected struct GameProfile with 2 elements"},
        {read_outcome<DeviceAuthorization>,
         R"({"device_code": "d", "user_code": "u", "verification_uri": "v", "expires_in": -1})",
         "invalid value: integer `-1`, expected u64"},
        {read_outcome<DeviceAuthorization>,
         R"({"device_code": "d", "user_code": "u", "verification_uri": "v", "expires_in": 600.0})",
         "invalid type: floating point `600.0`, expected u64"},
        {read_outcome<DeviceAuthorization>, R"({"device_code": "d", "user_code": "u", "verification_uri": "v"})",
         "missing field `expires_in`"},
        {read_outcome<DeviceAuthorization>, R"(["d", "u", "v"])",
         "invalid length 3, expected struct DeviceAuthorization with 6 elements"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.read(c.text), c.outcome) << c.text;
}

TEST(ApiRecords, ValuesAndDefaults) {
    auto user = json::read<User>(R"({"id": "1", "username": "u", "uuid": "x"})", "me");
    ASSERT_TRUE(user.ok());
    EXPECT_TRUE(user->roles.empty());
    EXPECT_FALSE(user->skin);

    // Dereferences the result unchecked, so it is meant for texts that read successfully.
    auto variant = [](std::string_view text) { return json::read<Skin>(text, "skin")->variant; };
    EXPECT_EQ(variant(R"({"url": "u"})"), SkinVariant::Classic);
    EXPECT_EQ(variant(R"({"url": "u", "variant": "slim"})"), SkinVariant::Slim);
    // A variant may also be an object whose key names it, with null as its content; the error
    // table shows that 1 in that place is refused.
    EXPECT_EQ(variant(R"({"url": "u", "variant": {"slim": null}})"), SkinVariant::Slim);
    EXPECT_EQ(variant(R"(["u", "slim"])"), SkinVariant::Slim);
    EXPECT_EQ(variant(R"(["u"])"), SkinVariant::Classic);
    EXPECT_EQ(to_string(SkinVariant::Slim), "slim");

    auto config = json::read<RemoteConfig>("{}", "config");
    ASSERT_TRUE(config.ok());
    EXPECT_TRUE(config->socials.empty());
    EXPECT_FALSE(config->maintenance || config->min_launcher_version);
    config = json::read<RemoteConfig>(
        R"({"maintenance": {}, "socials": [{"id": "discord", "url": "https://d", "label": null}, ["x", "https://x", "X"]],
            "minLauncherVersion": "1.2.0"})",
        "config");
    ASSERT_TRUE(config.ok()) << config.error().message();
    // Compares an optional with a value, so it passes only if `maintenance` is present. An empty
    // object thus differs from a missing one: it gives a record with `active` false.
    EXPECT_EQ(config->maintenance, Maintenance{});
    ASSERT_EQ(config->socials.size(), 2u);
    EXPECT_EQ(config->socials[0].id, "discord");
    EXPECT_EQ(config->socials[0].url, "https://d");
    EXPECT_FALSE(config->socials[0].label);
    EXPECT_EQ(config->socials[1].url, "https://x");
    EXPECT_EQ(config->socials[1].label, "X");
    EXPECT_EQ(config->min_launcher_version, "1.2.0");

    auto device = json::read<DeviceAuthorization>(
        R"({"device_code": "d", "user_code": "u", "verification_uri": "v", "expires_in": 600})", "device");
    ASSERT_TRUE(device.ok());
    EXPECT_EQ(device->interval, 5u);
    EXPECT_FALSE(device->verification_uri_complete);
    // The largest 64-bit unsigned value must arrive exactly; a detour through a double would round
    // it up to 2^64.
    EXPECT_EQ(json::read<DeviceAuthorization>(
                  R"(["d", "u", "v", null, 18446744073709551615, 0])", "device")
                  ->expires_in,
              18446744073709551615ull);

    auto session = json::read<GameSession>(
        R"({"accessToken": "t", "profile": {"id": "i", "name": "n"}, "yggdrasilUrl": "y", "expiresAt": null})", "s");
    ASSERT_TRUE(session.ok());
    EXPECT_FALSE(session->expires_at);
    EXPECT_EQ(session->profile.name, "n");

    auto news = json::read<NewsList>(
        R"({"items": [{"id": "1", "title": "t", "url": "u", "publishedAt": "2024-05-01 10:00:00+02:00"}]})", "news");
    ASSERT_TRUE(news.ok());
    using namespace std::chrono;
    // The offset is subtracted to get UTC: 10:00 at +02:00 is 08:00. The text also has a space in
    // place of "T".
    EXPECT_EQ(news->items[0].published_at, Timestamp(sys_days(2024y / May / 1) + 8h));
    EXPECT_FALSE(news->items[0].excerpt || news->items[0].image_url);
}

TEST(ApiRecords, DateTimes) {
    using namespace std::chrono;
    const Timestamp base = Timestamp(sys_days(2024y / February / 29));
    struct Case {
        std::string text;
        std::optional<Timestamp> expected;  // none: refused
    };
    // Offsets can cross midnight: 23:00 on the 28th at -01:00 is 00:00 on the 29th. Digits past
    // microseconds are cut, not rounded, so .123456789 gives 123456. Second 60 rolls over into the
    // next minute. Refused are a 29 February outside a leap year, hour 24, missing seconds or
    // offset, a dot without digits, an offset without its colon, a one-digit month and trailing
    // space.
    std::vector<Case> cases = {
        {"2024-02-29T00:00:00Z", base},
        {"2024-02-29t00:00:00z", base},
        {"2024-02-29T01:30:00+01:30", base},
        {"2024-02-28T23:00:00-01:00", base},
        {"2024-02-29T00:00:00.123456789Z", base + 123456us},
        {"2024-02-29T00:00:00.5Z", base + 500ms},
        {"2024-02-28T23:59:60Z", base},
        {"2023-02-29T00:00:00Z", std::nullopt},
        {"2024-02-29T24:00:00Z", std::nullopt},
        {"2024-02-29T00:00Z", std::nullopt},
        {"2024-02-29T00:00:00", std::nullopt},
        {"2024-02-29T00:00:00.Z", std::nullopt},
        {"2024-02-29T00:00:00+0100", std::nullopt},
        {"2024-02-29T00:00:00Z ", std::nullopt},
        {"2024-2-29T00:00:00Z", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        auto r = parse_rfc3339(c.text);
        if (c.expected) {
            // The text after `<<` is evaluated only when the assertion fails, which is when the
            // variant does hold a string; otherwise that `std::get` would throw.
            ASSERT_TRUE(std::holds_alternative<Timestamp>(r)) << c.text << ": " << std::get<std::string>(r);
            EXPECT_EQ(std::get<Timestamp>(r), *c.expected) << c.text;
        } else {
            EXPECT_TRUE(std::holds_alternative<std::string>(r)) << c.text;
        }
    }
}

TEST(ApiRecords, DisplayCode) {
    // Trimming comes first and includes the no-break space, so the second code counts as eight
    // characters; its letter case is kept. "ABCD_123" and the accented code are eight bytes long
    // but not all ASCII letters or digits, so they stay as they are. The accented literal is split
    // in two because a hex escape would otherwise swallow the digits that follow it.
    std::vector<std::pair<std::string, std::string>> cases = {
        {"ABCD1234", "ABCD-1234"},
        {" \u00a0abcdWXYZ\n", "abcd-WXYZ"},
        {"ABCD-1234", "ABCD-1234"},
        {"ABC123", "ABC123"},
        {"ABCD12345", "ABCD12345"},
        {"ABCD_123", "ABCD_123"},
        {"ABCD\xC3\xA9" "12", "ABCD\xC3\xA9" "12"},
        {"   ", ""},
    };
    for (const auto& [code, shown] : cases) {
        DeviceAuthorization d;
        d.user_code = code;
        EXPECT_EQ(d.display_code(), shown) << code;
    }
}

}  // namespace
}  // namespace larkeno::api
