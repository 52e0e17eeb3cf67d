#include "skin_ops.h"

#include "i18n.h"
#include "log.h"
#include "testing/app_fixture.h"
#include "testing/skin_files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>

namespace larkeno::app {
namespace {

using testing::AppFixture;
using testing::preview_pixel;
using testing::pump_events;
using testing::skin_png;
using testing::wait_until;
using testkit::RecordedRequest;
using testkit::Reply;

constexpr const char* kSkinPath = "/api/launcher/v1/skin";

void write(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

class SkinOpsTest : public ::testing::Test {
protected:
    AppFixture fx;
    std::unique_ptr<AppState> state = fx.make_state();

    // Signed in with `token`, as if restored.
    void sign_in(std::string token = "tok-1", std::optional<api::Skin> skin = std::nullopt) {
        api::User user{"u1", "Alex", "uuid", {}, std::move(skin)};
        state->session = session::SignedIn{std::move(token), std::move(user)};
    }

    const session::SignedIn& signed_in() const { return std::get<session::SignedIn>(state->session); }

    std::filesystem::path file(const std::string& name, const std::string& bytes) {
        auto path = fx.dir / name;
        write(path, bytes);
        return path;
    }

    // Loads a file and waits for its result, which always replaces the notice
    // (none on success, an error otherwise).
    void load(const std::filesystem::path& path) {
        const Notice pending{Message::plain("pending"), NoticeKind::Success};
        state->skin_notice = pending;
        state->load_skin_file(path);
        ASSERT_TRUE(wait_until([&] { return state->skin_notice != pending; }));
    }

    void pick_valid() {
        load(file("pick.png", skin_png()));
        ASSERT_TRUE(state->picked_skin.has_value());
    }

    int notifications = 0;
    void SetUp() override {
        state->session_task.reset();  // the start-up restore must not change the session
        QObject::connect(state.get(), &AppState::changed, [this] { ++notifications; });
    }
};

TEST(ReadSkinFileTest, ChecksSizeBeforeReadingAndDecodesTheRest) {
    testkit::TempDir dir;
    std::string one_mib = skin_png();
    one_mib.resize(skin::kMaxSkinFileSize, '\0');  // trailing bytes after the PNG's end
    write(dir / "exact.png", one_mib);
    write(dir / "big.png", std::string(skin::kMaxSkinFileSize + 1, 'x'));
    write(dir / "legacy.png", skin_png(64, 32));
    write(dir / "small.png", skin_png(32, 32));
    write(dir / "garbage.png", "not an image at all");
    write(dir / "plain", "x");
    std::filesystem::create_directory(dir / "folder.png");

    struct Case {
        std::string name;
        std::filesystem::path path;
        std::optional<CoreError::Kind> error;
        std::string message;  // expected InvalidData message, when given
    };
    const std::vector<Case> cases = {
        {"exactly 1 MiB", dir / "exact.png", std::nullopt, ""},
        {"64x32", dir / "legacy.png", std::nullopt, ""},
        {"one byte over 1 MiB", dir / "big.png", CoreError::Kind::InvalidData, "file is too large"},
        {"wrong size", dir / "small.png", CoreError::Kind::InvalidData, "image is 32×32 pixels, expected 64×64"},
        {"not a PNG", dir / "garbage.png", CoreError::Kind::InvalidData, "file is not a PNG image"},
        {"missing", dir / "missing.png", CoreError::Kind::InvalidData, "file is too large"},
        {"a directory", dir / "folder.png", CoreError::Kind::InvalidData, "file is too large"},
        {"under a regular file", dir / "plain" / "skin.png", CoreError::Kind::InvalidData, "file is too large"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = read_skin_file(c.path);
        if (!c.error) {
            ASSERT_TRUE(result.ok()) << result.error().message();
            EXPECT_EQ(result->bytes.size(), std::filesystem::file_size(c.path));
            EXPECT_EQ(result->skin.width, 64u);
            continue;
        }
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().kind(), *c.error) << result.error().message();
        if (!c.message.empty()) {
            EXPECT_EQ(result.error().as<error::InvalidData>().message, c.message);
        }
    }
}

TEST(ToPngImageTest, KeepsPixelsAndRefusesMismatchedData) {
    skin::RgbaImage image(2, 1);
    image.pixels = {255, 0, 0, 255, 0, 0, 255, 128};
    auto converted = to_png_image(image);
    ASSERT_TRUE(converted.has_value());
    EXPECT_EQ(converted->size(), QSize(2, 1));
    EXPECT_EQ(converted->pixelColor(0, 0), QColor(255, 0, 0, 255));
    EXPECT_EQ(converted->pixelColor(1, 0), QColor(0, 0, 255, 128));

    image.pixels.pop_back();
    EXPECT_FALSE(to_png_image(image).has_value());
    EXPECT_FALSE(to_png_image(skin::RgbaImage{}).has_value());
}

TEST_F(SkinOpsTest, LoadingFilesSetsThePickOrTheInvalidNotice) {
    // An invalid file first: an error and no pick.
    load(file("bad.png", skin_png(32, 32)));
    const Notice invalid{Message("skin.invalid"), NoticeKind::Error};
    EXPECT_EQ(state->skin_notice, invalid);
    EXPECT_FALSE(state->picked_skin.has_value());

    // A valid file clears the error and is picked with its preview.
    const std::string bytes = skin_png();
    load(file("good.png", bytes));
    EXPECT_FALSE(state->skin_notice.has_value());
    ASSERT_TRUE(state->picked_skin.has_value());
    EXPECT_EQ(state->picked_skin->bytes, bytes);
    EXPECT_EQ(state->picked_skin->preview.size(), QSize(320, 640));

    // Another invalid file keeps the valid pick and shows the error.
    load(file("garbage.png", "garbage"));
    EXPECT_EQ(state->skin_notice, invalid);
    ASSERT_TRUE(state->picked_skin.has_value());
    EXPECT_EQ(state->picked_skin->bytes, bytes);

    // A path whose metadata cannot be read.
    load(fx.dir / "good.png" / "inside");
    EXPECT_EQ(state->skin_notice, invalid);
}

TEST_F(SkinOpsTest, LegacySkinIsPreviewedWithMirroredLimbs) {
    load(file("legacy.png", skin_png(64, 32, QColor(10, 200, 10))));
    ASSERT_TRUE(state->picked_skin.has_value());
    EXPECT_EQ(state->picked_skin->skin.height, 32u);
    // The left arm and leg are drawn from the right ones.
    EXPECT_EQ(preview_pixel(state->picked_skin->preview, 13, 10), QColor(10, 200, 10));
    EXPECT_EQ(preview_pixel(state->picked_skin->preview, 9, 25), QColor(10, 200, 10));
}

TEST_F(SkinOpsTest, ModelChangeRedrawsThePickedPreview) {
    pick_valid();
    // The outer column of the right arm is skin with 4-pixel arms only.
    EXPECT_EQ(preview_pixel(state->picked_skin->preview, 0, 10).alpha(), 255);
    const std::string bytes = state->picked_skin->bytes;

    int before = notifications;
    state->set_skin_model(api::SkinVariant::Slim);
    EXPECT_EQ(notifications, before + 1);
    EXPECT_EQ(state->skin_model, api::SkinVariant::Slim);
    ASSERT_TRUE(state->picked_skin.has_value());
    EXPECT_EQ(state->picked_skin->bytes, bytes);
    EXPECT_EQ(preview_pixel(state->picked_skin->preview, 0, 10).alpha(), 0);
    EXPECT_EQ(preview_pixel(state->picked_skin->preview, 1, 10).alpha(), 255);

    state->set_skin_model(api::SkinVariant::Classic);
    EXPECT_EQ(preview_pixel(state->picked_skin->preview, 0, 10).alpha(), 255);

    // Nothing picked: only the model changes.
    state->discard_skin_file();
    state->set_skin_model(api::SkinVariant::Slim);
    EXPECT_EQ(state->skin_model, api::SkinVariant::Slim);
    EXPECT_FALSE(state->picked_skin.has_value());
}

TEST_F(SkinOpsTest, ChooseUsesThePromptAnswer) {
    std::function<void(std::optional<std::filesystem::path>)> answer;
    state->skin_file_prompt = [&](auto done) { answer = std::move(done); };

    state->choose_skin_file();
    ASSERT_TRUE(answer);
    answer(std::nullopt);  // cancelled
    pump_events(std::chrono::milliseconds(20));
    EXPECT_FALSE(state->picked_skin.has_value());
    EXPECT_FALSE(state->skin_notice.has_value());

    state->choose_skin_file();
    answer(file("chosen.png", skin_png()));
    ASSERT_TRUE(wait_until([&] { return state->picked_skin.has_value(); }));
}

TEST_F(SkinOpsTest, UploadSendsThePickAndReloadsTheCurrentSkin) {
    sign_in("tok-1");
    pick_valid();
    state->set_skin_model(api::SkinVariant::Slim);
    const std::string bytes = state->picked_skin->bytes;

    // The server holds the upload until the test has pressed twice.
    std::promise<void> release;
    auto released = release.get_future().share();
    fx.api.route("PUT", kSkinPath).handler([released](const RecordedRequest&) {
        released.wait();
        // The account's model is what the API answers, not what was sent.
        return Reply::json(R"({"url":"/skins/new.png","variant":"classic"})");
    });
    fx.api.route("GET", "/skins/new.png").respond(Reply::ok(skin_png(64, 64, QColor(1, 2, 3))));

    state->upload_skin();
    EXPECT_TRUE(state->skin_busy);
    state->upload_skin();  // refused while the first is in flight
    release.set_value();
    ASSERT_TRUE(wait_until([&] { return state->current_skin.body.has_value(); }));

    const auto uploads = fx.api.requests(kSkinPath);
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].header("Authorization"), "Bearer tok-1");
    ASSERT_EQ(uploads[0].parts.size(), 2u);
    EXPECT_EQ(uploads[0].parts[0].name, "variant");
    EXPECT_EQ(uploads[0].parts[0].content, "slim");
    EXPECT_EQ(uploads[0].parts[1].name, "file");
    EXPECT_EQ(uploads[0].parts[1].content, bytes);

