#pragma once
// A scriptable HTTP/1.1 server on 127.0.0.1 (ephemeral port) for tests. It
// records every request and answers from routes set up by the test: fixed
// replies, sequences of replies, or a handler. Replies can misbehave on
// purpose (short bodies, dropped connections, stalls, slow drips) so that
// clients can be tested against real sockets.
//
//   HttpServer server;
//   server.route("GET", "/x").sequence({Reply::status(503), Reply::ok("hi")});
//   fetch(server.url("/x"));
//   EXPECT_EQ(server.requests().size(), 2u);

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace larkeno::testkit {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// One part of a multipart/form-data request, in the order sent.
struct RecordedPart {
    std::string name;
    std::string filename;
    std::string content_type;
    std::string content;
};

struct RecordedRequest {
    std::string method;
    std::string path;    // request target before '?', not decoded
    std::string query;   // raw text after '?', empty when none
    HeaderList headers;  // names as sent
    std::string body;    // raw body (empty for multipart: see parts)
    std::vector<RecordedPart> parts;

    // The first value of a header (name compared case-insensitively).
    std::optional<std::string> header(std::string_view name) const;
    bool has_header(std::string_view name) const { return header(name).has_value(); }
};

class HttpServer;

// A point in a reply's body at which the server stops sending until the
// test lets it go on: a transfer held at a known byte. Copies share one
// state; give one to Reply::held and keep one.
class Hold {
public:
    explicit Hold(std::size_t at);

    std::size_t at() const;
    // Waits until the server has sent the headers and the first `at()` bytes
    // and stopped there; false when `timeout` passed first.
    bool wait_reached(std::chrono::milliseconds timeout = std::chrono::seconds(60)) const;
    // Sends the rest of the body.
    void release();
    // Closes the connection where it stands instead (stopping the server
    // does the same).
    void cut();

    struct State;

private:
    friend class HttpServer;
    std::shared_ptr<State> state_;
};

// One scripted answer. Build with the factories, then adjust.
struct Reply {
    enum class Mode {
        Normal,  // Content-Length and the whole body
        Short,   // Content-Length `announced`, then the body, then the connection closes
        Drop,    // Content-Length of the whole body, `drop_after` bytes, then close
        Stall,   // headers, then nothing for `delay`, then the body
        Drip,    // headers, then one byte of the body every `delay`
        Held,    // headers and the body up to `hold`, then the rest once released
    };

    int status = 200;
    std::string body;
    HeaderList headers;
    std::string content_type = "application/octet-stream";
    bool gzip = false;  // send the body gzip-encoded with Content-Encoding: gzip
    Mode mode = Mode::Normal;
    std::size_t announced = 0;
    std::size_t drop_after = 0;
    std::chrono::milliseconds delay{0};
    std::optional<Hold> hold;

    static Reply ok(std::string body = {});
    static Reply status_only(int status, std::string body = {});
    static Reply json(std::string body, int status = 200);
    // Location may be absolute (another server's url()) or relative.
    static Reply redirect(std::string location, int status = 302);
    // Announces `announced` bytes but sends only `body` before closing.
    static Reply short_body(std::string body, std::size_t announced);
    // Announces the whole body, sends its first `after` bytes, then closes.
    static Reply drop(std::string body, std::size_t after);
    // Sends the headers, waits `wait`, then sends the body.
    static Reply stall(std::chrono::milliseconds wait, std::string body = {});
    // Sends the headers, then one byte of `body` every `interval`.
    static Reply drip(std::string body, std::chrono::milliseconds interval);
    // Announces the whole body, sends it up to `hold.at()`, then waits for
    // the test (see Hold).
    static Reply held(std::string body, Hold hold);

    Reply&& with_header(std::string name, std::string value) &&;
    Reply&& with_content_type(std::string type) &&;
    Reply&& gzipped() &&;
};

// The answers of one method and path. Later calls replace earlier ones.
class Route {
public:
    // Always the same reply.
    Route& respond(Reply reply);
    Route& respond(int status, std::string body = {});
    // One reply per request in order; the last one repeats.
    Route& sequence(std::vector<Reply> replies);
    // Computed per request.
    Route& handler(std::function<Reply(const RecordedRequest&)> fn);
    // Requests that reached this route so far.
    std::size_t hits() const;

private:
    friend class HttpServer;
    struct State;
    explicit Route(std::shared_ptr<State> s) : state_(std::move(s)) {}
    std::shared_ptr<State> state_;
};

class HttpServer {
public:
    // Certificate chain and key (PEM files) of an HTTPS server.
    struct Tls {
        std::string cert_file;
        std::string key_file;
    };

    // Starts listening at once; requests to unknown routes get 404. With
    // `tls`, it speaks HTTPS.
    HttpServer();
    explicit HttpServer(std::optional<Tls> tls);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Method in upper case ("GET", "POST", ...); path without query.
    Route& route(std::string_view method, std::string_view path);

    std::uint16_t port() const;
    // "http://127.0.0.1:<port>" ("https://" with TLS)
    std::string origin() const;
    // origin() followed by `path_and_query` (which should start with "/").
    std::string url(std::string_view path_and_query) const;

    // Every request received so far, in arrival order.
    std::vector<RecordedRequest> requests() const;
    // The requests to one path (query ignored).
    std::vector<RecordedRequest> requests(std::string_view path) const;

    // Replies to one path that the server has finished sending: a test that
    // checks what a client did with an answer waits for the answer itself,
    // not for a time.
    std::size_t answered(std::string_view path) const;
    // Waits until `count` replies to `path` have been sent; false when
    // `timeout` passed first.
    bool wait_answered(std::string_view path, std::size_t count,
                       std::chrono::milliseconds timeout = std::chrono::seconds(60)) const;

    // Stops the server; stalled or dripping replies are cut short. Idempotent.
    void stop();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace larkeno::testkit
