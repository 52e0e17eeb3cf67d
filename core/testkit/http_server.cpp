// Debian's cpp-httplib library is built with these; the header must see the
// same configuration or the classes' layouts would differ. Where the header
// is compiled in whole (Windows), brotli is left out.
#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_OPENSSL_SUPPORT
#endif
#ifndef CPPHTTPLIB_ZLIB_SUPPORT
#define CPPHTTPLIB_ZLIB_SUPPORT
#endif
#if !defined(CPPHTTPLIB_BROTLI_SUPPORT) && !defined(LARKENO_HTTPLIB_HEADER_ONLY)
#define CPPHTTPLIB_BROTLI_SUPPORT
#endif

#include "testkit/http_server.h"

#include <httplib.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace larkeno::testkit {

namespace {

// The size check comes first because std::equal is given only the start of `b` and would read past
// its end if `b` were shorter. The casts are needed because std::tolower is undefined for negative
// char values.
bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string gzip_bytes(std::string_view in) {
    // Zeroed fields leave zalloc, zfree and opaque null, so zlib uses its default allocators.
    z_stream zs{};
    // 15 is the largest window; adding 16 makes zlib write a gzip header and trailer instead of
    // its own zlib wrapper.
    if (deflateInit2(&zs, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    // Sized from deflateBound so that a single Z_FINISH call can complete the stream; there is no
    // loop to supply more output space.
    std::string out(deflateBound(&zs, static_cast<uLong>(in.size())) + 32, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    zs.avail_in = static_cast<uInt>(in.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    int rc = deflate(&zs, Z_FINISH);
    // Freed before the result is checked, so the throwing path does not leak the deflate state.
    // `total_out` is a field of `zs` itself and is still readable afterwards.
    deflateEnd(&zs);
    if (rc != Z_STREAM_END) throw std::runtime_error("deflate failed");
    out.resize(zs.total_out);
    return out;
}

}  // namespace

// Scans in stored order and returns a copy of the first match; nullopt means absent, while a
// header sent with an empty value gives an empty string.
std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    for (const auto& [n, v] : headers)
        if (iequals(n, name)) return v;
    return std::nullopt;
}

Reply Reply::ok(std::string body) {
    Reply r;
    r.body = std::move(body);
    return r;
}

Reply Reply::status_only(int status, std::string body) {
    Reply r;
    r.status = status;
    r.body = std::move(body);
    return r;
}

Reply Reply::json(std::string body, int status) {
    Reply r;
    r.status = status;
    r.body = std::move(body);
    r.content_type = "application/json";
    return r;
}

Reply Reply::redirect(std::string location, int status) {
    Reply r;
    r.status = status;
    r.headers.emplace_back("Location", std::move(location));
    return r;
}

// With short_body("hello", 10) the client is told to expect 10 bytes, gets 5 and then sees the
// connection close.
Reply Reply::short_body(std::string body, std::size_t announced) {
    Reply r;
    r.body = std::move(body);
    r.mode = Mode::Short;
    r.announced = announced;
    return r;
}

// With drop("hello", 2) the client is told to expect 5 bytes and gets "he". An `after` beyond the
// body's end is clamped in Impl::serve.
Reply Reply::drop(std::string body, std::size_t after) {
    Reply r;
    r.body = std::move(body);
    r.mode = Mode::Drop;
    r.drop_after = after;
    return r;
}

Reply Reply::stall(std::chrono::milliseconds wait, std::string body) {
    Reply r;
    r.body = std::move(body);
    r.mode = Mode::Stall;
    r.delay = wait;
    return r;
}

Reply Reply::drip(std::string body, std::chrono::milliseconds interval) {
    Reply r;
    r.body = std::move(body);
    r.mode = Mode::Drip;
    r.delay = interval;
    return r;
}

// The Hold moved in here shares its state with the copy the test keeps, which is how the test
// later steers a reply that is already being sent.
Reply Reply::held(std::string body, Hold hold) {
    Reply r;
    r.body = std::move(body);
    r.mode = Mode::Held;
    r.hold = std::move(hold);
    return r;
}

// Shared by the test's thread and the server's thread sending the body. `mutex` guards `reached`
// and `next`; `at` is written only while the Hold is constructed, so it is read without the lock.
struct Hold::State {
    std::size_t at = 0;
    mutable std::mutex mutex;
    // Serves both directions: the server signals `reached` to the test, and the test signals
    // `next` to the server. Hence notify_all, with each waiter checking its own predicate.
    mutable std::condition_variable cv;
    bool reached = false;
    enum class Next { Wait, Release, Cut } next = Next::Wait;

    void set_next(Next n) {
        {
            std::lock_guard lock(mutex);
            // The first decision wins: a cut() after release() changes nothing, and neither does
            // the reverse. That also lets stop() cut every registered hold without disturbing
            // those already released.
            if (next == Next::Wait) next = n;
        }
        cv.notify_all();
    }
};

Hold::Hold(std::size_t at) : state_(std::make_shared<State>()) { state_->at = at; }

std::size_t Hold::at() const { return state_->at; }

bool Hold::wait_reached(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(state_->mutex);
    // `reached` is never reset, so this returns at once if the server got there before the call,
    // and also for later replies that use the same Hold.
    return state_->cv.wait_for(lock, timeout, [&] { return state_->reached; });
}

// Calling this before the server reaches the hold point is not lost: the decision is stored, and
// the sender's wait finds it already made.
void Hold::release() { state_->set_next(State::Next::Release); }

void Hold::cut() { state_->set_next(State::Next::Cut); }

// The adjusters work on temporaries and return a reference to the same object, so the result must
// be consumed within the full expression, as in respond(Reply::ok("x").with_header("A", "b")).
Reply&& Reply::with_header(std::string name, std::string value) && {
    headers.emplace_back(std::move(name), std::move(value));
    return std::move(*this);
}

Reply&& Reply::with_content_type(std::string type) && {
    content_type = std::move(type);
    return std::move(*this);
}

// Only sets the flag; Impl::serve compresses. Body lengths, `drop_after` and the hold position
// then count compressed bytes, not bytes of the original text.
Reply&& Reply::gzipped() && {
    gzip = true;
    return std::move(*this);
}

// Held by shared pointer so that a server thread can keep using it after Impl::find has released
// the server's mutex. The lock here lets a test rescript the route while requests arrive.
struct Route::State {
    mutable std::mutex mutex;
    std::vector<Reply> replies;
    std::function<Reply(const RecordedRequest&)> fn;
    std::size_t next = 0;
    std::size_t hits = 0;

    // Counts the request and picks its reply under the lock, but runs a handler only after
    // releasing it. The handler may therefore call hits() or respond() on its own route without
    // deadlocking.
    Reply take(const RecordedRequest& req) {
        std::function<Reply(const RecordedRequest&)> f;
        {
            std::lock_guard lock(mutex);
            ++hits;
            if (!fn) {
                // Reached when route() created the entry but no answer was set; the 500 tells this
                // apart from the 404 of an unknown route.
                if (replies.empty()) return Reply::status_only(500, "route without reply");
                // With two replies, `next` goes 0, 1, 2 and then stays at 2; the min turns that
                // into index 1, so the last reply repeats.
                Reply r = replies[std::min(next, replies.size() - 1)];
                if (next < replies.size()) ++next;
                return r;
            }
            // Copied because another thread may replace `fn` while the call below is running.
            f = fn;
        }
        return f(req);
    }
};

Route& Route::respond(Reply reply) {
    return sequence({std::move(reply)});
}

Route& Route::respond(int status, std::string body) {
    return respond(Reply::status_only(status, std::move(body)));
}

// Replaces the whole script under one lock, so a concurrent request sees either the old answers or
// the new ones. `fn` must be cleared because take() prefers it over the list. `hits` carries on
// across rescripting.
Route& Route::sequence(std::vector<Reply> replies) {
    std::lock_guard lock(state_->mutex);
    state_->replies = std::move(replies);
    state_->fn = nullptr;
    state_->next = 0;
    return *this;
}

Route& Route::handler(std::function<Reply(const RecordedRequest&)> fn) {
    std::lock_guard lock(state_->mutex);
    state_->fn = std::move(fn);
    state_->replies.clear();
    return *this;
}

std::size_t Route::hits() const {
    std::lock_guard lock(state_->mutex);
    return state_->hits;
}

// Three locks split the shared state: `mutex` covers `routes` and `log`, `stop_mutex` covers
// `holds` and changes to `stopping`, and `answered_mutex` covers `answered`.
struct HttpServer::Impl {
    std::unique_ptr<httplib::Server> server;
    bool tls = false;
    std::thread thread;
    int port = 0;

    mutable std::mutex mutex;
    // Entries are never erased, so a Route& handed out by HttpServer::route stays valid as long as
    // the server object.
    std::map<std::pair<std::string, std::string>, std::unique_ptr<Route>> routes;
    std::vector<RecordedRequest> log;

    std::mutex stop_mutex;
    std::condition_variable stop_cv;
    std::atomic<bool> stopping{false};
    // Holds of replies served so far, cut when the server stops.
    std::vector<std::shared_ptr<Hold::State>> holds;

    mutable std::mutex answered_mutex;
    mutable std::condition_variable answered_cv;
    std::map<std::string, std::size_t> answered;

    // Waits `d` unless the server stops first; false when stopping.
    bool pause(std::chrono::milliseconds d) {
        std::unique_lock lock(stop_mutex);
        return !stop_cv.wait_for(lock, d, [&] { return stopping.load(); });
    }

    // Runs before the reply is chosen, so by the time a client sees an answer its request is
    // already in the log. A target of "/a?x=1" gives path "/a" and query "x=1".
    RecordedRequest record(const httplib::Request& req, std::string body, std::vector<RecordedPart> parts) {
        RecordedRequest r;
        r.method = req.method;
        auto q = req.target.find('?');
        r.path = req.target.substr(0, q);
        if (q != std::string::npos) r.query = req.target.substr(q + 1);
        for (const auto& [n, v] : req.headers) r.headers.emplace_back(n, v);
        r.body = std::move(body);
        r.parts = std::move(parts);
        std::lock_guard lock(mutex);
        log.push_back(r);
        return r;
    }

    // Matches method and path exactly. Returning the state lets the caller run the route without
    // holding `mutex`, which a handler needs free if it calls requests() or route().
    std::shared_ptr<Route::State> find(const std::string& method, const std::string& path) {
        std::lock_guard lock(mutex);
        auto it = routes.find({method, path});
        if (it == routes.end()) return nullptr;
        return it->second->state_;
    }

    void answer(const RecordedRequest& rec, httplib::Response& res) {
        // HEAD is answered from the GET route, so it counts in that route's hits and uses up one
        // reply of a sequence; the log still says HEAD.
        auto route = find(rec.method == "HEAD" ? "GET" : rec.method, rec.path);
        Reply reply = route ? route->take(rec) : Reply::status_only(404, "no route");
        serve(std::move(reply), res);
    }

    void serve(Reply reply, httplib::Response& res) {
        res.status = reply.status;
        for (auto& [n, v] : reply.headers) res.set_header(n, v);
        std::string body = reply.gzip ? gzip_bytes(reply.body) : std::move(reply.body);
        if (reply.gzip) res.set_header("Content-Encoding", "gzip");

        // The providers below run after this function has returned, so they share ownership of the
        // body instead of referring to a local.
        auto shared = std::make_shared<std::string>(std::move(body));
        std::size_t length = shared->size();
        switch (reply.mode) {
        case Reply::Mode::Normal:
            if (length == 0) {
                res.set_content("", reply.content_type);
                return;
            }
            // A sized provider: httplib never re-encodes these.
            res.set_content_provider(length, reply.content_type,
                                     [shared](std::size_t offset, std::size_t len, httplib::DataSink& sink) {
                                         // A false result from the sink, such as when the client
                                         // has gone, is passed on and ends the transfer.
                                         return sink.write(shared->data() + offset, len);
                                     });
            return;
        case Reply::Mode::Short:
        case Reply::Mode::Drop: {
            std::size_t announced = reply.mode == Reply::Mode::Short ? reply.announced : length;
            std::size_t send = reply.mode == Reply::Mode::Short ? length : std::min(reply.drop_after, length);
            // Keeps at least one byte outstanding when nothing would be announced: drop("", 0)
            // announces 1 byte and sends none.
            if (announced == 0) announced = 1;
            res.set_content_provider(announced, reply.content_type,
                                     [shared, send](std::size_t, std::size_t, httplib::DataSink& sink) {
                                         // The offset is ignored because returning false makes
                                         // this first call the last.
                                         if (send > 0) sink.write(shared->data(), send);
                                         return false;  // closes the connection
                                     });
            return;
        }
        case Reply::Mode::Held: {
            std::shared_ptr<Hold::State> hold = reply.hold->state_;
            {
                // Checking `stopping` and registering under one lock leaves no gap: either stop()
                // finds this hold in the list, or this code sees the flag and cuts it. Otherwise
                // the provider could wait forever and stop() would hang in join. The hold's own
                // mutex is taken inside this one.
                std::lock_guard lock(stop_mutex);
                if (stopping) hold->set_next(Hold::State::Next::Cut);
                holds.push_back(hold);
            }
            res.set_content_provider(
                std::max<std::size_t>(length, 1), reply.content_type,
                [shared, hold](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    const std::size_t at = std::min(hold->at, shared->size());
                    // For held("abcdef", Hold(2)) the first call has offset 0 and writes 2 bytes;
                    // httplib calls again with offset 2, which waits below and then writes the
                    // other 4.
                    if (offset < at) return sink.write(shared->data() + offset, at - offset);
                    std::unique_lock lock(hold->mutex);
                    hold->reached = true;
                    hold->cv.notify_all();
                    hold->cv.wait(lock, [&] { return hold->next != Hold::State::Next::Wait; });
                    // The second condition covers an empty body, which announces one byte that
                    // does not exist; released or cut, the connection then closes.
                    if (hold->next == Hold::State::Next::Cut || offset >= shared->size()) return false;
                    // Unlocked before writing so that a slow client does not block the test in
                    // wait_reached() or release().
                    lock.unlock();
                    return sink.write(shared->data() + offset, shared->size() - offset);
                });
            return;
        }
        case Reply::Mode::Stall:
        case Reply::Mode::Drip: {
            bool drip = reply.mode == Reply::Mode::Drip;
            auto delay = reply.delay;
            // Length 0 would make httplib close after the body instead of
            // announcing it; an empty stalled body still announces one byte
            // that never comes.
            std::size_t announced = std::max<std::size_t>(length, 1);
            res.set_content_provider(
                announced, reply.content_type,
                [this, shared, drip, delay](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    if (!drip) {
                        if (!pause(delay)) return false;
                        if (shared->empty()) return false;
                        // Writes everything at once, so the delay applies once and not per chunk.
                        return sink.write(shared->data(), shared->size());
                    }
                    if (offset >= shared->size()) return false;
                    // The first byte goes out without a wait: "abc" at 10 ms takes two pauses,
                    // about 20 ms. The pause ends early when the server stops.
                    if (offset > 0 && !pause(delay)) return false;
                    return sink.write(shared->data() + offset, 1);
                });
            return;
        }
        }
    }
};

HttpServer::HttpServer() : HttpServer(std::nullopt) {}

HttpServer::HttpServer(std::optional<Tls> tls) : impl_(std::make_unique<Impl>()) {
    if (tls) {
        impl_->server = std::make_unique<httplib::SSLServer>(tls->cert_file.c_str(), tls->key_file.c_str());
        if (!impl_->server->is_valid()) throw std::runtime_error("test HTTPS server: unusable certificate or key");
        impl_->tls = true;
    } else {
        impl_->server = std::make_unique<httplib::Server>();
    }
    auto& s = *impl_->server;
    // One request per connection, announced with "Connection: close": a client
    // never reuses a connection the server is closing, and stopping never waits
    // on an idle kept-alive one. The time-out is also how long a new connection
    // may take to send its request; a loaded machine needs more than none.
    s.set_keep_alive_max_count(1);
    s.set_keep_alive_timeout(2);
    // Without this, Nagle's algorithm could hold back small writes and blur the timing of dripped
    // bytes.
    s.set_tcp_nodelay(true);
    s.set_read_timeout(5, 0);
    s.set_write_timeout(5, 0);

    Impl* impl = impl_.get();
    auto plain = [impl](const httplib::Request& req, httplib::Response& res) {
        impl->answer(impl->record(req, req.body, {}), res);
    };
    // Reads the body through httplib's reader so that multipart parts are kept in the order sent;
    // other bodies are collected raw.
    auto with_reader = [impl](const httplib::Request& req, httplib::Response& res,
                              const httplib::ContentReader& reader) {
        std::string body;
        std::vector<RecordedPart> parts;
        if (req.is_multipart_form_data()) {
            reader(
                [&](const httplib::MultipartFormData& file) {
                    // The first callback opens a part and the second appends to the latest one,
                    // since a part's content may arrive in several pieces.
                    parts.push_back({file.name, file.filename, file.content_type, {}});
                    return true;
                },
                [&](const char* data, std::size_t n) {
                    if (!parts.empty()) parts.back().content.append(data, n);
                    return true;
                });
        } else {
            reader([&](const char* data, std::size_t n) {
                body.append(data, n);
                return true;
            });
        }
        impl->answer(impl->record(req, std::move(body), std::move(parts)), res);
    };
    // Matches every path, so unknown ones also reach Impl::answer, where they are logged and get
    // the 404.
    const std::string any = ".*";
    s.Get(any, plain);
    s.Options(any, plain);
    s.Post(any, httplib::Server::HandlerWithContentReader(with_reader));
    s.Put(any, httplib::Server::HandlerWithContentReader(with_reader));
    s.Patch(any, httplib::Server::HandlerWithContentReader(with_reader));
    s.Delete(any, httplib::Server::HandlerWithContentReader(with_reader));

    // Called once a response has been written out.
    s.set_logger([impl](const httplib::Request& req, const httplib::Response&) {
        {
            std::lock_guard lock(impl->answered_mutex);
            ++impl->answered[req.path];
        }
        impl->answered_cv.notify_all();
    });

    // Bound before the thread starts, so port() and url() are final once the constructor returns
    // and never change after that.
    impl_->port = s.bind_to_any_port("127.0.0.1");
    if (impl_->port <= 0) throw std::runtime_error("test HTTP server: unable to bind 127.0.0.1");
    impl_->thread = std::thread([impl] { impl->server->listen_after_bind(); });
    // stop() only takes effect once the accept loop runs.
    while (!impl_->server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Has to stop first: the thread uses Impl, and destroying a std::thread that is still joinable
// terminates the program.
HttpServer::~HttpServer() {
    stop();
}

void HttpServer::stop() {
    // After the first stop() the thread has been joined, so further calls, including the
    // destructor's, return here.
    if (!impl_->thread.joinable()) return;
    {
        // Setting the flag under the lock means a pause() between its check and its wait cannot
        // miss the wake-up. Holds and pauses are ended before the join, which would otherwise wait
        // for them.
        std::lock_guard lock(impl_->stop_mutex);
        impl_->stopping = true;
        for (auto& hold : impl_->holds) hold->set_next(Hold::State::Next::Cut);
    }
    impl_->stop_cv.notify_all();
    impl_->server->stop();
    impl_->thread.join();
}

// Creates the route on first use and returns the same one afterwards, so a repeated call rescripts
// it and does not add a second.
Route& HttpServer::route(std::string_view method, std::string_view path) {
    std::lock_guard lock(impl_->mutex);
    auto& slot = impl_->routes[{std::string(method), std::string(path)}];
    // Uses plain new because Route's constructor is private and std::make_unique has no access to
    // it.
    if (!slot) slot.reset(new Route(std::make_shared<Route::State>()));
    return *slot;
}

std::uint16_t HttpServer::port() const {
    return static_cast<std::uint16_t>(impl_->port);
}

std::string HttpServer::origin() const {
    return (impl_->tls ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(impl_->port);
}

std::string HttpServer::url(std::string_view path_and_query) const {
    return origin() + std::string(path_and_query);
}

// Returns a copy taken under the lock, so the result does not change as further requests arrive.
std::vector<RecordedRequest> HttpServer::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->log;
}

std::vector<RecordedRequest> HttpServer::requests(std::string_view path) const {
    std::lock_guard lock(impl_->mutex);
    std::vector<RecordedRequest> out;
    for (const auto& r : impl_->log)
        if (r.path == path) out.push_back(r);
    return out;
}

// Counts replies once written out, whereas Route::hits() counts when a request is taken up; it can
// lag behind while a reply is stalled or held. A path not answered yet gives 0.
std::size_t HttpServer::answered(std::string_view path) const {
    std::lock_guard lock(impl_->answered_mutex);
    auto it = impl_->answered.find(std::string(path));
    return it == impl_->answered.end() ? 0 : it->second;
}

// `count` is the total since the server started, not since this call: to wait for a second reply
// to the same path, pass 2. It returns at once if that many were already sent.
bool HttpServer::wait_answered(std::string_view path, std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(impl_->answered_mutex);
    return impl_->answered_cv.wait_for(lock, timeout, [&] {
        auto it = impl_->answered.find(std::string(path));
        return it != impl_->answered.end() && it->second >= count;
    });
}

}  // namespace larkeno::testkit
