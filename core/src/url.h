#pragma once
// Absolute URLs as the URL standard (WHATWG) parses and
// serialises them, kept with their normalised text: lower-case scheme and
// host, IPv4 hosts in dotted decimal, no default port, dot segments resolved,
// "/" for an empty http(s) path, and every character outside its
// component's allowed set percent-encoded. Every URL of the core is parsed
// here, so the same text gives the same URL everywhere, and a URL's text
// parses back to the same URL.
//
// The parser is the project's own rather than libcurl's, whose URL API reads
// some texts otherwise than browsers and servers do (a backslash is not a
// "/" there, "%38" is not a number host, "https:x" is not relative), and two
// readings of one URL are what lets a credential reach the wrong host.
// International domain names are not supported: a host that is not ASCII
// after percent-decoding fails to parse, and a label in its ASCII form
// ("xn--...") must decode to a label the standard would accept (url.cpp
// says which of its checks are made).

#include "error.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace larkeno {

class Url;
class UrlResult;

// Scheme, host and port (the scheme's default port when none is written).
struct Origin {
    std::string scheme;
    std::string host;
    std::uint16_t port = 0;
    bool operator==(const Origin&) const = default;
};

class Url {
public:
    // An empty URL, for records filled in later; str() is "".
    Url() = default;

    // Parses an absolute URL.
    static UrlResult parse(std::string_view text);
    // Parses `text` against `base` as the URL standard resolves references:
    // an absolute text stands alone (but "https:x" against an https base is
    // relative), "//host/p" keeps the scheme, "/p" replaces the path, "p" the
    // last path segment, "?q" the query, "#f" the fragment. In http(s) "\"
    // counts as "/". An empty base resolves nothing.
    static UrlResult join(const Url& base, std::string_view text);

    const std::string& str() const { return text_; }
    bool empty() const { return text_.empty(); }
    const std::string& scheme() const { return scheme_; }
    // Lower-case host name, dotted IPv4 address, or IPv6 address in brackets;
    // empty when the URL has none (and for file URLs on the local machine).
    const std::string& host() const { return host_; }
    // The written port; nullopt when none was written or it is the scheme's default.
    std::optional<std::uint16_t> port() const { return port_; }
    // The written port, else the default port of http, https, ws, wss or ftp.
    std::optional<std::uint16_t> port_or_default() const;
    // The serialised path: at least "/" for http, https and the other
    // special schemes; the opaque text of URLs such as "mailto:x".
    const std::string& path() const { return path_; }
    // Without the leading "?"; nullopt when the URL has no query.
    const std::optional<std::string>& query() const { return query_; }
    // Without the leading "#"; nullopt when the URL has no fragment.
    const std::optional<std::string>& fragment() const { return fragment_; }
    // nullopt for an opaque origin: any scheme but http, https, ws, wss and
    // ftp, except a blob URL that wraps an http(s) URL, whose origin it has.
    std::optional<Origin> origin() const;
    // The same URL without user name and password, for texts that are shown
    // or logged.
    Url without_credentials() const;

    bool operator==(const Url& o) const { return text_ == o.text_; }

private:
    friend struct UrlBuilder;
    std::string text_;
    std::string scheme_;
    std::string username_;
    std::string password_;
    std::string host_;
    bool has_host_ = false;
    std::optional<std::uint16_t> port_;
    std::string path_;
    bool opaque_path_ = false;
    std::optional<std::string> query_;
    std::optional<std::string> fragment_;
};

// A parsed URL or the parser's error text (such as "relative URL without a base").
class UrlResult {
public:
    UrlResult(Url url);
    static UrlResult failure(std::string message);

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    const Url& value() const& { return std::get<0>(v_); }
    Url&& value() && { return std::get<0>(std::move(v_)); }
    const Url& operator*() const& { return value(); }
    const Url* operator->() const { return &value(); }
    // The parser's error text; only when !ok().
    const std::string& error() const { return std::get<1>(v_); }

private:
    UrlResult() = default;
    std::variant<Url, std::string> v_;
};

inline UrlResult::UrlResult(Url url) : v_(std::in_place_index<0>, std::move(url)) {}
inline UrlResult UrlResult::failure(std::string message) {
    UrlResult r;
    r.v_.emplace<1>(std::move(message));
    return r;
}

// Resolves a URL text from remote data against `base` and accepts only http
// and https. Errors are InvalidData with what "URL" and a message that begins
// with `text` as received: "{text}: {parser error}" or "{text}: unsupported scheme".
Result<Url> parse_http_url(const Url& base, std::string_view text);

// Whether `text`, parsed as an absolute URL, has the origin of `base`. Any
// parse failure or opaque origin gives false, and so does a blob URL: this
// decides where requests go, and a blob URL is never requested.
bool same_origin(const Url& base, std::string_view text);

}  // namespace larkeno