    EXPECT_FALSE(state->skin_busy);
    EXPECT_FALSE(state->picked_skin.has_value());
    EXPECT_EQ(state->skin_notice, (Notice{Message("skin.uploaded"), NoticeKind::Success}));
    EXPECT_EQ(signed_in().user.skin, (api::Skin{"/skins/new.png", api::SkinVariant::Classic}));
    EXPECT_EQ(state->skin_model, api::SkinVariant::Classic);
    EXPECT_EQ(state->current_skin.body->size(), QSize(320, 640));
    ASSERT_TRUE(state->current_skin.head.has_value());
    EXPECT_EQ(state->current_skin.head->size(), QSize(128, 128));
    EXPECT_EQ(state->current_skin.head->pixelColor(0, 0), QColor(1, 2, 3));
}

TEST_F(SkinOpsTest, UploadAndRemoveFailuresSetTheNotice) {
    struct Case {
        std::string name;
        Reply reply;
        Message notice;
    };
    const std::vector<Case> cases = {
        {"404", Reply::status_only(404), Message("skin.unavailable")},
        {"405", Reply::status_only(405), Message("skin.unavailable")},
        {"501", Reply::status_only(501), Message("skin.unavailable")},
        {"other status", Reply::json(R"({"error":"too_big","error_description":"Skin refused"})", 422),
         Message(error::Api{422, "too_big", "Skin refused"})},
    };
    sign_in();
    for (const auto& c : cases) {
        for (bool removal : {false, true}) {
            SCOPED_TRACE(c.name + (removal ? " (remove)" : " (upload)"));
            if (!removal) pick_valid();
            fx.api.route(removal ? "DELETE" : "PUT", kSkinPath).respond(c.reply);
            log::Capture logs;
            removal ? state->remove_skin() : state->upload_skin();
            ASSERT_TRUE(wait_until([&] { return !state->skin_busy; }));
            EXPECT_EQ(state->skin_notice, (Notice{c.notice, NoticeKind::Error}));
            EXPECT_EQ(logs.find(log::Level::Warn, "skin request failed").size(), 1u);
            EXPECT_TRUE(std::holds_alternative<session::SignedIn>(state->session));
            if (!removal) {
                EXPECT_TRUE(state->picked_skin.has_value());
            }
        }
    }
}

TEST_F(SkinOpsTest, UnauthorizedUploadEndsTheSession) {
    sign_in();
    pick_valid();
    fx.api.route("PUT", kSkinPath).respond(401);
    state->upload_skin();
    ASSERT_TRUE(wait_until([&] { return !std::holds_alternative<session::SignedIn>(state->session); }));
    const auto* out = std::get_if<session::SignedOut>(&state->session);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->notice, Message("login.session_expired"));
    EXPECT_FALSE(state->skin_busy);
}

