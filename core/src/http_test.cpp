/*
 * Exercises the HTTP client over real connections to test servers that run in the same process. A
 * test registers replies on its server's routes, sends requests through a client from
 * make_client() or its own options, then checks both what the client returned and what the server
 * recorded, so a header or body is judged as it arrived. Routes have to be registered before the
 * request that needs them. Expected failures go through network(), which reaches the kind, status
 * and URL that callers such as the downloader use to decide on a retry. Tests share no state: one
 * that needs a server makes its own.
 */
#include "http.h"

#include "ascii.h"
#include "platform.h"
#include "testkit/http_server.h"
#ifdef _WIN32
#include "tls_roots.h"
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <sstream>
#include <chrono>
#include <thread>

namespace larkeno::http {
namespace {

using namespace std::chrono_literals;
using testkit::HttpServer;
using testkit::Reply;
using Clock = std::chrono::steady_clock;

// The connect time-out stays at 2 s; the read time-out is the parameter, because the tests about
// silence and cancellation need it shorter or longer than the delay their server makes.
HttpClient make_client(std::chrono::milliseconds read_timeout = 2000ms) {
    ClientOptions o;
    o.read_timeout = read_timeout;
    o.connect_timeout = 2000ms;
    auto c = build_http_client(o);
    EXPECT_TRUE(c.ok());
    return std::move(c).value();
}

// The reference points into `e`, so the result that owns the error has to outlive it: callers keep
// that result in a named local. EXPECT_TRUE does not leave the function, so a wrong error type is
// reported first and as() is still called.
const HttpError& network(const CoreError& e) {
    EXPECT_TRUE(e.is<error::Network>()) << e.message();
    return e.as<error::Network>().error;
}

// duration_cast cuts towards zero: 699.9 ms counts as 699, which lower bounds on a measured time
// have to allow for.
std::chrono::milliseconds since(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t);
}

TEST(HttpClient, SendsUserAgentAcceptEncodingHeadersAndQuery) {
    HttpServer server;
    server.route("GET", "/news").respond(200, "ok");
    auto client = make_client();

    auto req = Request::get(server.url("/news"));
    req.query("server", "survie").query("limit", "6").query("q", "a b&c=d/é");
    req.bearer("tok123").header("X-Larkeno-Install-Id", "id-1");
    auto body = client.fetch(req);
    // The streamed message is evaluated only when the assertion fails, so error() is not called on
    // a result that holds a value. The same holds for the other assertions written this way.
    ASSERT_TRUE(body.ok()) << body.error().message();
    EXPECT_EQ(*body, "ok");

    auto reqs = server.requests("/news");
    // ASSERT rather than EXPECT: with an empty list the test has to end here, before reqs[0] is
    // read.
    ASSERT_EQ(reqs.size(), 1u);
    const auto& r = reqs[0];
    // Pairs keep the order in which they were added. In the last value the space becomes "+", "&",
    // "=" and "/" are escaped so that they cannot split the query, and "é" goes out as its two
    // UTF-8 bytes, C3 and A9.
    EXPECT_EQ(r.query, "server=survie&limit=6&q=a+b%26c%3Dd%2F%C3%A9");
    std::string ua = std::string("LarkenoLauncher/") + LARKENO_VERSION + " (" + std::string(platform::os_name) + "; " +
                     std::string(platform::arch_name) + ")";
    EXPECT_EQ(user_agent(), ua);
#ifdef _WIN32
    // The version is spelled out here, so raising LARKENO_VERSION makes this line fail on Windows
    // until the text is changed with it.
    EXPECT_EQ(ua, "LarkenoLauncher/0.1.1 (windows; x86_64)");
#endif
    EXPECT_EQ(r.header("User-Agent"), ua);
    EXPECT_NE(r.header("Accept-Encoding").value_or("").find("gzip"), std::string::npos);
    EXPECT_EQ(r.header("Authorization"), "Bearer tok123");
    EXPECT_EQ(r.header("X-Larkeno-Install-Id"), "id-1");

    // A request without headers of its own, one that names its own agent,
    // one with a body: each default goes out once, or not where replaced.
    server.route("GET", "/plain").respond(200, "ok");
    server.route("POST", "/plain").respond(204);
    ASSERT_TRUE(client.fetch(Request::get(server.url("/plain"))).ok());
    // The name is in lower case on purpose: the default agent has to give way whatever the case,
    // or the request would carry two User-Agent headers.
    ASSERT_TRUE(client.fetch(Request::get(server.url("/plain")).header("user-agent", "other/1")).ok());
    ASSERT_TRUE(client.send(Request(Method::Post, server.url("/plain")).json("{}")).ok());
    auto plain = server.requests("/plain");
    ASSERT_EQ(plain.size(), 3u);
    // Collects every value sent under a name, ignoring case. A default sent twice then shows up as
    // a list of two, which a lookup of a single value could hide.
    auto values = [](const testkit::RecordedRequest& q, std::string_view name) {
        std::vector<std::string> found;
        for (const auto& [n, v] : q.headers)
            if (ascii::iequals(n, name)) found.push_back(v);
        return found;
    };
    const std::vector<std::string> gzip{"gzip"};
    EXPECT_EQ(values(plain[0], "User-Agent"), std::vector<std::string>{ua});
    EXPECT_EQ(values(plain[0], "Accept-Encoding"), gzip);
    EXPECT_EQ(values(plain[1], "User-Agent"), std::vector<std::string>{"other/1"});
    EXPECT_EQ(values(plain[1], "Accept-Encoding"), gzip);
    EXPECT_EQ(values(plain[2], "User-Agent"), std::vector<std::string>{ua});
    EXPECT_EQ(values(plain[2], "Accept-Encoding"), gzip);
    EXPECT_EQ(values(plain[2], "Content-Type"), std::vector<std::string>{"application/json"});
}

// A server whose chain ends at a root the client is given is reached; one
// whose certificate nothing vouches for is refused before any request. On
// Windows the given root joins the built-in public roots and the Windows root
// store (Wine's root store is the host's bundle, read-only, so the test root
// cannot be put there).
TEST(HttpClient, TlsTrustsTheGivenRootsAndRefusesOthers) {
    const std::string tls = std::string(LARKENO_TEST_DATA_DIR) + "/tls/";
    HttpServer trusted(HttpServer::Tls{tls + "server.pem", tls + "server.key"});
    HttpServer untrusted(HttpServer::Tls{tls + "untrusted.pem", tls + "untrusted.key"});
    trusted.route("GET", "/x").respond(200, "secret");
    untrusted.route("GET", "/x").respond(200, "secret");
    ASSERT_EQ(trusted.url("/x").rfind("https://", 0), 0u);

    // The PEM text is read whole and handed over as a string: the option takes the certificates
    // themselves, not a path.
    std::ifstream in(tls + "ca.pem", std::ios::binary);
    std::ostringstream root;
    root << in.rdbuf();
    ClientOptions options;
    options.extra_root_certificates = root.str();
    auto built = build_http_client(options);
    ASSERT_TRUE(built.ok());
    auto good = built->fetch(Request::get(trusted.url("/x")));
    ASSERT_TRUE(good.ok()) << good.error().message();
    EXPECT_EQ(*good, "secret");

    auto bad = built->fetch(Request::get(untrusted.url("/x")));
    ASSERT_FALSE(bad.ok());
    EXPECT_TRUE(bad.error().is<error::Network>()) << bad.error().message();
    // The route for /x exists on this server too, so an empty list means that the connection ended
    // in the TLS handshake, before the request and any token in it could be sent.
    EXPECT_TRUE(untrusted.requests().empty());

#ifdef _WIN32
    // The built-in list is the public roots: many of them, all readable.
    const std::string_view builtin = builtin_root_certificates();
    // Counts the PEM opening lines. Searching on from `at + 1` steps past the match just found;
    // searching from `at` would find the same one for ever.
    std::size_t count = 0;
    for (auto at = builtin.find("-----BEGIN CERTIFICATE-----"); at != builtin.npos;
         at = builtin.find("-----BEGIN CERTIFICATE-----", at + 1))
        ++count;
    EXPECT_GT(count, 100u);
#endif
}

// The URL already has a "?", so the new pair is joined with "&", and it goes in front of "#frag":
// placed after the "#" it would be part of the fragment, which is not sent to a server.
TEST(HttpClient, QueryIsAppendedToAnExistingQueryBeforeTheFragment) {
    Request req = Request::get("http://h/p?a=1#frag");
    req.query("b", "2");
    EXPECT_EQ(req.url(), "http://h/p?a=1&b=2#frag");
    // Form encoding differs from plain URL escaping: a space becomes "+", so a real "+" has to
    // become %2B, and "~" is escaped while "*" is left as it is.
    EXPECT_EQ(form_encode("a b+~*"), "a+b%2B%7E*");
}

TEST(HttpClient, SendsBodies) {
    HttpServer server;
    server.route("POST", "/events").respond(204);
    server.route("PUT", "/skin").respond(Reply::json(R"({"url":"u"})"));
    server.route("DELETE", "/skin").respond(204);
    server.route("POST", "/sign-out").respond(200, "whatever");
    auto client = make_client();

    auto r1 = client.send(Request(Method::Post, server.url("/events")).json(R"({"name":"launcher_started"})"));
    ASSERT_TRUE(r1.ok()) << r1.error().message();
    EXPECT_EQ(r1->status(), 204);

    // The length is given because the data holds a NUL: 8 signature bytes, the NUL and the 6 of
    // "binary" make 15. Built from the literal alone, the string would end after 8 bytes and the
    // test would not cover binary content.
    std::string png("\x89PNG\r\n\x1a\n\0binary", 15);
    auto r2 = client.fetch(Request(Method::Put, server.url("/skin"))
                               .bearer("t")
                               .multipart({MultipartPart::text("variant", "slim"),
                                           MultipartPart::file("file", png, "skin.png", "image/png")}));
    ASSERT_TRUE(r2.ok()) << r2.error().message();
    EXPECT_EQ(*r2, R"({"url":"u"})");

    auto r3 = client.send(Request(Method::Delete, server.url("/skin")));
    ASSERT_TRUE(r3.ok());
    EXPECT_EQ(r3->status(), 204);

    auto r4 = client.send(Request(Method::Post, server.url("/sign-out")));
    ASSERT_TRUE(r4.ok());

    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 4u);
    EXPECT_EQ(reqs[0].method, "POST");
    EXPECT_EQ(reqs[0].body, R"({"name":"launcher_started"})");
    EXPECT_EQ(reqs[0].header("Content-Type"), "application/json");
    // With an Expect header the client would hold the body back for an interim answer, which costs
    // a round trip or a wait.
    EXPECT_FALSE(reqs[0].has_header("Expect"));

