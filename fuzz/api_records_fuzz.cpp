// Answers of the community web API are read from whatever the server sends.
// The first byte picks the reader, the rest is the body: each gives its
// record or an InvalidData error with a message, never a crash. Servers that
// survive the tolerant list reader all pass their own checks, and error
// bodies always give a lower-case code; one that is not JSON gives its first
// 200 characters, invalid bytes replaced.
// fuzz options: -max_len=16384
#include "api.h"
#include "api/types.h"
#include "error.h"
#include "json.h"
#include "log.h"
#include "utf8.h"

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <variant>

namespace {

namespace api = larkeno::api;
namespace json = larkeno::json;
namespace utf8 = larkeno::utf8;

template <class T>
const T* read_checked(const larkeno::Result<T>& r) {
    if (r) return &*r;
    if (!r.error().template is<larkeno::error::InvalidData>()) std::abort();
    if (r.error().message().empty()) std::abort();
    return nullptr;
}

void server_list(std::string_view body) {
    auto list = json::read<api::ServerList>(body, "servers");
    const auto* parsed = read_checked(list);
    if (!parsed) return;
    std::set<std::string> server_ids;
    std::set<std::string> profile_ids;
    for (const auto& server : api::parse_server_list(parsed->servers)) {
        if (!api::is_valid_identifier(server.id)) std::abort();
        if (!server_ids.insert(server.id).second) std::abort();
        for (const auto& profile : server.profiles) {
            if (!profile.validate()) std::abort();
            if (!profile_ids.insert(profile.id).second) std::abort();
            if (profile.address) (void)profile.address->to_string();
        }
    }
}

void error_body(std::string_view body) {
    api::ApiErrorBody e = api::parse_error_body(body);
    for (char c : e.code)
        if (c >= 'A' && c <= 'Z') std::abort();
    // The token endpoint's success answer: a JSON object with a text token.
    auto parsed = json::parse(body);
    if (!std::holds_alternative<json::Value>(parsed)) {
        // Not JSON: the first 200 characters of the text, as valid UTF-8.
        if (e.code != "unknown" || !utf8::valid(e.message)) std::abort();
        std::size_t chars = 0;
        for (std::size_t pos = 0; utf8::decode(e.message, pos);) ++chars;
        if (chars > 200 || (chars < 200 && e.message != utf8::lossy(body))) std::abort();
    }
    if (auto* v = std::get_if<json::Value>(&parsed); v && v->is_object()) {
        const json::Value* token = v->find("access_token");
        if (token && token->is_string()) (void)token->string.size();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = [] {
        // Every dropped server or profile is logged; that would drown the output.
        larkeno::log::set_filter([](larkeno::log::Level, std::string_view) { return false; });
        return true;
    }();
    (void)quiet;
    if (size == 0) return 0;
    std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 8) {
        case 0: server_list(body); break;
        case 1: read_checked(json::read<api::User>(body, "me")); break;
        case 2: read_checked(json::read<api::NewsList>(body, "news")); break;
        case 3: read_checked(json::read<api::RemoteConfig>(body, "config")); break;
        case 4: read_checked(json::read<api::GameSession>(body, "game session")); break;
        case 5: {
            auto authorization = json::read<api::DeviceAuthorization>(body, "device code");
            if (const auto* a = read_checked(authorization)) (void)a->display_code();
            break;
        }
        case 6: error_body(body); break;
        case 7: {
            auto t = api::parse_rfc3339(body);
            if (auto* e = std::get_if<std::string>(&t); e && e->empty()) std::abort();
            break;
        }
    }
    return 0;
}
