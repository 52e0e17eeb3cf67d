/*
 * Drives a real RootView from a hand-edited AppState and checks what the window then shows. The
 * tests write fields of the state directly, call notify() so that the view refreshes, and look up
 * widgets by object name among those shown. The fixture shares one state and one view within a
 * test, so later steps and table rows build on what earlier ones left behind. Colours are checked
 * by painting widgets into an image, and the window frame by asking the view what given points
 * are.
 */
#include "views/root_view.h"
#include "views/social_links.h"

#include "i18n.h"
#include "lib.h"
#include "testing/app_fixture.h"
#include "testing/theme_scope.h"
#include "testing/widgets.h"
#include "views/home_view.h"
#include "views/kit.h"
#include "views/login_view.h"
#include "views/settings_view.h"
#include "views/skin_view.h"

#include <QApplication>
#include <QDesktopServices>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>

namespace larkeno::app {
namespace {

using testing::AppFixture;

// The name follows from the id, so "a" becomes "Server a". The other fields keep their defaults; a
// test that needs profiles adds them itself.
api::GameServer server(std::string id) {
    api::GameServer s;
    s.id = id;
    s.name = "Server " + id;
    return s;
}

class RootViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The view is driven by hand: no restore result may change the session.
        state->session_task.reset();
        // The frame is given explicitly so that the results don't depend on the platform's choice.
        // The launcher-drawn frame gets a window of its own in OwnFrameHeaderControlsAndEdges.
        view = std::make_unique<RootView>(state.get(), RootView::Frame::System);
        view->resize(1120, 720);
        // The lookups below find only shown widgets, so the window has to be shown before the
        // first check.
        view->show();
    }

    // Replaces the session and notifies without naming a topic, so state fields set just before
    // the call reach the view in the same refresh. Calling it again with another name changes the
    // same user "u1"; there is no sign-out in between.
    void sign_in(std::string username = "Alex") {
        api::User user;
        user.id = "u1";
        user.username = std::move(username);
        state->session = session::SignedIn{"token", user};
        state->notify();
    }
    // The shown widget of that id, or null.
    template <class T = QWidget>
    T* find(const char* id) const {
        // Null covers both a widget that was never made and one that is merely hidden, so a check
        // for absence holds whichever way the view removes something.
        return testing::shown_child<T>(view.get(), id);
    }
    // Also takes null, which counts as not shown: the tests pass the result of findChild for pages
    // that may not have been made yet.
    bool shown(const QWidget* widget) const { return testing::is_shown(widget, view.get()); }

    // The order of these three members matters. The view holds a plain pointer to the state, and
    // members are destroyed in reverse order, so the view goes first, then the state, then the
    // fixture.
    AppFixture fx;
    std::unique_ptr<AppState> state = fx.make_state();
    std::unique_ptr<RootView> view;
};

TEST_F(RootViewTest, SignInPageUntilSignedInThenTheCurrentPage) {
    // The session states other than SignedIn: each of them must give the sign-in page, including
    // the ones where a sign-in is still under way.
    const SessionState signed_out[] = {session::Restoring{}, session::SignedOut{}, session::Starting{},
                                       session::AwaitingAuthorization{}};
    for (const auto& session : signed_out) {
        SCOPED_TRACE(session.index());
        state->session = session;
        state->notify();
        EXPECT_TRUE(shown(view->findChild<LoginView*>()));
        EXPECT_FALSE(shown(view->findChild<HomeView*>()));
        EXPECT_EQ(find("sign-out"), nullptr);
    }
    struct Case {
        Page page;
        const QMetaObject* shows;
    };
    const Case pages[] = {{Page::Home, &HomeView::staticMetaObject},
                          {Page::Skin, &SkinView::staticMetaObject},
                          {Page::Settings, &SettingsView::staticMetaObject}};
    for (const auto& c : pages) {
        SCOPED_TRACE(static_cast<int>(c.page));
        // Set before sign_in(), whose notify() delivers the page and the session together.
        state->page = c.page;
        sign_in();
        EXPECT_FALSE(shown(view->findChild<LoginView*>()));
        // A page is made the first time it is shown.
        for (const QMetaObject* type : {&HomeView::staticMetaObject, &SkinView::staticMetaObject,
                                        &SettingsView::staticMetaObject}) {
            // The type is only known at run time here, so the children are compared by meta-object
            // instead of with findChild. The pointer stays null for a page not made yet: in the
            // first round only the home page has been shown, and the other two must simply count
            // as not shown.
            QWidget* page = nullptr;
            for (QWidget* child : view->findChildren<QWidget*>())
                if (child->metaObject() == type) page = child;
            EXPECT_EQ(shown(page), type == c.shows) << type->className();
        }
        EXPECT_TRUE(shown(find("sign-out")));
    }
}