    EXPECT_EQ(reqs[1].method, "PUT");
    // Searched for rather than compared, since the header also carries the boundary, which the
    // test cannot know beforehand.
    EXPECT_NE(reqs[1].header("Content-Type").value_or("").find("multipart/form-data"), std::string::npos);
    ASSERT_EQ(reqs[1].parts.size(), 2u);
    EXPECT_EQ(reqs[1].parts[0].name, "variant");
    EXPECT_EQ(reqs[1].parts[0].content, "slim");
    EXPECT_EQ(reqs[1].parts[1].name, "file");
    EXPECT_EQ(reqs[1].parts[1].filename, "skin.png");
    EXPECT_EQ(reqs[1].parts[1].content_type, "image/png");
    EXPECT_EQ(reqs[1].parts[1].content, png);

    EXPECT_EQ(reqs[2].method, "DELETE");
    EXPECT_EQ(reqs[3].method, "POST");
    // A POST without a body still has to announce an empty one, as some servers refuse a POST that
    // gives no length.
    EXPECT_EQ(reqs[3].header("Content-Length"), "0");
}

TEST(HttpClient, DecodesGzipBodies) {
    HttpServer server;
    std::string text(50'000, 'x');
    // Every seventh byte is replaced by a letter that depends on its position (0 gives 'a', 7
    // gives 'h', 28 gives 'c'), so the text still compresses well but lost or misplaced decoded
    // bytes show in the comparison.
    for (std::size_t i = 0; i < text.size(); i += 7) text[i] = static_cast<char>('a' + i % 26);
    server.route("GET", "/z").respond(Reply::ok(text).gzipped());
    auto client = make_client();

    auto resp = client.send(Request::get(server.url("/z")));
    ASSERT_TRUE(resp.ok()) << resp.error().message();
    // The header stays visible although the body is delivered decoded, so its presence does not
    // mean that the reader has to decompress anything.
    EXPECT_EQ(resp->header("Content-Encoding"), "gzip");
    // The announced length is of the encoded bytes, not of what read() delivers.
    EXPECT_EQ(resp->content_length(), std::nullopt);
    auto body = resp->read_all();
    ASSERT_TRUE(body.ok()) << body.error().message();
    EXPECT_EQ(*body, text);
}

TEST(HttpClient, StatusAndHeadersArriveBeforeTheBody) {
    HttpServer server;
    // The server sends the status and headers, then holds the body until
    // the response is in the test's hands: send() must not wait for it.
    testkit::Hold hold(0);
    server.route("GET", "/slow").respond(Reply::held("late body", hold).with_header("X-Id", "7"));
    server.route("GET", "/missing").respond(404, "not here");
    auto client = make_client();

    auto resp = client.send(Request::get(server.url("/slow")));
    ASSERT_TRUE(resp.ok()) << resp.error().message();
    EXPECT_TRUE(hold.wait_reached());
    // Has to come before read_all(): the server is still holding the body, and the reader would
    // wait for it until the read time-out.
    hold.release();
    EXPECT_EQ(resp->status(), 200);
    EXPECT_EQ(resp->url(), server.url("/slow"));
    EXPECT_EQ(resp->header("x-id"), "7");
    // "late body" is 9 bytes and is sent without an encoding, so here the announced length is also
    // the length read() delivers, unlike in the gzip test.
    EXPECT_EQ(resp->content_length(), 9u);
    auto body = resp->read_all();
    ASSERT_TRUE(body.ok()) << body.error().message();
    EXPECT_EQ(*body, "late body");

    // Any status is a response; the caller decides.
    auto missing = client.send(Request::get(server.url("/missing")));
    ASSERT_TRUE(missing.ok());
    EXPECT_EQ(missing->status(), 404);
    EXPECT_FALSE(missing->is_success());
    // The response is moved into error_for_status(), so its status is looked at before this line
    // and `missing` is not used after it.
    auto checked = error_for_status(std::move(*missing));
    ASSERT_FALSE(checked.ok());
    const auto& e = network(checked.error());
    EXPECT_EQ(e.kind, HttpError::Kind::Status);
    // The status travels with the error. The downloader's retry rule depends on it: a 404 is
    // final, 429 and 500 to 599 are tried again, and so is a network error without a status unless
    // it is a cancellation.
    EXPECT_EQ(e.status, 404);
    EXPECT_EQ(e.url, server.url("/missing"));
}

TEST(HttpClient, StreamsTheBodyInChunksAndTheSinkCanStopIt) {
    HttpServer server;
    std::string big(3 * 1024 * 1024, '\0');
    // 31 and 251 have no common factor, so the bytes run through all values from 0 to 250 before
    // they repeat. The period of 251 does not divide a power of two, so dropping or swapping a
    // block of such a size changes the content.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31 % 251);
    server.route("GET", "/big").respond(Reply::ok(big));
    auto client = make_client();

    auto resp = client.send(Request::get(server.url("/big")));
    ASSERT_TRUE(resp.ok());
    std::string got;
    int chunks = 0;
    auto r = resp->read([&](std::string_view c) {
        got.append(c);
        ++chunks;
        return true;
    });
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(got, big);
    // More than one call of the sink shows that the body is passed on in pieces and not gathered
    // first.
    EXPECT_GT(chunks, 1);

    auto again = client.send(Request::get(server.url("/big")));
    ASSERT_TRUE(again.ok());
    std::size_t seen = 0;
    auto stopped = again->read([&](std::string_view c) {
        seen += c.size();
        // The chunk that crosses the mark is counted whole, so `seen` ends at 100,000 or more; it
        // has to stay below the 3,145,728 bytes of the full body.
        return seen < 100'000;
    });
    ASSERT_FALSE(stopped.ok());
    // A sink that returns false makes read() fail with Cancelled, so a caller cannot take a body
    // it cut short for a complete one. The downloader therefore notes its own reason before it
    // returns false.
    EXPECT_EQ(network(stopped.error()).kind, HttpError::Kind::Cancelled);
    EXPECT_LT(seen, big.size());
}

TEST(HttpClient, ReadAllHonoursTheMaximumSize) {
    HttpServer server;
    server.route("GET", "/b").respond(200, std::string(100, 'b'));
    auto client = make_client();

    // The limit is inclusive: 100 bytes pass a maximum of 100 and fail one of 99. Going over it is
    // InvalidData, not a Network error, so the downloader's rule would not retry it.
    auto exact = client.fetch(Request::get(server.url("/b")), 100);
    ASSERT_TRUE(exact.ok());
    EXPECT_EQ(exact->size(), 100u);

    auto over = client.fetch(Request::get(server.url("/b")), 99);
    ASSERT_FALSE(over.ok());
    ASSERT_TRUE(over.error().is<error::InvalidData>()) << over.error().message();
    EXPECT_EQ(over.error().as<error::InvalidData>().what, server.url("/b"));
}

TEST(HttpClient, DocumentsAreBoundedAt64MiBAfterDecoding) {
    // 64 << 20 is 67,108,864, the number spelled out in the message expected below; the two have
    // to change together.
    constexpr std::size_t kBound = 64u << 20;
    HttpServer server;
    // An endless body (its end held back, never needed) and a gzip body of
    // a few dozen KiB that decodes past the bound.
    testkit::Hold endless(kBound + 1);
    server.route("GET", "/endless").respond(Reply::held(std::string(kBound + 4096, 'e'), endless));
    // One byte over the bound once decoded, the smallest body that must be refused, though what
    // crosses the network is far smaller. A limit counted on received bytes would let it through.
    server.route("GET", "/bomb").respond(Reply::ok(std::string(kBound + 1, '\0')).gzipped());
    auto client = make_client(5000ms);

    for (const char* path : {"/endless", "/bomb"}) {
        SCOPED_TRACE(path);
        auto body = client.fetch(Request::get(server.url(path)));
        ASSERT_FALSE(body.ok()) << body->size() << " bytes read";
        ASSERT_TRUE(body.error().is<error::InvalidData>()) << body.error().message();
        EXPECT_EQ(body.error().message(),
                  "invalid data from " + server.url(path) + ": response body is larger than 67108864 bytes");
    }

    // Decoded bytes that come in with the head wait for the reader: they
    // are bounded alike, whatever reads them.
    auto resp = client.send(Request::get(server.url("/bomb")));
    ASSERT_TRUE(resp.ok()) << resp.error().message();
    std::size_t largest = 0;
    (void)resp->read([&](std::string_view chunk) {
        // Keeps the largest single chunk, not the sum: read() hands the data on in pieces, and
        // what matters here is how much decoded data may pile up ahead of the reader. Whether the
        // read as a whole succeeds is left open, hence the discarded result.
        largest = std::max(largest, chunk.size());
        return true;
    });
    EXPECT_LE(largest, kBound);
}

TEST(HttpClient, FollowsAtMostTenRedirects) {
    HttpServer server;
    // Makes the chain /r0 to /r1 and so on up to /r10 to /r11, eleven redirects in all. Starting
    // at /r1 uses ten of them and starting at /r0 all eleven, so the two requests lie on either
    // side of the limit.
    for (int i = 0; i < 11; ++i)
        server.route("GET", "/r" + std::to_string(i)).respond(Reply::redirect("/r" + std::to_string(i + 1)));
    server.route("GET", "/r11").respond(200, "end");
    auto client = make_client();

    // /r1 .. /r11: ten redirects, then the answer.
    auto ten = client.send(Request::get(server.url("/r1")));
    ASSERT_TRUE(ten.ok()) << ten.error().message();
    EXPECT_EQ(ten->status(), 200);
    EXPECT_EQ(ten->url(), server.url("/r11"));
    EXPECT_EQ(*ten->read_all(), "end");

    auto eleven = client.send(Request::get(server.url("/r0")));
    ASSERT_FALSE(eleven.ok());
    const auto& e = network(eleven.error());
    EXPECT_EQ(e.kind, HttpError::Kind::Redirect);
    // Redirect answers did arrive, but none of them is the outcome of the request, so the error
    // carries no status.
    EXPECT_FALSE(e.status.has_value());
    // The single hit comes from the first request: the eleventh redirect is refused before its
    // target is contacted.
    EXPECT_EQ(server.requests("/r11").size(), 1u);
}

// A 303 turns the POST into a GET and drops its body, while a 307 repeats the method and the body.
// The target answers "got" or "posted", so the reply alone tells which method reached it.
TEST(HttpClient, RedirectMethodRules) {
    HttpServer server;
    server.route("POST", "/see-other").respond(Reply::redirect("/target", 303));
    server.route("POST", "/temporary").respond(Reply::redirect("/target", 307));
    server.route("GET", "/target").respond(200, "got");
    server.route("POST", "/target").respond(200, "posted");
    auto client = make_client();

    auto a = client.fetch(Request(Method::Post, server.url("/see-other")).json("{}"));
    ASSERT_TRUE(a.ok()) << a.error().message();
    EXPECT_EQ(*a, "got");
    auto b = client.fetch(Request(Method::Post, server.url("/temporary")).json(R"({"k":1})"));
    ASSERT_TRUE(b.ok()) << b.error().message();
    EXPECT_EQ(*b, "posted");
    auto posted = server.requests("/target");
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0].method, "GET");
    EXPECT_EQ(posted[0].body, "");
    EXPECT_EQ(posted[1].method, "POST");
    EXPECT_EQ(posted[1].body, R"({"k":1})");
}

