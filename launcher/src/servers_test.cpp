/*
 * Runs AppState's loading of servers, news and images against the fixture's HTTP routes, and
 * checks the selection queries on lists set by hand. Routes are registered before the load they
 * serve, and a session is put in place before load_profiles, which does nothing without one. The
 * loads finish in the background, so the tests wait for a state or a recorded request before they
 * check. Tests of late answers hold or delay a reply, change the state meanwhile and then look at
 * what was kept.
 */
#include "state.h"

#include "i18n.h"
#include "log.h"
#include "testing/app_fixture.h"

#include <QBuffer>
#include <QImage>
#include <gtest/gtest.h>

namespace larkeno::app {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using testing::AppFixture;
using testing::LocaleGuard;
using testing::pump_events;
using testing::wait_until;
using testkit::Reply;

// Recorded requests are looked up by path alone; the query is checked separately on the request.
constexpr std::string_view servers_path = "/api/launcher/v1/servers";
constexpr std::string_view news_path = "/api/launcher/v1/news";

std::string png_bytes(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// The result of save is not looked at. If Qt has no writer for the format, the bytes stay empty
// and the case using them fails later, where a decoded image is expected.
std::string encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes.toStdString();
}

// A 1×1 GIF written out by hand: Qt reads GIF but cannot write it.
std::string gif_1x1() {
    // The s suffix covers both joined literals and keeps their zero bytes; a plain literal would
    // end at the first one.
    return "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00"
           ",\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;"s;
}

// The object stays open until the return, so that the optional field can be added. An empty
// image_url leaves the field out altogether. Values go in unescaped and must not contain quotes or
// backslashes.
std::string profile_json(std::string_view id, std::string_view image_url = {}) {
    std::string json = R"({"id": ")" + std::string(id) +
                       R"(", "name": "P", "minecraft": {"version": "1.21"}, "loader": {"type": "fabric", "version": "1"},
                           "manifestUrl": "m")";
    if (!image_url.empty()) json += R"(, "imageUrl": ")" + std::string(image_url) + "\"";
    return json + "}";
}

std::string server_json(std::string_view id, std::string_view logo_url, const std::vector<std::string>& profiles) {
    std::string json = R"({"id": ")" + std::string(id) + R"(", "name": "S")";
    if (!logo_url.empty()) json += R"(, "logoUrl": ")" + std::string(logo_url) + "\"";
    json += R"(, "profiles": [)";
    // The profiles are finished JSON objects, such as profile_json makes, so just the commas
    // between them are added.
    for (std::size_t i = 0; i < profiles.size(); ++i) json += (i ? "," : "") + profiles[i];
    return json + "]}";
}

std::string list_json(const std::vector<std::string>& servers) {
    std::string json = R"({"servers": [)";
    for (std::size_t i = 0; i < servers.size(); ++i) json += (i ? "," : "") + servers[i];
    return json + "]}";
}

// Makes a list of one item. The title is what lets a test tell which of several answers was
// stored.
std::string news_json(std::string_view title, std::string_view image_url = {}) {
    std::string item = R"({"id": "1", "title": ")" + std::string(title) +
                       R"(", "url": "https://example.invalid/a", "publishedAt": "2024-05-01T10:00:00Z")";
    if (!image_url.empty()) item += R"(, "imageUrl": ")" + std::string(image_url) + "\"";
    return R"({"items": [)" + item + "}]}";
}

// A signed-in state. Its own session restore is stopped first, so that it
// cannot replace the session set here.
std::unique_ptr<AppState> signed_in(AppFixture& fx, std::string token = "tok", Settings settings = {}) {
    auto state = fx.make_state(std::move(settings));
    state->session_task.reset();
    // The token matters beyond being present: load_profiles sends it with the request and compares
    // it again when the answer arrives.
    state->session = session::SignedIn{std::move(token), api::User{}};
    return state;
}

// load_image records a URL as requested before it starts, and its callback puts it in exactly one
// of the other two sets. Equal counts therefore mean that nothing is in flight. This also holds
// before the first request, 0 against 0, so a caller must first have asked for something.
bool images_settled(const AppState& state) {
    return state.images.size() + state.failed_images.size() == state.requested_images.size();
}

