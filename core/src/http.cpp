#include "http.h"
#ifdef _WIN32
#include "tls_roots.h"
#endif

#include "ascii.h"
#include "platform.h"
#include "url.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <exception>
#include <mutex>
#include <thread>

namespace larkeno::http {

namespace {

using Clock = std::chrono::steady_clock;

using ascii::iequals;

std::string_view trim_ows(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// Calls f(name, value) for each "Name: value" line of a head, in order,
// both trimmed of optional white space.
template <class F>
void for_each_header(std::string_view head, F&& f) {
    while (!head.empty()) {
        const std::size_t end = head.find('\n');
        std::string_view line = head.substr(0, end);
        head.remove_prefix(end == std::string_view::npos ? head.size() : end + 1);
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        f(trim_ows(line.substr(0, colon)), trim_ows(line.substr(colon + 1)));
    }
}

// The value of the last header of that name (compared case-insensitively).
std::optional<std::string> last_header(std::string_view head, std::string_view name) {
    std::optional<std::string> found;
    for_each_header(head, [&](std::string_view n, std::string_view v) {
        if (iequals(n, name)) found = std::string(v);
    });
    return found;
}

bool valid_header_name(std::string_view name) {
    if (name.empty()) return false;
    for (unsigned char c : name) {
        if (c <= 0x20 || c >= 0x7f || c == ':') return false;
    }
    return true;
}

// Outside text (a token from a server, say) must not be able to add headers.
bool valid_header_value(std::string_view value) {
    return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// Default header lines (see HttpClient::Shared::default_headers).
constexpr std::string_view kUserAgent = "User-Agent";
constexpr std::string_view kAcceptEncoding = "Accept-Encoding";
constexpr const char* kContentCodings = "gzip";

bool has_header(const HeaderList& headers, std::string_view name) {
    return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return iequals(h.first, name); });
}

bool is_http(const Url& url) {
    return url.scheme() == "http" || url.scheme() == "https";
}

// The URL for error texts, without any user name or password in it.
std::string display_url(const std::string& url) {
    auto parsed = Url::parse(url);
    return parsed ? parsed->without_credentials().str() : url;
}

CoreError too_large_error(std::string_view url, std::size_t max_size) {
    return CoreError::invalid_data(url, "response body is larger than " + std::to_string(max_size) + " bytes");
}

CoreError http_error(HttpError::Kind kind, std::string text, const std::string& url) {
    HttpError e;
    e.kind = kind;
    e.text = std::move(text);
    e.url = display_url(url);
    return CoreError::network(std::move(e));
}

const char* method_name(Method m) {
    switch (m) {
    case Method::Get: return "GET";
    case Method::Head: return "HEAD";
    case Method::Post: return "POST";
    case Method::Put: return "PUT";
    case Method::Patch: return "PATCH";
    case Method::Delete: return "DELETE";
    }
    return "GET";
}

void global_init() {
    static std::once_flag once;
    static CURLcode rc = CURLE_OK;
    std::call_once(once, [] { rc = curl_global_init(CURL_GLOBAL_DEFAULT); });
    (void)rc;
}

}  // namespace

std::string user_agent() {
    return std::string("LarkenoLauncher/") + LARKENO_VERSION + " (" + std::string(platform::os_name) + "; " +
           std::string(platform::arch_name) + ")";
}

std::string form_encode(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '*' || c == '-' || c == '.' || c == '_') {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// ---------------------------------------------------------------- Request

MultipartPart MultipartPart::text(std::string name, std::string value) {
    return MultipartPart{std::move(name), std::move(value), std::nullopt, std::nullopt};
}

MultipartPart MultipartPart::file(std::string name, std::string data, std::string filename, std::string content_type) {
    return MultipartPart{std::move(name), std::move(data), std::move(filename), std::move(content_type)};
}

Request::Request(Method method, std::string url) : method_(method), url_(std::move(url)) {}

Request& Request::header(std::string name, std::string value) {
    std::erase_if(headers_, [&](const auto& h) { return iequals(h.first, name); });
    headers_.emplace_back(std::move(name), std::move(value));
    return *this;
}

Request& Request::bearer(std::string_view token) {
    return header("Authorization", "Bearer " + std::string(token));
}

Request& Request::query(std::string_view name, std::string_view value) {
    std::string pair = form_encode(name) + "=" + form_encode(value);
    auto hash = url_.find('#');
    std::string fragment;
    if (hash != std::string::npos) {
        fragment = url_.substr(hash);
        url_.resize(hash);
    }
    auto q = url_.find('?');
    if (q == std::string::npos) url_ += '?';
    else if (q + 1 != url_.size() && url_.back() != '&') url_ += '&';
    url_ += pair;
    url_ += fragment;
    return *this;
}

Request& Request::json(std::string body) {
    return this->body(std::move(body), "application/json");
}

Request& Request::body(std::string bytes, std::string content_type) {
    body_kind_ = BodyKind::Bytes;
    body_ = std::move(bytes);
    content_type_ = std::move(content_type);
    parts_.clear();
    return *this;
}

Request& Request::multipart(std::vector<MultipartPart> parts) {
    body_kind_ = BodyKind::Multipart;
    parts_ = std::move(parts);
    body_.clear();
    content_type_.clear();
    return *this;
}

std::optional<std::string> Request::header_value(std::string_view name) const {
    for (const auto& [n, v] : headers_)
        if (iequals(n, name)) return v;
    return std::nullopt;
}

// ---------------------------------------------------------------- Shared

struct HttpClient::Shared {
    ClientOptions options;
    std::string agent;
    std::string roots;  // the built-in roots and the extra ones (Windows)
    CURLSH* share = nullptr;
    // The header lines every request carries unless it sets its own, and
    // the one a proxy's CONNECT carries. Given to libcurl as header lines
    // rather than through its User-Agent and Accept-Encoding options, which
    // it formats again for every request; read-only, so every transfer
    // shares them.
    curl_slist* default_headers = nullptr;
    curl_slist* proxy_headers = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

    // libcurl's own set-up (TLS library included) is done by the first
    // transfer: a process that sends nothing never pays for it.
    std::once_flag started;
    std::optional<CoreError> start_failure;

    Result<void> start() {
        std::call_once(started, [this] { start_failure = set_up(); });
        if (start_failure) return *start_failure;
        return ok();
    }

    std::optional<CoreError> set_up();

    // Idle transfer slots: a multi handle with its own connection cache and
    // an easy handle. libcurl does not support one connection cache used by
    // concurrent threads, so every transfer takes a slot of its own and
    // returns it afterwards: sequential transfers reuse connections, and the
    // easy handle with its buffers, while concurrent ones never share.
    struct Slot {
        CURLM* multi = nullptr;
        CURL* easy = nullptr;
        // Set up for a GET without a body and not reset since: the next such
        // request sets only what differs (URL, headers, its own state), not
        // the dozen options every request shares.
        bool get_ready = false;
        // The thread that used it last. libcurl frees and remakes buffers of
        // a handle with every transfer: on another thread each such free
        // takes the lock of the first thread's memory arena, where many
        // threads downloading one after another would wait for each other.
        std::thread::id user;
    };
    std::mutex pool_mutex;
    std::vector<Slot> idle;
    static constexpr std::size_t max_idle = 32;

    ~Shared() {
        for (Slot& s : idle) discard(s);
        if (share) curl_share_cleanup(share);
        curl_slist_free_all(default_headers);
        curl_slist_free_all(proxy_headers);
    }

    static void discard(Slot& s) {
        if (s.easy) curl_easy_cleanup(s.easy);
        if (s.multi) curl_multi_cleanup(s.multi);
        s = Slot{};
    }

    // A slot whose handles are both set, or neither when libcurl is out of memory.
    Slot acquire() {
        {
            std::lock_guard lock(pool_mutex);
            if (!idle.empty()) {
                // This thread's own slot if it left one, else the latest.
                const auto mine = std::find_if(idle.rbegin(), idle.rend(), [me = std::this_thread::get_id()](
                                                                               const Slot& s) { return s.user == me; });
                if (mine != idle.rend()) std::swap(*mine, idle.back());
                Slot s = idle.back();
                idle.pop_back();
                return s;
            }
        }
        Slot s{curl_multi_init(), curl_easy_init(), false, {}};
        if (!s.multi || !s.easy) discard(s);
        return s;
    }

    // Takes back a slot whose easy handle is in no multi handle.
    void release(Slot s) {
        if (!s.multi || !s.easy) {
            discard(s);
            return;
        }
        // Back to the default options unless only a GET used it;
        // connections and caches stay.
        if (!s.get_ready) curl_easy_reset(s.easy);
        s.user = std::this_thread::get_id();
        {
            std::lock_guard lock(pool_mutex);
            if (idle.size() < max_idle) {
                idle.push_back(s);
                return;
            }
        }
        discard(s);
    }

    static void lock_cb(CURL*, curl_lock_data data, curl_lock_access, void* user) {
        static_cast<Shared*>(user)->locks[static_cast<std::size_t>(data)].lock();
    }
    static void unlock_cb(CURL*, curl_lock_data data, void* user) {
        static_cast<Shared*>(user)->locks[static_cast<std::size_t>(data)].unlock();
    }
};

std::optional<CoreError> HttpClient::Shared::set_up() {
    global_init();
#ifdef _WIN32
    roots = std::string(builtin_root_certificates()) + "\n" + options.extra_root_certificates;
#endif
    auto fail = [](std::string text) {
        return http_error(HttpError::Kind::Builder, "unable to set up the HTTP client: " + text, "");
    };
    share = curl_share_init();
    if (!share) return fail("out of memory");
    CURLSHcode rc = CURLSHE_OK;
    auto set = [&](CURLSHoption opt, auto value) {
        if (rc == CURLSHE_OK) rc = curl_share_setopt(share, opt, value);
    };
    set(CURLSHOPT_USERDATA, static_cast<void*>(this));
    set(CURLSHOPT_LOCKFUNC, &HttpClient::Shared::lock_cb);
    set(CURLSHOPT_UNLOCKFUNC, &HttpClient::Shared::unlock_cb);
    set(CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    set(CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    if (rc != CURLSHE_OK) return fail(curl_share_strerror(rc));

    const std::string agent_line = std::string(kUserAgent) + ": " + agent;
    auto append = [](curl_slist*& list, const std::string& line) {
        curl_slist* longer = curl_slist_append(list, line.c_str());
        if (longer) list = longer;
        return longer != nullptr;
    };
    if (!append(default_headers, agent_line) ||
        !append(default_headers, std::string(kAcceptEncoding) + ": " + std::string(kContentCodings)) ||
        !append(proxy_headers, agent_line))
        return fail("out of memory");
    return std::nullopt;
}

Result<HttpClient> build_http_client(ClientOptions options) {
    auto shared = std::make_shared<HttpClient::Shared>();
    shared->options = std::move(options);
    shared->agent = user_agent();
    return HttpClient(std::move(shared));
}

const ClientOptions& HttpClient::options() const {
    return shared_->options;
}

// ---------------------------------------------------------------- Transfer

// One exchange with one URL (a redirect makes a new one).
struct Response::State {
    std::shared_ptr<HttpClient::Shared> shared;
    std::stop_token stop;
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    bool added = false;  // easy is in multi
    curl_slist* header_list = nullptr;
    curl_mime* mime = nullptr;
    std::string request_body;  // kept alive while libcurl sends it
    std::array<char, CURL_ERROR_SIZE> errbuf{};
    std::string url;

    bool plain_get = false;  // a GET without a body (see Slot::get_ready)
    bool connected = false;
    bool head_done = false;
    bool done = false;
    CURLcode result = CURLE_OK;
    std::uint16_t status = 0;
    // The final head's header lines as received ("Name: value\r\n"), split
    // only when asked: most downloads never look at a header.
    std::string head;
    std::optional<HeaderList> headers;
    std::string final_url;
    std::optional<std::string> redirect_url;

    std::string pending;  // body bytes that came with the head
    bool pending_full = false;  // more came than kMaxDocumentSize
    const Sink* sink = nullptr;
    bool sink_stopped = false;
    std::exception_ptr sink_exception;
    Clock::time_point last_activity = Clock::now();
    curl_off_t seen_down = 0;
    curl_off_t seen_up = 0;
    std::optional<CoreError> failure;  // a body read that failed stays failed

    State(std::shared_ptr<HttpClient::Shared> s, std::stop_token st) : shared(std::move(s)), stop(std::move(st)) {}
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    ~State() {
        if (added) curl_multi_remove_handle(multi, easy);
        shared->release({multi, easy, plain_get, {}});
        if (mime) curl_mime_free(mime);
        if (header_list) curl_slist_free_all(header_list);
    }

    void touch() { last_activity = Clock::now(); }

    static std::size_t header_cb(char* data, std::size_t size, std::size_t n, void* user) {
        auto* st = static_cast<State*>(user);
        std::size_t len = size * n;
        st->touch();
        std::string_view line(data, len);
        if (st->head_done) return len;  // trailers
        if (line == "\r\n" || line == "\n") {
            long code = 0;
            curl_easy_getinfo(st->easy, CURLINFO_RESPONSE_CODE, &code);
            if (code >= 200 || code == 0) {
                st->head_done = true;
                st->status = static_cast<std::uint16_t>(code);
            } else {
                st->head.clear();  // an interim 1xx head
            }
            return len;
        }
        if (line.starts_with("HTTP/")) {
            st->head.clear();
            return len;
        }
        if (line.find(':') == std::string_view::npos) return len;
        st->head.append(line);
        if (st->head.back() != '\n') st->head += '\n';
        return len;
    }

    static std::size_t write_cb(char* data, std::size_t size, std::size_t n, void* user) {
        auto* st = static_cast<State*>(user);
        std::size_t len = size * n;
        st->touch();
        if (!st->sink) {
            // A small compressed body can decode to any size within one
            // read of the socket.
            if (len > kMaxDocumentSize - st->pending.size()) {
                st->pending_full = true;
                return 0;
            }
            st->pending.append(data, len);
            return len;
        }
        try {
            if (!(*st->sink)(std::string_view(data, len))) {
                st->sink_stopped = true;
                return 0;
            }
        } catch (...) {
            st->sink_exception = std::current_exception();
            return 0;
        }
        // Time spent in the sink (a slow disk) is not the server's silence.
        st->touch();
        return len;
    }

    static int xferinfo_cb(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
        auto* st = static_cast<State*>(user);
        if (st->stop.stop_requested()) return 1;
        if (dlnow != st->seen_down || ulnow != st->seen_up) {
            st->seen_down = dlnow;
            st->seen_up = ulnow;
            st->touch();
        }
        return 0;
    }

    // Called once the connection stands: the read time-out counts from here.
    static int prereq_cb(void* user, char*, char*, int, int) {
        auto* st = static_cast<State*>(user);
        st->connected = true;
        st->touch();
        return CURL_PREREQFUNC_OK;
    }

    CoreError cancelled() const { return http_error(HttpError::Kind::Cancelled, "request cancelled", url); }

    CoreError transport_error(CURLcode code) const {
        std::string detail = errbuf[0] ? std::string(errbuf.data()) : std::string(curl_easy_strerror(code));
        while (!detail.empty() && (detail.back() == '\n' || detail.back() == '\r')) detail.pop_back();
        const std::string shown = display_url(url);
        if (code == CURLE_ABORTED_BY_CALLBACK) return cancelled();
        if (code == CURLE_WRITE_ERROR && sink_stopped)
            return http_error(HttpError::Kind::Cancelled, "transfer of " + shown + " stopped by the receiver", url);
        if (code == CURLE_WRITE_ERROR && pending_full) return too_large_error(url, kMaxDocumentSize);
        HttpError::Kind kind;
        switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_CONNECT:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CACERT_BADFILE:
            kind = HttpError::Kind::Connect;
            break;
        case CURLE_OPERATION_TIMEDOUT:
            kind = HttpError::Kind::Timeout;
            break;
        case CURLE_URL_MALFORMAT:
        case CURLE_UNSUPPORTED_PROTOCOL:
            kind = HttpError::Kind::Builder;
            break;
        default:
            kind = head_done ? HttpError::Kind::Body : HttpError::Kind::Transfer;
        }
        if (kind == HttpError::Kind::Body) return http_error(kind, "error reading the body of " + shown + ": " + detail, url);
        return http_error(kind, "error sending request for " + shown + ": " + detail, url);
    }

    CoreError read_timeout_error() const {
        auto ms = shared->options.read_timeout.count();
        return http_error(HttpError::Kind::Timeout,
                          "timed out reading " + display_url(url) + ": no data for " + std::to_string(ms) + " ms",
                          url);
    }

    // Runs the transfer until the head is in (or, with until_head false,
    // until it ends), honouring the stop token and the read time-out.
    Result<void> drive(bool until_head) {
        if (failure) return *failure;
        std::stop_callback wake(stop, [m = multi] { curl_multi_wakeup(m); });
        const auto read_timeout = shared->options.read_timeout;
        for (;;) {
            if (stop.stop_requested()) return cancelled();
            int running = 0;
            CURLMcode mc = curl_multi_perform(multi, &running);
            if (mc != CURLM_OK)
                return http_error(HttpError::Kind::Transfer,
                                  "error sending request for " + display_url(url) + ": " + curl_multi_strerror(mc), url);
            int queued = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
                if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) {
                    done = true;
                    result = msg->data.result;
                }
            }
            if (sink_exception) std::rethrow_exception(std::exchange(sink_exception, nullptr));
            if (done) {
                if (result != CURLE_OK) {
                    if (stop.stop_requested()) return cancelled();
                    // The head is complete: the failure belongs to the body
                    // and is reported when the body is read.
                    if (until_head && head_done) return ok();
                    return transport_error(result);
                }
                if (!head_done) {
                    long code = 0;
                    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
                    status = static_cast<std::uint16_t>(code);
                    head_done = true;
                }
                return ok();
            }
            if (until_head && head_done) return ok();

            auto now = Clock::now();
            auto wait = std::chrono::milliseconds(1000);
            if (connected) {
                auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(now - last_activity);
                if (idle >= read_timeout) return read_timeout_error();
                wait = std::min(wait, read_timeout - idle + std::chrono::milliseconds(1));
            }
            mc = curl_multi_poll(multi, nullptr, 0, static_cast<int>(wait.count()), nullptr);
            if (mc != CURLM_OK)
                return http_error(HttpError::Kind::Transfer,
                                  "error sending request for " + display_url(url) + ": " + curl_multi_strerror(mc), url);
        }
    }
};

namespace {

// The options every request of the client has.
void set_shared_options(HttpClient::Shared& shared, CURL* e) {
    const auto& opts = shared.options;
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // Redirects are followed here, so that the origin of every hop is known.
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_SHARE, shared.share);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_PROXYHEADER, shared.proxy_headers);
#ifdef _WIN32
    // Trusted: the Windows root store together with the built-in public roots.
    curl_blob blob{shared.roots.data(), shared.roots.size(), CURL_BLOB_NOCOPY};
    curl_easy_setopt(e, CURLOPT_CAINFO_BLOB, &blob);
    curl_easy_setopt(e, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
#else
    if (!opts.extra_root_certificates.empty()) {
        // A test's own root, read by curl in place of its bundle file.
        curl_blob blob{const_cast<char*>(opts.extra_root_certificates.data()), opts.extra_root_certificates.size(),
                       CURL_BLOB_NOCOPY};
        curl_easy_setopt(e, CURLOPT_CAINFO_BLOB, &blob);
    }
#endif
    // Decodes what the Accept-Encoding line of the default headers asks for.
    curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, kContentCodings);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(opts.connect_timeout.count()));
    curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Response::State::header_cb);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Response::State::write_cb);
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &Response::State::xferinfo_cb);
    curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, &Response::State::prereq_cb);
}