TEST(HttpClient, BearerTokenStaysWithItsOrigin) {
    HttpServer api;
    HttpServer other;  // same host, another port: another origin
    api.route("GET", "/same").respond(Reply::redirect("/final"));
    api.route("GET", "/final").respond(200, "a");
    // The second request goes from `api` to `other` and back to `api`. A check that compared just
    // the last hop with the first URL would hand the token out again at the end.
    api.route("GET", "/away").respond(Reply::redirect(other.url("/final")));
    other.route("GET", "/final").respond(Reply::redirect(api.url("/final")));
    auto client = make_client();

    auto same = client.fetch(Request::get(api.url("/same")).bearer("secret").header("X-Larkeno-Install-Id", "i"));
    ASSERT_TRUE(same.ok()) << same.error().message();
    auto away = client.send(Request::get(api.url("/away")).bearer("secret").header("X-Larkeno-Install-Id", "i"));
    ASSERT_TRUE(away.ok()) << away.error().message();
    EXPECT_EQ(away->url(), api.url("/final"));

    auto finals = api.requests("/final");
    // The list is in order of arrival: the first entry is from the request that stayed on `api`,
    // the second from the one that came back by way of `other`.
    ASSERT_EQ(finals.size(), 2u);
    EXPECT_EQ(finals[0].header("Authorization"), "Bearer secret");
    // Once it has left the origin, the token does not come back either.
    EXPECT_FALSE(finals[1].has_header("Authorization"));
    auto foreign = other.requests("/final");
    ASSERT_EQ(foreign.size(), 1u);
    EXPECT_FALSE(foreign[0].has_header("Authorization"));
    // Dropping the credentials is limited to Authorization: a header set by name goes along to the
    // other origin.
    EXPECT_EQ(foreign[0].header("X-Larkeno-Install-Id"), "i");
}