// A hidden page does no work: while the settings page is shown, a new server
// list leaves the home page's widgets as they were; shown again, the home
// page shows the current state.
TEST_F(RootViewTest, AHiddenPageCatchesUpWhenShown) {
    api::Profile profile;
    profile.id = "main";
    profile.name = "Old name";
    api::GameServer with_profile = server("a");
    with_profile.profiles = {profile};
    sign_in();
    state->servers = servers::Loaded{{with_profile}};
    state->notify();
    testing::settle();
    // This pointer is kept over both page switches and read again at the end, so the test relies
    // on the home page updating the label in place instead of replacing it.
    auto* name = find<QLabel>("profile-name");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), "Old name");

    state->open_page(Page::Settings);
    // Changes the loaded list in place and announces only the servers topic, as a new list
    // arriving in the background would.
    std::get<servers::Loaded>(state->servers).servers[0].profiles[0].name = "New name";
    state->notify(Topic::Servers);
    // Lets pending events run first, so that the old text below means the hidden page skipped the
    // change and not that its update was still queued.
    testing::settle();
    EXPECT_FALSE(shown(name));
    EXPECT_EQ(name->text(), "Old name");

    state->open_page(Page::Home);
    // There is no settling after open_page(): the page must have caught up by the time the call
    // returns, or the old name would show for a moment.
    EXPECT_TRUE(shown(name));
    EXPECT_EQ(name->text(), "New name");
}

TEST_F(RootViewTest, AccountBarButtonsSwitchThePage) {
    sign_in();
    find<QPushButton>("open-settings")->click();
    EXPECT_EQ(state->page, Page::Settings);
    EXPECT_TRUE(shown(view->findChild<SettingsView*>()));
    EXPECT_TRUE(find<QPushButton>("open-settings")->isChecked());
    // The two buttons report their state differently: the settings button through its checked
    // state, the user card through a "selected" property. Both are tested in both directions, so
    // that choosing one is seen to clear the other.
    EXPECT_FALSE(find("open-skin")->property("selected").toBool());

    find<QPushButton>("open-skin")->click();
    EXPECT_EQ(state->page, Page::Skin);
    EXPECT_TRUE(shown(view->findChild<SkinView*>()));
    EXPECT_TRUE(find("open-skin")->property("selected").toBool());
    EXPECT_FALSE(find<QPushButton>("open-settings")->isChecked());
}

TEST_F(RootViewTest, ServerListHighlightsTheSelectedServerOnTheHomePage) {
    struct Case {
        const char* name;
        std::optional<std::string> selected;
        Page page;
        bool preparing;
        std::vector<bool> active;
        std::vector<bool> clickable;
    };
    // The two vectors hold one value for each of the servers a, b and c. "zzz" matches no id, so
    // index 0 is highlighted. On the skin page the highlight goes away but the tiles stay
    // clickable. While preparing with "c" selected, indexes 0 and 1 can't be clicked and index 2
    // still can.
    const Case cases[] = {
        {"named server", "b", Page::Home, false, {false, true, false}, {true, true, true}},
        {"unknown server falls back to the first", "zzz", Page::Home, false, {true, false, false}, {true, true, true}},
        {"no highlight off the home page", "b", Page::Skin, false, {false, false, false}, {true, true, true}},
        {"only the selected one while preparing", "c", Page::Home, true, {false, false, true}, {false, false, true}},
    };
    sign_in();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        state->servers = servers::Loaded{{server("a"), server("b"), server("c")}};
        state->settings.selected_server = c.selected;
        state->page = c.page;
        state->launch_state = c.preparing ? LaunchState(launch::Preparing{}) : LaunchState(launch::Idle{});
        state->notify();
        for (int i = 0; i < 3; ++i) {
            auto* item = find<QPushButton>(kit::element_id("server", i).toLatin1().constData());
            ASSERT_NE(item, nullptr) << i;
            EXPECT_EQ(item->property("active").toBool(), c.active[i]) << i;
            EXPECT_EQ(item->isEnabled(), c.clickable[i]) << i;
            // A tile has its fade effect whether or not it is faded; only the effect's enabled
            // flag follows the clickable state. That is why the opacity can be checked as 0.4 even
            // on tiles drawn at full strength.
            auto* faded = qobject_cast<QGraphicsOpacityEffect*>(item->graphicsEffect());
            ASSERT_NE(faded, nullptr) << i;
            EXPECT_EQ(faded->isEnabled(), !c.clickable[i]) << i;
            EXPECT_DOUBLE_EQ(faded->opacity(), 0.4);
        }
    }
    // An empty list and a failed load must both remove the tiles left from the last case.
    state->servers = servers::Loaded{};
    state->notify();
    EXPECT_EQ(find("server-0"), nullptr);
    state->servers = servers::Failed{Message::plain("down")};
    state->notify();
    EXPECT_EQ(find("server-0"), nullptr);
}