// What one hop sends; a redirect derives the next hop from the previous.
struct Hop {
    Method method;
    std::string url;
    HeaderList headers;
    bool has_body;
    const Request* request;  // body source
};

Result<std::unique_ptr<Response::State>> start_hop(const std::shared_ptr<HttpClient::Shared>& shared,
                                                  const Hop& hop, const std::stop_token& stop) {
    LK_TRY(shared->start());
    auto st = std::make_unique<Response::State>(shared, stop);
    st->url = hop.url;

    auto parsed = Url::parse(hop.url);
    if (!parsed)
        return http_error(HttpError::Kind::Builder, "invalid URL " + display_url(hop.url) + ": " + parsed.error(),
                          hop.url);
    if (!is_http(*parsed))
        return http_error(HttpError::Kind::Builder, "unsupported URL scheme: " + display_url(hop.url), hop.url);
    // What goes out is the URL as parsed (spaces encoded, dot segments
    // resolved), so the origin checks and the transfer read it alike.
    st->url = parsed->str();
    for (const auto& [n, v] : hop.headers) {
        if (!valid_header_name(n) || !valid_header_value(v))
            return http_error(HttpError::Kind::Builder, "invalid header " + n + " for " + display_url(hop.url), hop.url);
    }

    auto slot = shared->acquire();
    st->multi = slot.multi;
    st->easy = slot.easy;
    if (!st->easy || !st->multi)
        return http_error(HttpError::Kind::Builder, "unable to start a transfer", hop.url);
    CURL* e = st->easy;
    const Request& req = *hop.request;

    st->plain_get = hop.method == Method::Get && !hop.has_body;
    curl_easy_setopt(e, CURLOPT_URL, st->url.c_str());
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, st->errbuf.data());
    curl_easy_setopt(e, CURLOPT_HEADERDATA, st.get());
    curl_easy_setopt(e, CURLOPT_WRITEDATA, st.get());
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, st.get());
    curl_easy_setopt(e, CURLOPT_PREREQDATA, st.get());
    if (!(slot.get_ready && st->plain_get)) set_shared_options(*shared, e);

    curl_slist* list = nullptr;
    auto add = [&](const std::string& line) { list = curl_slist_append(list, line.c_str()); };
    for (const auto& [n, v] : hop.headers) add(v.empty() ? n + ";" : n + ": " + v);

    switch (hop.method) {
    case Method::Get: curl_easy_setopt(e, CURLOPT_HTTPGET, 1L); break;
    case Method::Head: curl_easy_setopt(e, CURLOPT_NOBODY, 1L); break;
    default: break;
    }
    if (hop.has_body && req.is_multipart()) {
        st->mime = curl_mime_init(e);
        for (const auto& p : req.parts()) {
            curl_mimepart* part = curl_mime_addpart(st->mime);
            curl_mime_name(part, p.name.c_str());
            curl_mime_data(part, p.data.data(), p.data.size());
            if (p.filename) curl_mime_filename(part, p.filename->c_str());
            if (p.content_type) curl_mime_type(part, p.content_type->c_str());
        }
        curl_easy_setopt(e, CURLOPT_MIMEPOST, st->mime);
    } else if (hop.has_body) {
        st->request_body = req.body_bytes();
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(st->request_body.size()));
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, st->request_body.data());
        if (!req.content_type().empty() && !req.header_value("Content-Type")) add("Content-Type: " + req.content_type());
    } else if (hop.method == Method::Post || hop.method == Method::Put || hop.method == Method::Patch) {
        // No body: an explicit empty one, so that Content-Length: 0 is sent.
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, "");
    }
    if (hop.method != Method::Get && hop.method != Method::Head && hop.method != Method::Post)
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method_name(hop.method));
    // libcurl would otherwise wait for "100 Continue" before larger bodies.
    if (hop.has_body) add("Expect:");
    // The request's own lines, then the defaults it does not replace; a
    // request without lines of its own (most) sends the shared list as it is.
    if (list) {
        for (const curl_slist* d = shared->default_headers; d; d = d->next) {
            const std::string_view line(d->data);
            if (!has_header(hop.headers, line.substr(0, line.find(':')))) add(d->data);
        }
    }
    st->header_list = list;
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, list ? list : shared->default_headers);

    CURLMcode mc = curl_multi_add_handle(st->multi, e);
    if (mc != CURLM_OK) {
        return http_error(HttpError::Kind::Builder, std::string("unable to start a transfer: ") + curl_multi_strerror(mc),
                          hop.url);
    }
    st->added = true;
    st->touch();
    return st;
}

