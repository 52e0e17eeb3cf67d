/*
 * Checks the skin page against a signed-in state whose server is the fixture's. Tests either set
 * fields of the state and notify, or click a button and watch the state, and then compare
 * captions, visibility and pixels. Loading a file and sending a request finish later, so tests
 * wait for picked_skin or for skin_busy to clear before looking. Buttons and images that are
 * hidden are found as null.
 */
#include "views/skin_view.h"

#include "i18n.h"
#include "testing/app_fixture.h"
#include "testing/widgets.h"
#include "testing/skin_files.h"

#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

#include <fstream>

namespace larkeno::app {
namespace {

using testing::AppFixture;
using testing::skin_png;
using testing::wait_until;

// The order of the members matters: they are destroyed from the last to the first, so the view
// goes before the state it points to, and the state before the fixture.
class SkinViewTest : public ::testing::Test {
protected:
    AppFixture fx;
    std::unique_ptr<AppState> state = fx.make_state();
    std::unique_ptr<SkinView> view;

    void SetUp() override {
        state->session_task.reset();  // no start-up restore overwriting the session
        // Signed in but without a skin, and set before the view is made, so the page starts from
        // the placeholder.
        state->session = session::SignedIn{"tok", api::User{"u1", "Alex", "uuid", {}, std::nullopt}};
        view = std::make_unique<SkinView>(state.get());
        view->resize(880, 680);
        view->show();
    }

    // Null for a hidden button, so tests can tell "not offered" from "disabled".
    QPushButton* button(const char* id) const { return testing::shown_child<QPushButton>(view.get(), id); }
    QLabel* label(const char* id) const { return testing::shown_child<QLabel>(view.get(), id); }
    bool shows(const QString& text) const { return testing::shows_text(view.get(), text); }

    // Two separate things are set: the user's skin enables removal, and current_skin.body is the
    // picture shown. It does not notify, so the caller has to, or has to follow it with something
    // that does.
    void give_account_skin() {
        std::get<session::SignedIn>(state->session).user.skin = api::Skin{"/skins/1.png", api::SkinVariant::Classic};
        state->current_skin.body = QImage(320, 640, QImage::Format_RGBA8888);
    }