// The strongest green in a widget's picture laid over the sidebar colour:
// tells the text colour (#fafafa) from the muted one (#9f9fa9).
int brightest_green(QWidget* widget) {
    // Only the widget and its children are drawn, without the window background, so the sidebar
    // colour filled in here stays behind the text. Smoothed edges blend towards that dark colour
    // and the maximum ignores them, which leaves the colour of the solid strokes: 250 for the text
    // colour and 159 for the muted one. The callers' limits of 230 and 180 lie between the two.
    QImage image(widget->size(), QImage::Format_RGB32);
    image.fill(QColor(0x18, 0x18, 0x1b));
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    int best = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) best = std::max(best, image.pixelColor(x, y).green());
    return best;
}

TEST_F(RootViewTest, ServerNamesBrightenWhenActiveOrHoveredAndClickable) {
    struct Case {
        const char* name;
        bool preparing;
        int index;
        bool hovered;
        bool bright;
    };
    // No server is selected in this test, so the first one is the active tile and index 1 is an
    // ordinary one. The last row shows that the pointer alone isn't enough: while preparing, that
    // tile is disabled and its name stays muted.
    const Case cases[] = {
        {"active", false, 0, false, true},
        {"other", false, 1, false, false},
        {"other under the pointer", false, 1, true, true},
        {"not clickable under the pointer", true, 1, true, false},
    };
    sign_in();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        state->servers = servers::Loaded{{server("a"), server("b")}};
        state->launch_state = c.preparing ? LaunchState(launch::Preparing{}) : LaunchState(launch::Idle{});
        state->notify();
        auto* tile = find<QPushButton>(kit::element_id("server", c.index).toLatin1().constData());
        ASSERT_NE(tile, nullptr);
        // Sets the hover flag directly, since no real pointer is moved. It is written for both
        // values so that a tile doesn't keep the flag from an earlier row.
        tile->setAttribute(Qt::WA_UnderMouse, c.hovered);
        auto* name = tile->findChild<QLabel*>("server-name");
        ASSERT_NE(name, nullptr);
        const int green = brightest_green(name);
        if (c.bright) {
            EXPECT_GT(green, 230);
        } else {
            EXPECT_LT(green, 180);
        }
    }
}

// Hover styles follow the widget the pointer is over: over a server tile's
// logo or name, and over the user card's avatar or name, that widget is the
// tile or card itself, not the picture or text on it.
TEST_F(RootViewTest, ThePointerOverATilesContentIsOverTheTile) {
    sign_in();
    state->servers = servers::Loaded{{server("a"), server("b")}};
    state->notify();
    // The centres below are taken from the widgets' geometry, so the layout has to be finished
    // first.
    testing::settle();
    for (const char* id : {"server-1", "open-skin"}) {
        QWidget* tile = find(id);
        ASSERT_NE(tile, nullptr) << id;
        for (QWidget* content : tile->findChildren<QWidget*>()) {
            // A hidden or empty child covers no point of the window, so there is nothing to test
            // at its centre.
            if (!content->isVisible() || content->size().isEmpty()) continue;
            const QPoint centre = content->mapTo(view.get(), content->rect().center());
            // childAt() gives the innermost visible child at a point but passes over widgets that
            // are transparent for mouse events. A label or picture without that attribute would be
            // returned here in place of its tile, and the tile would lose its hover style over it.
            EXPECT_EQ(view->childAt(centre), tile) << id << " " << content->objectName().toStdString();
        }
    }
}