bool is_redirect(std::uint16_t status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool is_sensitive(std::string_view name) {
    return iequals(name, "Authorization") || iequals(name, "Proxy-Authorization") || iequals(name, "Cookie");
}

}  // namespace

Result<Response> HttpClient::send(Request request, std::stop_token stop) const {
    Hop hop{request.method(), request.url(), request.headers(), request.has_body(), &request};
    int redirects = 0;
    for (;;) {
        auto st = LK_TRY(start_hop(shared_, hop, stop));
        LK_TRY(st->drive(true));
        st->final_url = st->url;
        if (!is_redirect(st->status)) return Response(std::move(st));

        auto location = last_header(st->head, "Location");
        if (!location) return Response(std::move(st));
        // Resolved against this hop as a browser would, by the one URL parser.
        auto to = Url::join(*Url::parse(st->url), *location);
        if (!to)
            return http_error(HttpError::Kind::Redirect, "invalid redirect location from " + display_url(hop.url),
                              hop.url);
        std::string next = to->str();
        if (!is_http(*to))
            return http_error(HttpError::Kind::Redirect,
                              "redirect from " + display_url(hop.url) + " to a URL that is not http or https refused",
                              hop.url);
        if (redirects >= shared_->options.max_redirects)
            return http_error(HttpError::Kind::Redirect,
                              "too many redirects (more than " + std::to_string(shared_->options.max_redirects) +
                                  ") from " + display_url(request.url_),
                              hop.url);
        ++redirects;

        // Credentials stay with the origin they were meant for.
        auto from = Url::parse(hop.url);
        if (!from || !same_origin(*from, next)) std::erase_if(hop.headers, [](const auto& h) { return is_sensitive(h.first); });
        const std::uint16_t s = st->status;
        if ((s == 303 && hop.method != Method::Head) || ((s == 301 || s == 302) && hop.method == Method::Post)) {
            hop.method = Method::Get;
            hop.has_body = false;
            std::erase_if(hop.headers, [](const auto& h) {
                return iequals(h.first, "Content-Type") || iequals(h.first, "Content-Length");
            });
        }
        hop.url = std::move(next);
    }
}