    void pick() {
        auto path = fx.dir / "pick.png";
        // The stream is a temporary and closes at the end of this statement, so the file is
        // complete before it is loaded.
        std::ofstream(path, std::ios::binary) << skin_png();
        state->load_skin_file(path);
        ASSERT_TRUE(wait_until([&] { return state->picked_skin.has_value(); }));
    }
};

TEST_F(SkinViewTest, NothingPickedWithoutSkinShowsThePlaceholder) {
    // The caption is displayed in capitals, so the translated text is raised before it is
    // compared.
    EXPECT_TRUE(shows(t("skin.current").toUpper()));
    EXPECT_NE(testing::shown_child(view.get(), "skin-placeholder"), nullptr);
    EXPECT_TRUE(shows(t("skin.none")));
    EXPECT_EQ(label("skin-image"), nullptr);
    EXPECT_TRUE(button("choose-skin")->isEnabled());
    EXPECT_FALSE(button("upload-skin")->isEnabled());
    EXPECT_FALSE(button("remove-skin")->isEnabled());
    EXPECT_EQ(button("discard-skin"), nullptr);
    EXPECT_TRUE(shows(t("skin.relog_hint")));
}

TEST_F(SkinViewTest, PickedFileIsShownOverTheAccountSkinAndDiscardGivesItUp) {
    give_account_skin();
    state->notify();
    EXPECT_TRUE(shows(t("skin.current").toUpper()));
    ASSERT_NE(label("skin-image"), nullptr);
    EXPECT_TRUE(button("remove-skin")->isEnabled());

    pick();
    EXPECT_TRUE(shows(t("skin.preview").toUpper()));
    EXPECT_FALSE(shows(t("skin.current").toUpper()));
    auto* image = label("skin-image");
    ASSERT_NE(image, nullptr);
    // The label holds the preview at half size, so (80, 160) is the centre of the picture.
    EXPECT_EQ(image->pixmap().toImage().pixelColor(80, 160), QColor(200, 40, 40));  // the pick, not the blank skin
    EXPECT_TRUE(button("upload-skin")->isEnabled());
    ASSERT_NE(button("discard-skin"), nullptr);
    EXPECT_TRUE(button("discard-skin")->isEnabled());

    // Discarding takes effect during the click, with no request to wait for, and leaves the
    // account's picture in place for the page to return to.
    button("discard-skin")->click();
    EXPECT_FALSE(state->picked_skin.has_value());
    EXPECT_TRUE(state->current_skin.body.has_value());
    EXPECT_TRUE(shows(t("skin.current").toUpper()));
    EXPECT_EQ(button("discard-skin"), nullptr);
}

TEST_F(SkinViewTest, BusyDisablesEveryButtonButTheModelOptions) {
    give_account_skin();
    pick();
    // Set by hand to hold the page in the busy state without a request that could end it.
    state->skin_busy = true;
    state->notify();
    for (const char* id : {"choose-skin", "upload-skin", "discard-skin", "remove-skin"}) {
        SCOPED_TRACE(id);
        // With a pick the discard button is shown, so all four must be found here.
        ASSERT_NE(button(id), nullptr);
        EXPECT_FALSE(button(id)->isEnabled());
    }
    EXPECT_TRUE(button("upload-skin")->property("kitLoading").toBool());  // an upload of the picked file
    EXPECT_TRUE(button("skin-model-0")->isEnabled());
    EXPECT_TRUE(button("skin-model-1")->isEnabled());

    // A removal with nothing picked: upload disabled, not loading.
    state->discard_skin_file();
    // Dropped through the state because the disabled button would ignore a click. The page is
    // still busy, but with no pick the upload button loses its loading look.
    EXPECT_FALSE(button("upload-skin")->isEnabled());
    EXPECT_FALSE(button("upload-skin")->property("kitLoading").toBool());
}

TEST_F(SkinViewTest, ModelOptionsFollowTheModelAndRedrawThePick) {
    // Looks the button up on each call, so the style read is the current one.
    auto style = [&](const char* id) { return button(id)->property("kitStyle").toString(); };
    EXPECT_EQ(style("skin-model-0"), "primary");
    EXPECT_EQ(style("skin-model-1"), "ghost");
    // Nothing picked: only the highlighted option changes.
    button("skin-model-1")->click();
    EXPECT_EQ(state->skin_model, api::SkinVariant::Slim);
    EXPECT_EQ(style("skin-model-0"), "ghost");
    EXPECT_EQ(style("skin-model-1"), "primary");
    EXPECT_FALSE(state->picked_skin.has_value());

    // With a pick, the page shows the preview for the chosen model at once.
    pick();
    // The outer arm column at half size: empty with 3-pixel arms, drawn with 4-pixel ones.
    auto outer_arm = [&] { return label("skin-image")->pixmap().toImage().pixelColor(0, 100); };
    // Slim was chosen before the file was picked, so the first preview already has the narrow
    // arms. (0, 100) here is (0, 200) in the full-size preview.
    EXPECT_EQ(outer_arm().alpha(), 0);
    // The redrawn preview is a different image, which is why the page replaces the picture
    // although the picked file is the same.
    button("skin-model-0")->click();
    EXPECT_GT(outer_arm().alpha(), 0);
}

TEST_F(SkinViewTest, NoticeIsShownUntilTheNextRequest) {
    state->skin_notice = Notice{Message("skin.invalid"), NoticeKind::Error};
    state->notify();
    EXPECT_TRUE(shows(t("skin.invalid")));
    // Loading a file counts as the next request, and the old error goes away with it.
    pick();
    EXPECT_FALSE(shows(t("skin.invalid")));
}

TEST_F(SkinViewTest, ButtonsCallTheSkinOperations) {
    auto path = fx.dir / "chosen.png";
    std::ofstream(path, std::ios::binary) << skin_png();
    int prompts = 0;
    // Stands in for the file dialog and answers at once with the path. It refers to locals of this
    // test, so it must not be called after the test ends.
    state->skin_file_prompt = [&](auto done) {
        ++prompts;
        done(path);
    };
    button("choose-skin")->click();
    // The prompt is opened within the click; only the loading of the chosen file has to be
    // awaited.
    EXPECT_EQ(prompts, 1);
    ASSERT_TRUE(wait_until([&] { return state->picked_skin.has_value(); }));

    button("skin-model-1")->click();
    EXPECT_EQ(state->skin_model, api::SkinVariant::Slim);
    EXPECT_EQ(state->picked_skin->preview.pixelColor(0, 200).alpha(), 0);  // slim arms redrawn
    button("skin-model-0")->click();
    EXPECT_EQ(state->skin_model, api::SkinVariant::Classic);

    // The routes are set before the click that needs them. A 405 is reported as uploads being
    // unavailable, not as a bad file.
    fx.api.route("PUT", "/api/launcher/v1/skin").respond(testkit::Reply::status_only(405));
    button("upload-skin")->click();
    // Busy from the click on, before any reply, so the wait below cannot end too early.
    EXPECT_TRUE(state->skin_busy);
    ASSERT_TRUE(wait_until([&] { return !state->skin_busy; }));
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(state->skin_notice, (Notice{Message("skin.unavailable"), NoticeKind::Error}));

    // The upload failed, so the account still has no skin and the remove button would be disabled
    // without this.
    give_account_skin();
    state->notify();
    fx.api.route("DELETE", "/api/launcher/v1/skin").respond(204);
    button("remove-skin")->click();
    ASSERT_TRUE(wait_until([&] { return !state->skin_busy; }));
    // One PUT and one DELETE on the same path: each button sent exactly one request.
    EXPECT_EQ(fx.api.requests("/api/launcher/v1/skin").size(), 2u);
    EXPECT_EQ(state->skin_notice, (Notice{Message("skin.removed"), NoticeKind::Success}));
    EXPECT_FALSE(button("remove-skin")->isEnabled());  // the account has no skin any more
}

}  // namespace
}  // namespace larkeno::app