TEST_F(RootViewTest, UpdateBannerOnlyWhenAnUpdateIsAvailableOrInstalling) {
    struct Case {
        UpdateStatusKind status;
        LaunchState launch;
        bool banner;
        bool button;
        bool enabled;
        QString text;
    };
    // Built through the same translation lookup as the banner, so the comparison doesn't depend on
    // the language in use.
    const QString available = t_args("update.available", {{"version", "0.2.0"}});
    // While installing, the banner has its text but no button. With an update available the button
    // stays visible in all three launch states, but it can be pressed only when idle, not while a
    // game is being prepared or is running.
    const Case cases[] = {
        {UpdateStatusKind::Disabled, launch::Idle{}, false, false, false, {}},
        {UpdateStatusKind::Idle, launch::Idle{}, false, false, false, {}},
        {UpdateStatusKind::Checking, launch::Idle{}, false, false, false, {}},
        {UpdateStatusKind::UpToDate, launch::Idle{}, false, false, false, {}},
        {UpdateStatusKind::Failed, launch::Idle{}, false, false, false, {}},
        {UpdateStatusKind::Installing, launch::Idle{}, true, false, false, t("update.installing")},
        {UpdateStatusKind::Available, launch::Idle{}, true, true, true, available},
        {UpdateStatusKind::Available, launch::Running{"Survival"}, true, true, false, available},
        {UpdateStatusKind::Available, launch::Preparing{}, true, true, false, available},
    };
    sign_in();
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.status));
        state->update_status = {c.status, "0.2.0"};
        state->launch_state = c.launch;
        state->notify();
        // Stops the test on a mismatch, because the next lookup uses the banner's label without a
        // null check.
        ASSERT_EQ(find("update-banner") != nullptr, c.banner);
        if (c.banner) {
            EXPECT_EQ(find<QLabel>("update-text")->text(), c.text);
        }
        auto* install = find<QPushButton>("install-update");
        ASSERT_EQ(install != nullptr, c.button);
        if (install) {
            EXPECT_EQ(install->isEnabled(), c.enabled);
            EXPECT_EQ(install->text(), t("update.install"));
        }
    }
}

TEST_F(RootViewTest, AvatarShowsTheHeadOrTheUpperCasedFirstCharacter) {
    struct Case {
        std::string username;
        QString avatar;
    };
    // Upper-casing can lengthen the text: "ß" becomes "SS". The last name starts with a character
    // outside the 16-bit range, which a QString stores as two units, so taking just the first unit
    // would cut it in half. An empty name gives an empty avatar.
    const Case cases[] = {
        {"ßtefan", "SS"}, {"élodie", "É"}, {"9lives", "9"}, {"", ""}, {"\xF0\x9D\x90\x80x", "\U0001D400"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.username);
        sign_in(c.username);
        auto* avatar = find<QLabel>("avatar");
        ASSERT_NE(avatar, nullptr);
        EXPECT_EQ(avatar->text(), c.avatar);
    }
    // One solid colour survives scaling from 8x8 to 36x36 unchanged, so the middle pixel at (18,
    // 18) can be compared exactly.
    QImage head(8, 8, QImage::Format_RGBA8888);
    head.fill(Qt::red);
    state->current_skin.head = head;
    state->notify();
    auto* avatar = find<QLabel>("avatar");
    EXPECT_TRUE(avatar->text().isEmpty());
    const QImage shown = avatar->pixmap().toImage();
    EXPECT_EQ(shown.size(), QSize(36, 36));
    // Rounded corners: the corner is cut away, the middle is the head.
    EXPECT_EQ(shown.pixelColor(0, 0).alpha(), 0);
    EXPECT_EQ(shown.pixelColor(18, 18), QColor(Qt::red));
}

// Records what the views ask the browser to open.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    // In the order of the clicks, so the last entry belongs to the latest one.
    std::vector<QString> opened;
public Q_SLOTS:
    // Has to be a slot, because QDesktopServices calls the handler by its name, "open".
    void open(const QUrl& url) { opened.push_back(url.toString()); }
};

