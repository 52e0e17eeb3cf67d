#pragma once
// Records of the community web API and their readers: the server list with
// its tolerant parse and profile checks, the account, news, remote
// configuration, game session and device authorization.
//
// `SocialLink` is the record of the launcher configuration (config.h); its
// JSON reader is here.
//
// Readers are json::Reader specialisations, so a whole answer is read with
// json::read<T>(body, what). The server list is read in two stages: the
// answer's entries stay raw values and `parse_server_list` reads each one on
// its own, skipping (and logging) what it cannot use.

#include "config.h"
#include "error.h"
#include "json.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace larkeno::api {

// An instant in UTC, read from an RFC 3339 date-time text.
using Timestamp = std::chrono::sys_time<std::chrono::microseconds>;

// --- server list ---

struct MinecraftSpec {
    std::string version;
    bool operator==(const MinecraftSpec&) const = default;
};

// The mod loader; Fabric is the only one.
struct LoaderSpec {
    enum class Kind { Fabric };
    Kind kind = Kind::Fabric;
    std::string version;
    bool operator==(const LoaderSpec&) const = default;
};

struct JavaSpec {
    std::uint32_t major_version = 0;
    bool operator==(const JavaSpec&) const = default;
};

struct ServerAddress {
    std::string host;
    std::optional<std::uint16_t> port;

    // "host:port", or the host alone without a port.
    std::string to_string() const;
    bool operator==(const ServerAddress&) const = default;
};

struct Profile {
    std::string id;
    std::string name;
    std::optional<std::string> description;
    std::string channel = "release";
    MinecraftSpec minecraft;
    LoaderSpec loader;
    std::optional<JavaSpec> java;
    std::string manifest_url;
    std::optional<ServerAddress> address;
    std::vector<std::string> jvm_args;
    std::optional<std::string> image_url;

    // The checks on texts and numbers, first failure wins:
    // InvalidData{"profile", "invalid <field path>"}.
    Result<void> validate() const;
    bool operator==(const Profile&) const = default;
};

struct GameServer {
    std::string id;
    std::string name;
    std::optional<std::string> logo_url;
    std::vector<Profile> profiles;
    bool operator==(const GameServer&) const = default;
};

// The server-list answer; entries are read later by `parse_server_entry`.
struct ServerList {
    std::vector<json::Value> servers;
};

// 1 to 64 bytes; first a-z or 0-9, then a-z, 0-9, "_" or "-".
bool is_valid_identifier(std::string_view s);
// 1 to 64 bytes of A-Z, a-z, 0-9, "+", "-", ".", "_"; no leading "." and no "..".
bool is_valid_version_string(std::string_view s);
// Only A-Z, a-z, 0-9, "-", "." and "_"; the length is checked by the caller.
bool is_valid_host(std::string_view s);

// Reads the servers and their profiles; never fails. Unreadable, invalid and
// duplicate servers and profiles are dropped with a warning.
std::vector<GameServer> parse_server_list(const std::vector<json::Value>& entries);
// One server with the profiles that read and validate; InvalidData "server".
Result<GameServer> parse_server_entry(const json::Value& entry);
// One profile, read and validated; logs and returns none on failure.
std::optional<Profile> parse_profile(const json::Value& value, std::string_view server_id);
// Records the profile's id; false (with a warning) when it was seen before.
bool is_new_profile(std::set<std::string>& seen, const Profile& profile);

// --- account, news, remote configuration, session, sign-in ---

enum class SkinVariant { Classic, Slim };
// "classic" or "slim".
std::string_view to_string(SkinVariant v);

struct Skin {
    std::string url;
    SkinVariant variant = SkinVariant::Classic;
    bool operator==(const Skin&) const = default;
};

struct User {
    std::string id;
    std::string username;
    std::string uuid;
    std::vector<std::string> roles;
    std::optional<Skin> skin;
    bool operator==(const User&) const = default;
};

struct NewsItem {
    std::string id;
    std::string title;
    std::optional<std::string> excerpt;
    std::optional<std::string> image_url;
    std::string url;
    Timestamp published_at{};
    bool operator==(const NewsItem&) const = default;
};

struct NewsList {
    std::vector<NewsItem> items;
};

struct Maintenance {
    bool active = false;
    std::optional<std::string> message;
    bool operator==(const Maintenance&) const = default;
};

struct RemoteConfig {
    std::vector<SocialLink> socials;
    std::optional<Maintenance> maintenance;
    std::optional<std::string> min_launcher_version;
};

struct GameProfile {
    std::string id;
    std::string name;
    bool operator==(const GameProfile&) const = default;
};

struct GameSession {
    std::string access_token;
    GameProfile profile;
    std::string yggdrasil_url;
    std::optional<Timestamp> expires_at;
    bool operator==(const GameSession&) const = default;
};

struct DeviceAuthorization {
    std::string device_code;
    std::string user_code;
    std::string verification_uri;
    std::optional<std::string> verification_uri_complete;
    std::uint64_t expires_in = 0;
    std::uint64_t interval = 5;

    // The user code trimmed; eight ASCII letters or digits become "ABCD-EFGH".
    std::string display_code() const;
    bool operator==(const DeviceAuthorization&) const = default;
};

// Parses an RFC 3339 date-time ("T", "t" or a space between date and time;
// "Z", "z" or a numeric offset). The error text describes the fault.
std::variant<Timestamp, std::string> parse_rfc3339(std::string_view text);

}  // namespace larkeno::api

namespace larkeno::json {

#define LARKENO_API_READER(T)                 \
    template <>                               \
    struct Reader<T> {                        \
        static T read(const Value& v);        \
    }

LARKENO_API_READER(api::Timestamp);
LARKENO_API_READER(api::MinecraftSpec);
LARKENO_API_READER(api::LoaderSpec);
LARKENO_API_READER(api::JavaSpec);
LARKENO_API_READER(api::ServerAddress);
LARKENO_API_READER(api::Profile);
LARKENO_API_READER(api::GameServer);
LARKENO_API_READER(api::ServerList);
LARKENO_API_READER(api::SkinVariant);
LARKENO_API_READER(api::Skin);
LARKENO_API_READER(api::User);
LARKENO_API_READER(api::NewsItem);
LARKENO_API_READER(api::NewsList);
LARKENO_API_READER(SocialLink);
LARKENO_API_READER(api::Maintenance);
LARKENO_API_READER(api::RemoteConfig);
LARKENO_API_READER(api::GameProfile);
LARKENO_API_READER(api::GameSession);
LARKENO_API_READER(api::DeviceAuthorization);

#undef LARKENO_API_READER

}  // namespace larkeno::json