// Null covers three cases: never requested, still loading and failed. The pointer leads into
// state.news and lasts only as long as that entry keeps its value.
const std::vector<api::NewsItem>* loaded_news(const AppState& state, const std::string& server_id) {
    auto it = state.news.find(server_id);
    if (it == state.news.end()) return nullptr;
    const auto* loaded = std::get_if<news::Loaded>(&it->second);
    return loaded ? &loaded->items : nullptr;
}

TEST(ServersImageFormat, RecognisedBySignature) {
    struct Case {
        std::string bytes;
        std::optional<ImageFormat> format;
    };
    // The cut signatures check the length test: "RIFF", four bytes and "WEB" make 11 bytes, while
    // the WebP check needs 8 + 4 = 12. WAVE shares the RIFF start and must be told apart by the
    // second tag. The s suffix keeps the zero bytes in the middle.
    const std::vector<Case> cases = {
        {"\x89PNG", ImageFormat::Png},
        {"\x89PN", std::nullopt},
        {"\xFF\xD8\xFF", ImageFormat::Jpeg},
        {"\xFF\xD8", std::nullopt},
        {"GIF89a", ImageFormat::Gif},
        {"RIFF\0\0\0\0WEBP"s, ImageFormat::WebP},
        {"RIFF\0\0\0\0WEB"s, std::nullopt},
        {"RIFF\0\0\0\0WAVE"s, std::nullopt},
        {R"(<svg xmlns="http://www.w3.org/2000/svg"/>)", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(detect_image_format(c.bytes), c.format) << c.bytes.size() << " bytes";
}

TEST(ServersImages, EveryRecognisedFormatIsKeptAndOthersFail) {
    AppFixture fx;
    // The sides differ, so the size check also notices swapped dimensions.
    QImage picture(5, 4, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    struct Case {
        std::string path;
        Reply reply;
        std::optional<QSize> size;  // none: failed
    };
    const std::vector<Case> cases = {
        {"/img/a.png", Reply::ok(encoded(picture, "PNG")), QSize(5, 4)},
        {"/img/a.jpg", Reply::ok(encoded(picture, "JPEG")), QSize(5, 4)},
        {"/img/a.webp", Reply::ok(encoded(picture, "WEBP")), QSize(5, 4)},
        {"/img/a.gif", Reply::ok(gif_1x1()), QSize(1, 1)},
        // The signature of a JPEG over bytes that are none: nothing to draw.
        {"/img/broken.jpg", Reply::ok("\xFF\xD8\xFF not really"), std::nullopt},
        {"/img/a.svg", Reply::ok(R"(<svg xmlns="http://www.w3.org/2000/svg"/>)"), std::nullopt},
        {"/img/missing.png", Reply::status_only(404), std::nullopt},
    };
    for (const auto& c : cases) fx.api.route("GET", c.path).respond(c.reply);
    auto state = fx.make_state();
    state->session_task.reset();
    // Capturing starts before the first load, since the warnings come from the background tasks.
    log::Capture capture;
    for (const auto& c : cases) state->load_image(c.path);
    // Each task logs its warning before its callback marks the URL as failed, so once the images
    // have settled the warnings are complete too.
    ASSERT_TRUE(wait_until([&] { return images_settled(*state); }));

    std::set<std::string> failed;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        if (c.size) {
            ASSERT_TRUE(state->images.contains(c.path));
            // Images are stored under the URL text as it was asked for, here the bare path, not
            // under a resolved address.
            EXPECT_EQ(state->images.at(c.path).size(), *c.size);
        } else {
            EXPECT_FALSE(state->images.contains(c.path));
            failed.insert(c.path);
        }
    }
    // Comparing whole sets also shows that no loaded image was marked as failed.
    EXPECT_EQ(state->failed_images, failed);

    // One warning per failed URL, naming the address only.
    std::set<std::string> warned;
    for (const auto& event : capture.find(log::Level::Warn, "unable to load image")) {
        EXPECT_EQ(event.target, "larkeno_launcher::state");
        // A single field means that the reason for the failure, such as the 404, stays out of the
        // log.
        ASSERT_EQ(event.fields.size(), 1u);
        ASSERT_NE(event.field("url"), nullptr);
        warned.insert(*event.field("url"));
    }
    EXPECT_EQ(warned, failed);
}

TEST(ServersLoad, ListLoadsImagesOnceAndTheSelectedServersNews) {
    LocaleGuard guard;
    // load_news takes the language from the current locale; this is what puts locale=en in the
    // query checked below.
    set_current_locale(Locale::English);
    AppFixture fx;
    const std::string png = png_bytes(3, 2);
    // The same picture under a second spelling. requested_images compares the text of URLs, so
    // this counts as another image.
    const std::string absolute_logo = fx.api.url("/img/logo.png");
    fx.api.route("GET", servers_path)
        .respond(Reply::json(list_json({
            // The server's logo again as a profile image, and the same
            // address written absolutely by another server.
            server_json("alpha", "/img/logo.png",
                        {profile_json("a1", "/img/logo.png"), profile_json("a2", "/img/garbage.png")}),
            server_json("beta", absolute_logo, {}),
        })));
    fx.api.route("GET", "/img/logo.png").respond(Reply::ok(png).with_content_type("image/png"));
    fx.api.route("GET", "/img/garbage.png").respond(Reply::ok("this is no image"));
    fx.api.route("GET", "/img/news.svg").respond(Reply::ok(R"(<svg xmlns="http://www.w3.org/2000/svg"/>)"));
    fx.api.route("GET", news_path).respond(Reply::json(news_json("Hello", "/img/news.svg")));

    auto state = signed_in(fx);
    int notifications = 0;
    QObject::connect(state.get(), &AppState::changed, [&] { ++notifications; });
    state->load_profiles();
    EXPECT_TRUE(std::holds_alternative<servers::Loading>(state->servers));
    // load_profiles sets Loading and notifies before it starts the request, so this needs no
    // waiting.
    EXPECT_EQ(notifications, 1);

    // Four URL texts are expected: the logo as a path, the logo as an absolute address,
    // garbage.png and, once the news arrive, news.svg. The profile that repeats the logo's path
    // adds none.
    ASSERT_TRUE(wait_until([&] {
        return std::holds_alternative<servers::Loaded>(state->servers) && loaded_news(*state, "alpha") &&
               state->requested_images.size() == 4 && images_settled(*state);
    }));
    const auto& list = std::get<servers::Loaded>(state->servers).servers;
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].id, "alpha");
    // Nothing is selected in the settings, so the first server counts as selected. The query
    // returns a pointer into the stored list, not a copy.
    EXPECT_EQ(state->selected_server(), &list[0]);

    const auto server_requests = fx.api.requests(servers_path);
    ASSERT_EQ(server_requests.size(), 1u);
    EXPECT_EQ(server_requests[0].header("Authorization"), "Bearer tok");
    const auto news_requests = fx.api.requests(news_path);
    ASSERT_EQ(news_requests.size(), 1u);
    EXPECT_EQ(news_requests[0].query, "server=alpha&limit=6&locale=en");

    // One request for each spelling of the address; the profile image with the same path caused no
    // third.
    EXPECT_EQ(fx.api.requests("/img/logo.png").size(), 2u);
    ASSERT_TRUE(state->images.contains("/img/logo.png"));
    ASSERT_TRUE(state->images.contains(absolute_logo));
    EXPECT_EQ(state->images.at("/img/logo.png").size(), QSize(3, 2));
    EXPECT_EQ(state->failed_images, (std::set<std::string>{"/img/garbage.png", "/img/news.svg"}));

    // Signed out and in again with the same account: the list and news come
    // again, the images do not.
    state->session = session::SignedOut{};
    state->servers = servers::Loading{};
    // Without this, load_news would find the Loaded entry of alpha and ask for nothing.
    // requested_images is left as it is, which is why the images are not fetched again.
    state->news.clear();
    state->session = session::SignedIn{"tok", api::User{}};
    state->load_profiles();
    ASSERT_TRUE(wait_until([&] { return loaded_news(*state, "alpha") != nullptr; }));
    EXPECT_EQ(fx.api.requests(servers_path).size(), 2u);
    EXPECT_EQ(fx.api.requests("/img/logo.png").size(), 2u);
    // A failed image is not retried either: its URL stays in requested_images.
    EXPECT_EQ(fx.api.requests("/img/garbage.png").size(), 1u);
    EXPECT_EQ(fx.api.requests("/img/news.svg").size(), 1u);
}

TEST(ServersLoad, AnErrorLeavesTheListFailedWithItsUserText) {
    AppFixture fx;
    fx.api.route("GET", servers_path)
        .respond(Reply::json(R"({"code": "Broken", "message": "The list is down"})", 503));
    auto state = signed_in(fx);
    log::Capture capture;
    state->load_profiles();
    // load_profiles has already set Loading, so the wait can end only with the answer.
    ASSERT_TRUE(wait_until([&] { return !std::holds_alternative<servers::Loading>(state->servers); }));
    const auto* failed = std::get_if<servers::Failed>(&state->servers);
    ASSERT_NE(failed, nullptr);
    // The reply spells the code "Broken", while the expected error holds it in lower case.
    EXPECT_EQ(failed->message, Message(error::Api{503, "broken", "The list is down"}));
    // Only an Unauthorized error ends the session; other errors leave the user signed in with a
    // failed list.
    EXPECT_TRUE(std::holds_alternative<session::SignedIn>(state->session));
    EXPECT_EQ(state->selected_server(), nullptr);
    // News are asked for only after a list has loaded, and without a list there is no selected
    // server to ask for.
    EXPECT_TRUE(fx.api.requests(news_path).empty());
    // The home page shows the error; the log stays quiet about it.
    for (const auto& event : capture.events())
        EXPECT_EQ(event.formatted().find("The list is down"), std::string::npos) << event.formatted();
}

TEST(ServersLoad, UnauthorizedEndsTheSession) {
    AppFixture fx;
    fx.api.route("GET", servers_path).respond(Reply::json(R"({"code": "unauthorized"})", 401));
    auto state = signed_in(fx);
    state->load_profiles();
    ASSERT_TRUE(wait_until([&] { return !std::holds_alternative<session::SignedIn>(state->session); }, 3s));
    const auto* signed_out = std::get_if<session::SignedOut>(&state->session);
    ASSERT_NE(signed_out, nullptr);
    EXPECT_EQ(signed_out->notice, Message("login.session_expired"));
    EXPECT_FALSE(signed_out->can_retry);
    // The Unauthorized branch ends the session and stores no Failed, so the reason appears in the
    // sign-out notice and not as a list error.
    EXPECT_TRUE(std::holds_alternative<servers::Loading>(state->servers));
}

TEST(ServersLoad, WithoutASessionNothingIsAsked) {
    AppFixture fx;
    auto state = fx.make_state();
    state->session_task.reset();
    state->session = session::SignedOut{};
    // Serves as a marker: had load_profiles gone past its session check, it would have replaced
    // this with Loading.
    state->servers = servers::Failed{Message::plain("kept")};
    state->load_profiles();
    // There is no state change to wait for, so this gives a wrongly sent request some time to show
    // up.
    pump_events(50ms);
    EXPECT_TRUE(std::holds_alternative<servers::Failed>(state->servers));
    EXPECT_TRUE(fx.api.requests(servers_path).empty());
}

TEST(ServersLoad, AListForAnEarlierSessionIsDropped) {
    AppFixture fx;
    // Keeps the reply back until release, so that the session changes while the request is under
    // way.
    testkit::Hold hold(0);
    fx.api.route("GET", servers_path)
        .respond(Reply::held(list_json({server_json("alpha", "/img/a.png", {profile_json("a1")})}), hold)
                     .with_content_type("application/json"));
    auto state = signed_in(fx, "first");
    state->load_profiles();
    // Signed out and in again with another token while the list loads.
    state->session = session::SignedOut{};
    // The token has to differ. The callback compares token texts, so a new session with the same
    // token would still accept the list.
    state->session = session::SignedIn{"second", api::User{}};
    ASSERT_TRUE(wait_until([&] { return fx.api.requests(servers_path).size() == 1; }));
    hold.release();
    ASSERT_TRUE(fx.api.wait_answered(servers_path, 1));
    // The checks below are about things that must not happen, so they mean something only after
    // the late answer has been dealt with.
    ASSERT_TRUE(testing::settle());
    // Still the Loading set by the first call, as nothing has asked for a list for the second
    // session.
    EXPECT_TRUE(std::holds_alternative<servers::Loading>(state->servers));
    // The stale check comes before the callback asks for images, so even the logo of the dropped
    // list was not requested.
    EXPECT_TRUE(state->requested_images.empty());
    EXPECT_TRUE(fx.api.requests(news_path).empty());
}

TEST(ServersNews, LanguageSwitchDropsTheLateAnswerAndAsksAgain) {
    LocaleGuard guard;
    set_current_locale(Locale::English);
    AppFixture fx;
    fx.api.route("GET", servers_path).respond(Reply::json(list_json({server_json("alpha", "", {})})));
    testkit::Hold english(0);
    // English is held back and French answered at once, which makes the older request finish last.
    fx.api.route("GET", news_path).handler([&](const testkit::RecordedRequest& request) {
        if (request.query.ends_with("locale=en"))
            return Reply::held(news_json("Hello"), english).with_content_type("application/json");
        return Reply::json(news_json("Bonjour"));
    });
    Settings settings;
    settings.language = Language::En;
    auto state = signed_in(fx, "tok", settings);
    state->load_profiles();
    // The English request must have gone out before the switch; otherwise there would be no late
    // answer to drop.
    ASSERT_TRUE(wait_until([&] { return fx.api.requests(news_path).size() == 1; }));

    state->set_language(Language::Fr);
    EXPECT_EQ(current_locale(), Locale::French);
    EXPECT_EQ(state->settings.language, Language::Fr);
    // Only the French answer can satisfy this, as the English one is still held.
    ASSERT_TRUE(wait_until([&] { return loaded_news(*state, "alpha") != nullptr; }));
    // Now the English answer arrives, late.
    english.release();
    ASSERT_TRUE(fx.api.wait_answered(news_path, 2));
    ASSERT_TRUE(testing::settle());
    // Both answers belong to the key "alpha". Without the locale comparison in the callback, the
    // late "Hello" would have replaced "Bonjour".
    const auto* items = loaded_news(*state, "alpha");
    ASSERT_NE(items, nullptr);
    ASSERT_EQ(items->size(), 1u);
    EXPECT_EQ((*items)[0].title, "Bonjour");
    const auto requests = fx.api.requests(news_path);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_TRUE(requests[1].query.ends_with("locale=fr"));
}

TEST(ServersNews, FailureIsLoggedAndAskedAgainWhenTheServerIsChosenAgain) {
    AppFixture fx;
    fx.api.route("GET", servers_path)
        .respond(Reply::json(list_json({server_json("alpha", "", {}), server_json("beta", "", {})})));
    // The replies are used in order: the first request fails, the second succeeds.
    fx.api.route("GET", news_path).sequence({Reply::status_only(500), Reply::json(news_json("Back"))});
    auto state = signed_in(fx);
    log::Capture capture;
    state->load_profiles();
    ASSERT_TRUE(wait_until([&] {
        auto it = state->news.find("alpha");
        return it != state->news.end() && std::holds_alternative<news::Failed>(it->second);
    }));
    EXPECT_EQ(std::get<news::Failed>(state->news.at("alpha")).message, Message("home.news_error"));
    // Compares addresses: selected_news returns the entry of the map itself. get_if gives null for
    // another state, so this also checks that the entry is Failed.
    EXPECT_EQ(std::get_if<news::Failed>(state->selected_news()), &std::get<news::Failed>(state->news.at("alpha")));
    const auto warnings = capture.find(log::Level::Warn, "unable to load the news");
    ASSERT_EQ(warnings.size(), 1u);
    ASSERT_NE(warnings[0].field("server"), nullptr);
    EXPECT_EQ(*warnings[0].field("server"), "alpha");
    EXPECT_NE(warnings[0].field("error"), nullptr);

    // Loaded and loading entries are not asked again; a failed one is.
    state->select_server("alpha");
    EXPECT_TRUE(std::holds_alternative<news::Loading>(state->news.at("alpha")));
    // Comes while the second request is in flight and must add none.
    state->load_news();
    ASSERT_TRUE(wait_until([&] { return loaded_news(*state, "alpha") != nullptr; }));
    // The same with a loaded entry. Two requests in total, the failed one and its retry, show that
    // neither call sent another.
    state->load_news();
    pump_events(50ms);
    EXPECT_EQ(fx.api.requests(news_path).size(), 2u);
}

TEST(ServersNews, AnswerForAServerNoLongerSelectedIsStoredUnderIt) {
    AppFixture fx;
    fx.api.route("GET", servers_path)
        .respond(Reply::json(list_json({server_json("alpha", "", {}), server_json("beta", "", {})})));
    fx.api.route("GET", news_path).handler([](const testkit::RecordedRequest& request) {
        // The delay leaves time to select beta while alpha's answer is still on its way.
        if (request.query.starts_with("server=alpha")) {
            Reply late = Reply::stall(100ms, news_json("Alpha news"));
            late.content_type = "application/json";
            return late;
        }
        return Reply::json(news_json("Beta news"));
    });
    auto state = signed_in(fx);
    state->load_profiles();
    // Waits until alpha's request has arrived, so that the selection changes after it was sent.
    ASSERT_TRUE(wait_until([&] { return fx.api.requests(news_path).size() == 1; }));
    state->select_server("beta");
    // The callback of load_news keeps the id it asked for. Had it read the selection on arrival,
    // alpha's news would have ended up under beta.
    ASSERT_TRUE(wait_until([&] { return loaded_news(*state, "alpha") && loaded_news(*state, "beta"); }));
    EXPECT_EQ((*loaded_news(*state, "alpha"))[0].title, "Alpha news");
    EXPECT_EQ(std::get<news::Loaded>(*state->selected_news()).items[0].title, "Beta news");
}

TEST(ServersSelection, FallsBackToTheFirstServerAndProfile) {
    AppFixture fx;
    auto state = fx.make_state();
    state->session_task.reset();
    auto profile = [](std::string id) {
        api::Profile p;
        p.id = std::move(id);
        return p;
    };
    std::vector<api::GameServer> list = {
        {"alpha", "Alpha", std::nullopt, {profile("a1"), profile("a2")}},
        {"beta", "Beta", std::nullopt, {}},
    };

    struct Case {
        std::optional<std::string> server;
        std::map<std::string, std::string> profiles;
        std::string expected_server;
        std::optional<std::string> expected_profile;
    };
    // The profile is looked up under the server actually in use, not the one stored. With "gone"
    // selected the query falls back to alpha and takes alpha's choice a2, ignoring the a1 saved
    // for "gone". A withdrawn profile gives the first one, and beta has no profile to fall back
    // to, so the answer is null.
    const std::vector<Case> cases = {
        {std::nullopt, {}, "alpha", "a1"},
        {"gone", {}, "alpha", "a1"},
        {"alpha", {{"alpha", "a2"}}, "alpha", "a2"},
        {"alpha", {{"alpha", "withdrawn"}}, "alpha", "a1"},
        {"gone", {{"alpha", "a2"}, {"gone", "a1"}}, "alpha", "a2"},
        {"beta", {{"beta", "a1"}}, "beta", std::nullopt},
    };
    // The list is set directly and no load runs, so the news map stays empty.
    state->servers = servers::Loaded{list};
    for (const auto& c : cases) {
        state->settings.selected_server = c.server;
        state->settings.selected_profiles = c.profiles;
        const auto* server = state->selected_server();
        ASSERT_NE(server, nullptr);
        EXPECT_EQ(server->id, c.expected_server) << c.server.value_or("(none)");
        const auto* selected = state->selected_profile();
        EXPECT_EQ(selected ? std::optional(selected->id) : std::nullopt, c.expected_profile)
            << c.server.value_or("(none)");
        // Never requested: the news answer Loading.
        ASSERT_NE(state->selected_news(), nullptr);
        EXPECT_TRUE(std::holds_alternative<news::Loading>(*state->selected_news()));
    }

    // A loaded but empty list answers like one that is loading or failed: all three queries give
    // null, and callers have to check for it.
    for (ServersState other : {ServersState{servers::Loading{}}, ServersState{servers::Failed{Message::plain("x")}},
                               ServersState{servers::Loaded{}}}) {
        state->servers = other;
        EXPECT_EQ(state->selected_server(), nullptr);
        EXPECT_EQ(state->selected_profile(), nullptr);
        EXPECT_EQ(state->selected_news(), nullptr);
    }
}

}  // namespace
}  // namespace larkeno::app