TEST_F(RootViewTest, SocialLinksShowOnlyWebLinksNumberedAsShown) {
    state->core.config.links.website = "https://larkeno.fr";
    state->remote_config.socials = {
        {"twitter", "https://twitter.com/larkeno", std::nullopt},
        {"Discord", "https://discord.gg/larkeno", "Our Discord"},
        {"youtube", "youtube.com/larkeno", std::nullopt},  // no scheme: left out
        {"x", "http://x.com/larkeno", "X"},
    };
    sign_in();
    struct Shown {
        QString tooltip;
        QString url;
    };
    // The website from the configuration comes first, then the remote links in their order. A
    // tooltip is the link's label, or its id where it has none. The entry without a scheme takes
    // no number, so the "x" link is social-3 and social-4 doesn't exist. The website's address
    // gains a slash for its empty path.
    const Shown expected[] = {{t("nav.website"), "https://larkeno.fr/"},
                              {"twitter", "https://twitter.com/larkeno"},
                              {"Our Discord", "https://discord.gg/larkeno"},
                              {"X", "http://x.com/larkeno"}};
    UrlRecorder recorder;
    // These handlers apply to the whole process and receive the links in place of the system's
    // browser. Both schemes are needed, since the last link is plain http; they are unset again
    // after the loop.
    QDesktopServices::setUrlHandler("http", &recorder, "open");
    QDesktopServices::setUrlHandler("https", &recorder, "open");
    for (int i = 0; i < 4; ++i) {
        auto* button = find<QPushButton>(kit::element_id("social", i).toLatin1().constData());
        ASSERT_NE(button, nullptr) << i;
        EXPECT_EQ(button->toolTip(), expected[i].tooltip);
        button->click();
        // The count must grow by exactly one per click, which rules out both a dead button and a
        // link opened twice.
        ASSERT_EQ(recorder.opened.size(), static_cast<std::size_t>(i + 1));
        EXPECT_EQ(recorder.opened.back(), expected[i].url);
    }
    QDesktopServices::unsetUrlHandler("http");
    QDesktopServices::unsetUrlHandler("https");
    EXPECT_EQ(find("social-4"), nullptr);
}

TEST_F(RootViewTest, SocialIconsBrightenUnderThePointer) {
    testing::ThemeScope theme;  // the buttons' look is the theme's
    state->core.config.links.website = "https://larkeno.fr";
    sign_in();
    auto* button = find<QPushButton>("social-0");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->size(), QSize(34, 34));
    // The website is the only link set here, so it is social-0; the property tells which icon the
    // button draws.
    EXPECT_EQ(button->property("kitIcon").toString(), "globe");
    EXPECT_LT(brightest_green(button), 180);
    button->setAttribute(Qt::WA_UnderMouse, true);
    EXPECT_GT(brightest_green(button), 230);
}

TEST(SocialIconTest, OwnIconsByExactIdElseTheGenericOne) {
    // The match is case-sensitive: "discord" has its own icon while "Discord" gets the generic
    // one. An unknown or empty id also falls back to the generic icon instead of failing.
    const std::pair<std::string_view, QString> cases[] = {
        {"discord", "social/discord"}, {"x", "social/x"},           {"twitter", "social/x"},
        {"tiktok", "social/tiktok"},   {"twitch", "social/twitch"}, {"youtube", "social/youtube"},
        {"instagram", "social/instagram"}, {"Discord", "external-link"}, {"mastodon", "external-link"},
        {"", "external-link"},
    };
    for (const auto& [id, icon] : cases) EXPECT_EQ(social_icon(id), icon) << id;
}