TEST(HttpClient, TransfersTheUrlAsParsed) {
    HttpServer server;
    server.route("GET", "/mods/a%20b.jar").respond(200, "jar");
    // ".." from /moved cannot climb above the root, and the backslashes count as slashes, so this
    // resolves to /mods/a%20b.jar?v=1%202.
    server.route("GET", "/moved").respond(Reply::redirect("..\\mods\\a b.jar?v=1 2"));
    auto client = make_client();

    // Raw spaces and dot segments, as a version file or a manifest may hold them.
    auto direct = client.send(Request::get(server.url("/x/../mods/a b.jar?v=1 2#top")));
    ASSERT_TRUE(direct.ok()) << direct.error().message();
    EXPECT_EQ(direct->status(), 200);
    // url() gives the normalised address with its fragment, while the query the server recorded
    // below has no "#top". A space in a query that came with the URL becomes %20, not the "+" that
    // query() writes.
    EXPECT_EQ(direct->url(), server.url("/mods/a%20b.jar?v=1%202#top"));

    // A Location resolves against the URL it came from, backslashes and all.
    auto moved = client.send(Request::get(server.url("/moved")));
    ASSERT_TRUE(moved.ok()) << moved.error().message();
    EXPECT_EQ(moved->status(), 200);
    EXPECT_EQ(moved->url(), server.url("/mods/a%20b.jar?v=1%202"));

    auto reqs = server.requests("/mods/a%20b.jar");
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].query, "v=1%202");
    EXPECT_EQ(reqs[1].query, "v=1%202");
}