Result<std::string> HttpClient::fetch(Request request, std::size_t max_size,
                                      std::stop_token stop) const {
    auto response = LK_TRY(send(std::move(request), std::move(stop)));
    return response.read_all(max_size);
}

// ---------------------------------------------------------------- Response

Response::Response(std::unique_ptr<State> s) : state_(std::move(s)) {}
Response::Response(Response&&) noexcept = default;
Response& Response::operator=(Response&&) noexcept = default;
Response::~Response() = default;

std::uint16_t Response::status() const {
    return state_->status;
}

const std::string& Response::url() const {
    return state_->final_url;
}

const HeaderList& Response::headers() const {
    if (!state_->headers) {
        HeaderList list;
        for_each_header(state_->head, [&](std::string_view n, std::string_view v) {
            list.emplace_back(std::string(n), std::string(v));
        });
        state_->headers = std::move(list);
    }
    return *state_->headers;
}

std::optional<std::string> Response::header(std::string_view name) const {
    return last_header(state_->head, name);
}

std::optional<std::uint64_t> Response::content_length() const {
    auto enc = header("Content-Encoding");
    if (enc && !iequals(trim_ows(*enc), "identity")) return std::nullopt;
    auto len = header("Content-Length");
    if (!len || len->empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : *len) {
        if (c < '0' || c > '9') return std::nullopt;
        if (value > (UINT64_MAX - 9) / 10) return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

Result<void> Response::read(const Sink& sink) {
    State& st = *state_;
    if (st.failure) return *st.failure;
    if (!st.pending.empty()) {
        std::string chunk = std::exchange(st.pending, {});
        if (!sink(chunk)) {
            st.sink_stopped = true;
            st.failure = http_error(HttpError::Kind::Cancelled,
                                    "transfer of " + display_url(st.url) + " stopped by the receiver", st.url);
            return *st.failure;
        }
    }
    if (st.done) {
        if (st.result == CURLE_OK) return ok();
        st.failure = st.transport_error(st.result);
        return *st.failure;
    }
    st.sink = &sink;
    auto r = st.drive(false);
    st.sink = nullptr;
    if (!r) {
        st.failure = r.error();
        return r;
    }
    return ok();
}

Result<std::string> Response::read_all(std::size_t max_size) {
    std::string body;
    bool too_large = false;
    auto r = read([&](std::string_view chunk) {
        if (chunk.size() > max_size - body.size()) {
            too_large = true;
            return false;
        }
        body.append(chunk);
        return true;
    });
    if (too_large) return too_large_error(url(), max_size);
    if (!r) return std::move(r).error();
    return body;
}

// ---------------------------------------------------------------- status

CoreError status_error(std::uint16_t status, std::string_view url) {
    HttpError e;
    e.kind = HttpError::Kind::Status;
    e.status = status;
    e.url = display_url(std::string(url));
    e.text = "HTTP status " + std::to_string(status) + " for " + e.url;
    return CoreError::network(std::move(e));
}

Result<Response> error_for_status(Response response) {
    if (response.is_success()) return response;
    return status_error(response.status(), response.url());
}

}  // namespace larkeno::http