// Where the launcher draws the window's frame, its header names the product
// and version, drags the window, and holds the window controls at (9, 9);
// the edges resize. Where the system draws it, there is no header.
TEST_F(RootViewTest, OwnFrameHeaderControlsAndEdges) {
    // A second window on the same state, beside the fixture's. sign_in() hasn't been called, so
    // the header must be there without the signed-in shell.
    RootView own(state.get(), RootView::Frame::Own);
    own.resize(1120, 720);
    own.show();
    testing::settle();
    EXPECT_EQ(testing::shown_child<QLabel>(&own, "title-name")->text(), "Larkeno Launcher");
    EXPECT_EQ(testing::shown_child<QLabel>(&own, "title-version")->text(), QString("v") + launcher_version);
    QWidget* close = testing::shown_child(&own, "window-close");
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->mapTo(&own, QPoint(0, 0)), QPoint(9, 9));
    for (const char* id : {"window-minimize", "window-maximize"}) EXPECT_NE(testing::shown_child(&own, id), nullptr);

    using frame::Hit;
    // The window is 1120x720, so its last pixel is (1119, 719), and x = 1117 is as far from the
    // right edge as x = 2 is from the left. (500, 20) lies in the header away from the controls
    // and drags the window. (15, 15) is in the header too, but over the close button that starts
    // at (9, 9), so it must count as content for the click to reach the button.
    const struct {
        QPoint point;
        Hit hit;
    } cases[] = {
        {{0, 0}, Hit::TopLeft},        {{1119, 0}, Hit::TopRight},     {{0, 719}, Hit::BottomLeft},
        {{1119, 719}, Hit::BottomRight}, {{2, 300}, Hit::Left},        {{1117, 300}, Hit::Right},
        {{500, 1}, Hit::Top},          {{500, 718}, Hit::Bottom},      {{500, 20}, Hit::Caption},
        {{15, 15}, Hit::Client},       {{500, 300}, Hit::Client},
    };
    for (const auto& c : cases)
        EXPECT_EQ(own.hit_test(c.point), c.hit) << c.point.x() << "," << c.point.y();

    // A maximised window has no edges to drag.
    own.showMaximized();
    testing::settle();
    // A platform may not honour the request to maximise, so these checks run only if it did. The
    // corner then belongs to the header instead of resizing, and (2, 300) is plain content instead
    // of the left edge.
    if (own.isMaximized()) {
        EXPECT_EQ(own.hit_test(QPoint(0, 0)), Hit::Caption);
        EXPECT_EQ(own.hit_test(QPoint(2, 300)), Hit::Client);
    }
    own.showNormal();

    static_cast<QAbstractButton*>(testing::shown_child(&own, "window-minimize"))->click();
    EXPECT_TRUE(own.isMinimized());
    // Brings the window back after the minimise check, so that the close button is tried on a
    // window that is showing.
    own.showNormal();
    // Closing must only hide the window, not delete it: it is a local variable here and is
    // destroyed when the test ends.
    static_cast<QAbstractButton*>(close)->click();
    EXPECT_FALSE(own.isVisible());

    // The system's frame: no header, and the system hit-tests.
    EXPECT_EQ(find("title-bar"), nullptr);
    // The same two points gave TopLeft and Caption in the other window. With the system's frame
    // the view claims neither.
    EXPECT_EQ(view->hit_test(QPoint(0, 0)), Hit::Client);
    EXPECT_EQ(view->hit_test(QPoint(500, 20)), Hit::Client);
}

TEST_F(RootViewTest, AfterLaunchMinimisesAndRestoresTheWindow) {
    struct Case {
        AfterLaunch after;
        bool minimised_after_start;
    };
    const Case cases[] = {{AfterLaunch::KeepOpen, false}, {AfterLaunch::Minimize, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.after));
        state->settings.after_launch = c.after;
        // Emitted straight from the state, and the window is checked on the next line, so the view
        // has to react within the signal call. Each row ends with the window restored, which is
        // the starting point the next row needs.
        Q_EMIT state->game_event(GameEvent::GameStarted);
        EXPECT_EQ(view->isMinimized(), c.minimised_after_start);
        Q_EMIT state->game_event(GameEvent::GameExited);
        EXPECT_FALSE(view->isMinimized());
        EXPECT_TRUE(view->isVisible());
    }
}

TEST_F(RootViewTest, AfterLaunchCloseQuitsWhenTheGameStarts) {
    state->settings.after_launch = AfterLaunch::Close;
    // Quitting only works on a running event loop, so the event is queued with a zero timer and
    // fires once exec_until_quit() has started the loop. Emitted directly, the quit request would
    // come before there was a loop to end.
    QTimer::singleShot(0, state.get(), [&] { Q_EMIT state->game_event(GameEvent::GameStarted); });
    EXPECT_TRUE(testing::exec_until_quit());
}

}  // namespace
}  // namespace larkeno::app

#include "root_view_test.moc"