TEST(HttpClient, ARedirectGoesWhereItsOriginCheckSaysItGoes) {
    HttpServer api;
    HttpServer other;
    // The host of this Location is the other server: "\" ends the authority
    // in http(s), so what follows is a path, not a user name.
    const std::string tricky = "http://127.0.0.1:" + std::to_string(other.port()) + "\\@127.0.0.1:" +
                               std::to_string(api.port()) + "/final";
    api.route("GET", "/start").respond(Reply::redirect(tricky));
    api.route("GET", "/final").respond(200, "api");
    auto client = make_client();

    auto r = client.send(Request::get(api.url("/start")).bearer("secret"));
    ASSERT_TRUE(r.ok()) << r.error().message();
    // `other` has no routes, so it answers 404. Had the URL been read with a user name in front of
    // "@", `api` would have answered 200.
    EXPECT_EQ(r->status(), 404);
    EXPECT_TRUE(api.requests("/final").empty());
    auto foreign = other.requests();
    ASSERT_EQ(foreign.size(), 1u);
    // The backslash is sent as "/", which makes the rest, "@" included, an ordinary path on
    // `other`.
    EXPECT_EQ(foreign[0].path, "/@127.0.0.1:" + std::to_string(api.port()) + "/final");
    EXPECT_FALSE(foreign[0].has_header("Authorization"));
}