TEST_F(SkinOpsTest, RemoveWithoutSkinStillAsksAndClearsTheCurrentSkin) {
    sign_in("tok-2");
    pick_valid();
    state->current_skin.body = QImage(1, 1, QImage::Format_RGBA8888);
    state->current_skin.head = QImage(1, 1, QImage::Format_RGBA8888);
    fx.api.route("DELETE", kSkinPath).respond(204);

    state->remove_skin();
    EXPECT_TRUE(state->skin_busy);
    ASSERT_TRUE(wait_until([&] { return !state->skin_busy; }));
    const auto removals = fx.api.requests(kSkinPath);
    ASSERT_EQ(removals.size(), 1u);
    EXPECT_EQ(removals[0].method, "DELETE");
    EXPECT_EQ(removals[0].header("Authorization"), "Bearer tok-2");
    EXPECT_EQ(state->skin_notice, (Notice{Message("skin.removed"), NoticeKind::Success}));
    EXPECT_FALSE(signed_in().user.skin.has_value());
    EXPECT_FALSE(state->current_skin.body.has_value());
    EXPECT_FALSE(state->current_skin.head.has_value());
    EXPECT_TRUE(state->picked_skin.has_value());  // the pick is not the account's skin
}

TEST_F(SkinOpsTest, ResultsForAnotherSessionAreDropped) {
    sign_in("old");
    pick_valid();
    fx.api.route("PUT", kSkinPath).respond(Reply::json(R"({"url":"/skins/new.png","variant":"slim"})"));
    state->upload_skin();
    // Signed in anew before the result is applied (results only arrive
    // through the event loop).
    sign_in("new");
    ASSERT_TRUE(wait_until([&] { return fx.api.route("PUT", kSkinPath).hits() == 1; }));
    pump_events(std::chrono::milliseconds(100));
    EXPECT_TRUE(state->picked_skin.has_value());
    EXPECT_FALSE(state->skin_notice.has_value());
    EXPECT_FALSE(signed_in().user.skin.has_value());
    EXPECT_TRUE(fx.api.requests("/skins/new.png").empty());
}

