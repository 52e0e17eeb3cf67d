#include "url.h"

#include <curl/curl.h>

#include <memory>

namespace larkeno {

namespace {

struct CurlUrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using CurlUrlPtr = std::unique_ptr<CURLU, CurlUrlDeleter>;

// Any scheme is accepted by the parser; the callers decide which ones they use.
constexpr unsigned int kSetFlags = CURLU_NON_SUPPORT_SCHEME;

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ascii_lower(std::string s) {
    for (char& c : s) c = ascii_lower(c);
    return s;
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

// What the URL standard does before parsing: C0 controls and spaces at both
// ends go, tabs and line breaks anywhere go. Spaces and non-ASCII bytes left
// inside are percent-encoded, which libcurl would otherwise refuse.
std::string prepare(std::string_view text) {
    std::size_t b = 0;
    std::size_t e = text.size();
    while (b < e && static_cast<unsigned char>(text[b]) <= 0x20) ++b;
    while (e > b && static_cast<unsigned char>(text[e - 1]) <= 0x20) --e;
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(e - b);
    for (std::size_t i = b; i < e; ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c == '\t' || c == '\n' || c == '\r') continue;
        if (c == ' ' || c >= 0x80) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// True when the text begins with a scheme: an ASCII letter, then letters,
// digits, "+", "-" or ".", then ":".
bool has_scheme(std::string_view text) {
    if (text.empty() || !is_ascii_alpha(text[0])) return false;
    for (std::size_t i = 1; i < text.size(); ++i) {
        char c = text[i];
        if (c == ':') return true;
        if (!(is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.')) return false;
    }
    return false;
}

std::string describe(CURLUcode rc) {
    switch (rc) {
        case CURLUE_BAD_PORT_NUMBER: return "invalid port number";
        case CURLUE_BAD_IPV6: return "invalid IPv6 address";
        case CURLUE_BAD_HOSTNAME: return "invalid host name";
        case CURLUE_NO_HOST: return "empty host";
        case CURLUE_BAD_SCHEME: return "invalid scheme";
        case CURLUE_BAD_SLASHES: return "expected \"//\" after the scheme";
        case CURLUE_BAD_PATH: return "invalid character in path";
        case CURLUE_BAD_QUERY: return "invalid character in query";
        case CURLUE_BAD_FRAGMENT: return "invalid character in fragment";
        case CURLUE_BAD_LOGIN:
        case CURLUE_BAD_USER:
        case CURLUE_BAD_PASSWORD: return "invalid user information";
        case CURLUE_BAD_FILE_URL: return "invalid file URL";
        case CURLUE_LACKS_IDN: return "international domain names are not supported";
        case CURLUE_OUT_OF_MEMORY: return "out of memory";
        default: return "invalid URL";
    }
}

std::optional<std::string> get_part(CURLU* u, CURLUPart part) {
    char* out = nullptr;
    if (curl_url_get(u, part, &out, 0) != CURLUE_OK || out == nullptr) return std::nullopt;
    std::string s(out);
    curl_free(out);
    return s;
}

}  // namespace

// Reads the parts of a parsed handle into a Url and writes its text.
struct UrlBuilder {
    static UrlResult from_handle(CURLU* u) {
        Url url;
        url.scheme_ = ascii_lower(get_part(u, CURLUPART_SCHEME).value_or(""));
        auto user = get_part(u, CURLUPART_USER);
        auto password = get_part(u, CURLUPART_PASSWORD);
        if (user && !user->empty()) url.userinfo_ = *user;
        if (password && !password->empty()) url.userinfo_ += ":" + *password;
        url.host_ = ascii_lower(get_part(u, CURLUPART_HOST).value_or(""));
        if (auto zone = get_part(u, CURLUPART_ZONEID); zone && !url.host_.empty() && url.host_.back() == ']') {
            url.host_.insert(url.host_.size() - 1, "%25" + *zone);
        }
        if (auto port = get_part(u, CURLUPART_PORT)) {
            // libcurl has already checked the range 0..65535.
            auto n = static_cast<std::uint16_t>(std::stoul(*port));
            if (default_port(url.scheme_) != n) url.port_ = n;
        }
        url.path_ = get_part(u, CURLUPART_PATH).value_or("/");
        if (url.path_.empty()) url.path_ = "/";
        url.query_ = get_part(u, CURLUPART_QUERY);
        url.fragment_ = get_part(u, CURLUPART_FRAGMENT);

        std::string& t = url.text_;
        t = url.scheme_ + "://";
        if (!url.userinfo_.empty()) t += url.userinfo_ + "@";
        t += url.host_;
        if (url.port_) t += ":" + std::to_string(*url.port_);
        t += url.path_;
        if (url.query_) t += "?" + *url.query_;
        if (url.fragment_) t += "#" + *url.fragment_;
        return url;
    }

    // The text of `base` cut before its query (keep_query false) or before
    // its fragment (keep_query true).
    static std::string prefix(const Url& base, bool keep_query) {
        std::string t = base.text_;
        if (base.fragment_) t.resize(t.size() - base.fragment_->size() - 1);
        if (!keep_query && base.query_) t.resize(t.size() - base.query_->size() - 1);
        return t;
    }
};

namespace {

UrlResult parse_prepared(const Url* base, const std::string& text) {
    CurlUrlPtr u(curl_url());
    if (!u) return UrlResult::failure(describe(CURLUE_OUT_OF_MEMORY));
    if (base != nullptr) {
        if (CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, base->str().c_str(), kSetFlags)) {
            return UrlResult::failure(describe(rc));
        }
    }
    if (CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, text.c_str(), kSetFlags)) {
        return UrlResult::failure(describe(rc));
    }
    return UrlBuilder::from_handle(u.get());
}

}  // namespace

UrlResult Url::parse(std::string_view text) {
    std::string t = prepare(text);
    if (!has_scheme(t)) return UrlResult::failure("relative URL without a base");
    return parse_prepared(nullptr, t);
}

UrlResult Url::join(const Url& base, std::string_view text) {
    std::string t = prepare(text);
    if (has_scheme(t)) return parse_prepared(nullptr, t);
    if (base.empty()) return UrlResult::failure("relative URL without a base");
    // libcurl resolves paths and authorities; the query and fragment forms
    // are done here to keep the base's path and query as the standard says.
    if (t.empty()) return parse_prepared(nullptr, UrlBuilder::prefix(base, true));
    if (t[0] == '#') return parse_prepared(nullptr, UrlBuilder::prefix(base, true) + t);
    if (t[0] == '?') return parse_prepared(nullptr, UrlBuilder::prefix(base, false) + t);
    return parse_prepared(&base, t);
}

std::optional<std::uint16_t> Url::port_or_default() const {
    if (port_) return port_;
    return default_port(scheme_);
}

std::optional<Origin> Url::origin() const {
    auto port = default_port(scheme_);
    if (!port) return std::nullopt;
    return Origin{scheme_, host_, port_.value_or(*port)};
}

Result<Url> parse_http_url(const Url& base, std::string_view text) {
    UrlResult r = Url::join(base, text);
    if (!r) return CoreError::invalid_data("URL", std::string(text) + ": " + r.error());
    if (r->scheme() != "http" && r->scheme() != "https") {
        return CoreError::invalid_data("URL", std::string(text) + ": unsupported scheme");
    }
    return std::move(r).value();
}

bool same_origin(const Url& base, std::string_view text) {
    UrlResult r = Url::parse(text);
    if (!r) return false;
    auto a = base.origin();
    auto b = r->origin();
    return a && b && *a == *b;
}

}  // namespace larkeno