// The kind tells where the address came from: a bad URL handed to send() is a Builder error, a bad
// redirect target a Redirect error. Without the second check a server could point the client at a
// local file.
TEST(HttpClient, RefusesSchemesOtherThanHttp) {
    HttpServer server;
    server.route("GET", "/to-file").respond(Reply::redirect("file:///etc/passwd"));
    server.route("GET", "/to-ftp").respond(Reply::redirect("ftp://127.0.0.1/x", 301));
    auto client = make_client();

    for (const char* url : {"ftp://127.0.0.1/x", "file:///etc/passwd", "not a url"}) {
        auto r = client.send(Request::get(url));
        ASSERT_FALSE(r.ok()) << url;
        EXPECT_EQ(network(r.error()).kind, HttpError::Kind::Builder) << url;
    }
    for (const char* path : {"/to-file", "/to-ftp"}) {
        auto r = client.send(Request::get(server.url(path)));
        ASSERT_FALSE(r.ok()) << path;
        EXPECT_EQ(network(r.error()).kind, HttpError::Kind::Redirect) << path;
    }
}

TEST(HttpClient, RefusesHeaderValuesThatWouldAddHeaders) {
    HttpServer server;
    server.route("GET", "/x").respond(200);
    auto client = make_client();
    // A CR LF inside the value would end the header line and begin another. bearer() returns the
    // request as usual; the refusal comes from send(), with nothing sent.
    auto r = client.send(Request::get(server.url("/x")).bearer("tok\r\nX-Injected: 1"));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(network(r.error()).kind, HttpError::Kind::Builder);
    EXPECT_TRUE(server.requests().empty());
}