TEST_F(SkinOpsTest, SignOutDuringAnUploadLeavesTheNextSessionEmpty) {
    sign_in("old");
    pick_valid();
    std::promise<void> release;
    auto released = release.get_future().share();
    fx.api.route("PUT", kSkinPath).handler([released](const RecordedRequest&) {
        released.wait();
        return Reply::json(R"({"url":"/skins/new.png","variant":"slim"})");
    });
    state->upload_skin();
    ASSERT_TRUE(state->skin_busy);

    state->end_session(std::nullopt);
    EXPECT_FALSE(state->skin_busy);
    EXPECT_FALSE(state->picked_skin.has_value());
    sign_in("new");
    release.set_value();
    ASSERT_TRUE(wait_until([&] { return fx.api.route("PUT", kSkinPath).hits() == 1; }));
    pump_events(std::chrono::milliseconds(100));

    EXPECT_FALSE(state->skin_busy);
    EXPECT_FALSE(state->picked_skin.has_value());
    EXPECT_FALSE(state->skin_notice.has_value());
    EXPECT_FALSE(state->current_skin.body.has_value());
    EXPECT_EQ(state->skin_model, api::SkinVariant::Classic);
    EXPECT_FALSE(signed_in().user.skin.has_value());
    EXPECT_TRUE(fx.api.requests("/skins/new.png").empty());
}

TEST_F(SkinOpsTest, CurrentSkinLoadsOnlyForAUserWithASkin) {
    // No skin: no request and nothing shown.
    sign_in("tok", std::nullopt);
    state->current_skin.body = QImage(1, 1, QImage::Format_RGBA8888);
    state->load_current_skin();
    EXPECT_FALSE(state->current_skin.body.has_value());

    // A skin at a relative URL, drawn with the account's model.
    fx.api.route("GET", "/skins/7.png").respond(Reply::ok(skin_png()));
    sign_in("tok", api::Skin{"/skins/7.png", api::SkinVariant::Slim});
    state->load_current_skin();
    EXPECT_EQ(state->skin_model, api::SkinVariant::Slim);
    ASSERT_TRUE(wait_until([&] { return state->current_skin.body.has_value(); }));
    EXPECT_EQ(preview_pixel(*state->current_skin.body, 0, 10).alpha(), 0);  // slim arms
    const QImage shown = *state->current_skin.body;

    // A failed load keeps the images and only logs.
    fx.api.route("GET", "/skins/7.png").respond(Reply::ok("not a png"));
    log::Capture logs;
    state->load_current_skin();
    ASSERT_TRUE(wait_until([&] { return !logs.find(log::Level::Warn, "unable to load the current skin").empty(); }));
    EXPECT_EQ(*state->current_skin.body, shown);
    EXPECT_FALSE(state->skin_notice.has_value());
}

}  // namespace
}  // namespace larkeno::app
