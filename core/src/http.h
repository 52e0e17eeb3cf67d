#pragma once
// The core's one HTTP client. Built once and shared by handle: the web API
// client, image fetches and the download engine send through it, so every
// request carries the same User-Agent and time-outs.
//
// A transfer is blocking and driven by the calling thread: send() returns as
// soon as the final response head is in (status, headers, final URL), and the
// body is then pulled through Response::read() or read_all(). Every transfer
// observes a std::stop_token and ends promptly once stop is requested.

#include "error.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace larkeno::http {

// "LarkenoLauncher/{version} ({os}; {arch})" of this build.
std::string user_agent();

struct ClientOptions {
    // Establishing a connection (TCP and TLS).
    std::chrono::milliseconds connect_timeout{15'000};
    // Longest silence while waiting for response bytes; restarts with every
    // byte received, so a slow but steady body never times out. There is no
    // limit on a whole request.
    std::chrono::milliseconds read_timeout{60'000};
    // Redirects followed in a row; one more fails.
    int max_redirects = 10;
    // Root certificates (PEM) trusted besides the system's and, on Windows,
    // the built-in list: a test's own root.
    std::string extra_root_certificates;
};

using HeaderList = std::vector<std::pair<std::string, std::string>>;

enum class Method { Get, Head, Post, Put, Patch, Delete };

// One part of a multipart/form-data body.
struct MultipartPart {
    std::string name;
    std::string data;
    std::optional<std::string> filename;
    std::optional<std::string> content_type;

    static MultipartPart text(std::string name, std::string value);
    static MultipartPart file(std::string name, std::string data, std::string filename, std::string content_type);
};

// A request being built. Values are checked when it is sent.
class Request {
public:
    Request(Method method, std::string url);
    static Request get(std::string url) { return Request(Method::Get, std::move(url)); }

    // Sets a header, replacing an earlier one of the same name (names are
    // case-insensitive).
    Request& header(std::string name, std::string value);
    // Authorization: Bearer <token>. Sent only to the origin of the request's
    // URL: a redirect to another origin drops it.
    Request& bearer(std::string_view token);
    // Appends name=value to the URL's query, form-encoded (space as "+").
    Request& query(std::string_view name, std::string_view value);
    // A body with Content-Type: application/json.
    Request& json(std::string body);
    // A body of any type.
    Request& body(std::string bytes, std::string content_type);
    // A multipart/form-data body; the boundary is chosen by the client.
    Request& multipart(std::vector<MultipartPart> parts);

    Method method() const { return method_; }
    // The URL with the query pairs applied.
    const std::string& url() const { return url_; }
    const HeaderList& headers() const { return headers_; }
    std::optional<std::string> header_value(std::string_view name) const;
    bool has_body() const { return body_kind_ != BodyKind::None; }
    bool is_multipart() const { return body_kind_ == BodyKind::Multipart; }
    // The bytes and type of a non-multipart body.
    const std::string& body_bytes() const { return body_; }
    const std::string& content_type() const { return content_type_; }
    const std::vector<MultipartPart>& parts() const { return parts_; }

private:
    friend class HttpClient;
    enum class BodyKind { None, Bytes, Multipart };
    Method method_;
    std::string url_;
    HeaderList headers_;
    BodyKind body_kind_ = BodyKind::None;
    std::string body_;
    std::string content_type_;
    std::vector<MultipartPart> parts_;
};

// The most a document read whole may hold after decoding, unless its reader
// sets another bound: far above any real one. Body bytes that arrive with
// the head, before anything reads them, are held up to this much too.
inline constexpr std::size_t kMaxDocumentSize = std::size_t{64} << 20;

// A response whose head has arrived. The body is read at most once, in
// pieces through read() or whole through read_all(). Move-only; dropping it
// unread closes the connection.
class Response {
public:
    Response(Response&&) noexcept;
    Response& operator=(Response&&) noexcept;
    ~Response();

    std::uint16_t status() const;
    bool is_success() const { return status() >= 200 && status() <= 299; }
    // The URL after redirects.
    const std::string& url() const;
    const HeaderList& headers() const;
    // The last value of a header (names compared case-insensitively).
    std::optional<std::string> header(std::string_view name) const;
    // The announced length of the body as it will be delivered; none when
    // not announced or when the body arrives encoded (it is decoded here).
    std::optional<std::uint64_t> content_length() const;

    // Streams the rest of the body to `sink` chunk by chunk; the sink
    // returns false to stop, which ends the transfer with a Cancelled error.
    // Transport failures are Network errors without a status.
    using Sink = std::function<bool(std::string_view chunk)>;
    Result<void> read(const Sink& sink);
    // The whole rest of the body. Beyond `max_size` bytes (after decoding):
    // InvalidData with the URL as `what`, and the transfer stops.
    Result<std::string> read_all(std::size_t max_size = kMaxDocumentSize);

    struct State;

private:
    friend class HttpClient;
    explicit Response(std::unique_ptr<State> s);
    std::unique_ptr<State> state_;
};

// The shared client: a cheap handle; copies share connections, DNS and TLS
// session caches. Safe to use from many threads at once.
class HttpClient {
public:
    // Sends the request and waits for the final response head, following
    // redirects. Any status is a response; see error_for_status().
    Result<Response> send(Request request, std::stop_token stop = {}) const;
    // send() and read_all() in one step.
    Result<std::string> fetch(Request request, std::size_t max_size = kMaxDocumentSize,
                              std::stop_token stop = {}) const;

    const ClientOptions& options() const;

    struct Shared;

private:
    friend Result<HttpClient> build_http_client(ClientOptions options);
    explicit HttpClient(std::shared_ptr<Shared> s) : shared_(std::move(s)) {}
    std::shared_ptr<Shared> shared_;
};

// Builds the shared client. The only failure is libcurl's own set-up, as a
// Network error.
Result<HttpClient> build_http_client(ClientOptions options = {});

// The response unchanged when its status is 200-299; otherwise a Network
// error of kind Status carrying that status and the final URL.
Result<Response> error_for_status(Response response);
// The error error_for_status() gives for a status.
CoreError status_error(std::uint16_t status, std::string_view url);

// Form-encodes one name or value (application/x-www-form-urlencoded).
std::string form_encode(std::string_view text);

}  // namespace larkeno::http