TEST(HttpClient, ReadTimeOutCountsSilenceNotTheWholeRequest) {
    HttpServer server;
    server.route("GET", "/stall").respond(Reply::stall(5000ms, "never"));
    server.route("GET", "/drip").respond(Reply::drip("12345678", 60ms));
    server.route("GET", "/no-head").handler([](const testkit::RecordedRequest&) {
        // The handler sleeps before it returns a reply, so not even the status line goes out
        // within the 700 ms.
        std::this_thread::sleep_for(2000ms);
        return Reply::ok("late");
    });
    // Margins wide enough for a loaded machine: gaps of 60 ms against a 700 ms
    // time-out.
    auto client = make_client(700ms);

    auto stalled = client.send(Request::get(server.url("/stall")));
    ASSERT_TRUE(stalled.ok()) << stalled.error().message();
    auto start = Clock::now();
    auto body = stalled->read_all();
    auto took = since(start);
    ASSERT_FALSE(body.ok());
    EXPECT_EQ(network(body.error()).kind, HttpError::Kind::Timeout);
    EXPECT_FALSE(network(body.error()).status.has_value());
    // Slightly below 700 ms, because the silence may begin shortly before the clock is read and
    // since() cuts to whole milliseconds.
    EXPECT_GE(took, 690ms);
    // Less than the 5000 ms stall, so it was the client's time-out that ended the wait and not the
    // server.
    EXPECT_LT(took, 3000ms);

    // Eight bytes over ~450 ms, each within the time-out.
    start = Clock::now();
    auto dripped = client.fetch(Request::get(server.url("/drip")));
    ASSERT_TRUE(dripped.ok()) << dripped.error().message();
    EXPECT_EQ(*dripped, "12345678");
    // Shows that the bytes really came spaced out and not in one piece.
    EXPECT_GT(since(start), 400ms);

    // Silence before the head counts too.
    auto no_head = client.send(Request::get(server.url("/no-head")));
    ASSERT_FALSE(no_head.ok());
    EXPECT_EQ(network(no_head.error()).kind, HttpError::Kind::Timeout);
}

TEST(HttpClient, CancellationStopsPromptly) {
    HttpServer server;
    server.route("GET", "/stall").respond(Reply::stall(5000ms, "never"));
    // The read time-out of 10 s and the stall of 5 s both lie far beyond the 600 ms allowed below,
    // so a prompt end can come from the cancellation alone.
    auto client = make_client(10'000ms);

    // While the body is awaited.
    std::stop_source source;
    // The token given to send() stays in force for the response: read_all() takes none and is
    // still stopped through it.
    auto resp = client.send(Request::get(server.url("/stall")), source.get_token());
    ASSERT_TRUE(resp.ok());
    // Declared after `source`, which it uses by reference, so it is joined before `source` is
    // destroyed, also when an assertion leaves the test early.
    std::jthread canceller([&] {
        std::this_thread::sleep_for(100ms);
        source.request_stop();
    });
    auto start = Clock::now();
    auto body = resp->read_all();
    ASSERT_FALSE(body.ok());
    EXPECT_EQ(network(body.error()).kind, HttpError::Kind::Cancelled);
    EXPECT_LT(since(start), 600ms);

    // Before anything is sent.
    std::stop_source stopped;
    stopped.request_stop();
    auto none = client.send(Request::get(server.url("/stall")), stopped.get_token());
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(network(none.error()).kind, HttpError::Kind::Cancelled);
}

// One body is cut off after 1000 of its 10,000 bytes, the other ends after 3 of an announced 100.
// The head is complete in both, so send() succeeds and the loss shows only while reading; taking
// the end of the connection for the end of the body would pass off a truncated file as whole.
TEST(HttpClient, BrokenBodiesAreNetworkErrorsWithoutStatus) {
    HttpServer server;
    server.route("GET", "/drop").respond(Reply::drop(std::string(10'000, 'd'), 1000));
    server.route("GET", "/short").respond(Reply::short_body("abc", 100));
    auto client = make_client();

    for (const char* path : {"/drop", "/short"}) {
        auto resp = client.send(Request::get(server.url(path)));
        ASSERT_TRUE(resp.ok()) << path << ": " << resp.error().message();
        EXPECT_EQ(resp->status(), 200);
        std::size_t got = 0;
        auto r = resp->read([&](std::string_view c) {
            got += c.size();
            return true;
        });
        ASSERT_FALSE(r.ok()) << path;
        const auto& e = network(r.error());
        EXPECT_EQ(e.kind, HttpError::Kind::Body) << path;
        // The 200 is left out of the error, so the downloader sees a network error without a
        // status and tries again.
        EXPECT_FALSE(e.status.has_value()) << path;
        EXPECT_EQ(e.url, server.url(path));
        // A failed body stays failed.
        EXPECT_FALSE(resp->read_all().ok());
    }
}

TEST(HttpClient, ConnectionRefusedIsNetworkErrorWithoutStatus) {
    std::string url;
    {
        // The server lives just long enough to provide a real address; once the block ends it is
        // gone and connecting to its port is refused.
        HttpServer gone;
        url = gone.url("/x");
    }
    auto client = make_client();
    auto r = client.send(Request::get(url));
    ASSERT_FALSE(r.ok());
    const auto& e = network(r.error());
    EXPECT_EQ(e.kind, HttpError::Kind::Connect);
    EXPECT_FALSE(e.status.has_value());
    EXPECT_EQ(r.error().message().rfind("network error: ", 0), 0u);
}

TEST(HttpClient, OneClientServesManyThreads) {
    HttpServer server;
    server.route("GET", "/n").handler([](const testkit::RecordedRequest& r) { return Reply::ok("n=" + r.query); });
    auto client = make_client();
    // Eight threads add to this count, hence the atomic; each success counts once and the total is
    // checked after they have ended.
    std::atomic<int> good{0};
    {
        // The inner block ends the life of the threads: each jthread joins when the vector is
        // destroyed, so the count is final when it is read.
        std::vector<std::jthread> threads;
        for (int t = 0; t < 8; ++t) {
            // `t` is captured by value because the loop goes on changing it while the thread runs.
            threads.emplace_back([&, t] {
                HttpClient mine = client;  // handles are cheap copies
                for (int i = 0; i < 10; ++i) {
                    // Each request has a number of its own: thread 3 at i = 4 asks for 304 and
                    // expects "n=i=304" back. An answer delivered to the wrong thread would not
                    // match and would be missing from the 80.
                    std::string q = std::to_string(t * 100 + i);
                    auto body = mine.fetch(Request::get(server.url("/n")).query("i", q));
                    if (body.ok() && *body == "n=i=" + q) ++good;
                }
            });
        }
    }
    EXPECT_EQ(good.load(), 80);
}

// Checks the test server itself, since other tests rely on these habits, for instance on an
// unregistered path giving 404 and still being recorded.
TEST(HttpTestServer, SequencesRepeatTheirLastReplyAndUnknownRoutesAre404) {
    HttpServer server;
    auto& route = server.route("GET", "/seq");
    route.sequence({Reply::status_only(503), Reply::status_only(503), Reply::ok("fine")});
    auto client = make_client();
    std::vector<int> statuses;
    // Four requests meet three replies: 503, 503, 200, and then the last one again.
    for (int i = 0; i < 4; ++i) statuses.push_back(client.send(Request::get(server.url("/seq"))).value().status());
    EXPECT_EQ(statuses, (std::vector<int>{503, 503, 200, 200}));
    EXPECT_EQ(route.hits(), 4u);
    EXPECT_EQ(client.send(Request::get(server.url("/nothing?x=1"))).value().status(), 404);
    auto all = server.requests();
    // The four requests to /seq and the one to the unknown path, which is recorded with its path
    // and query split like the others.
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all.back().path, "/nothing");
    EXPECT_EQ(all.back().query, "x=1");
}

}  // namespace
}  // namespace larkeno::http
