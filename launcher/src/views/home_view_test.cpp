/*
 * Drives a real, shown home page through the application state and checks what a user would see
 * and be able to click. A fixture supplies a signed-in session with two loaded servers. A test
 * then changes fields of that state, calls notify so the page refreshes, and looks widgets up by
 * object name among those shown. Links and folders that the page opens go to a recording object,
 * not to the desktop. The last test also watches paint and layout events, to hold progress updates
 * to the progress card.
 */
#include "views/home_view.h"

#include "i18n.h"
#include "launch_stage.h"
#include "testing/app_fixture.h"
#include "testing/widgets.h"
#include "views/kit.h"

#include <QApplication>
#include <QDesktopServices>
#include <QGraphicsEffect>
#include <QLabel>
#include <QPaintEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QUrl>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <set>
#include <vector>

namespace larkeno::app {
namespace {

using testing::AppFixture;

// Receives the URLs the view asks the system to open.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    // Kept in the order of the calls, so a test can match each click to its URL by index.
    std::vector<QUrl> opened;
public Q_SLOTS:
    // Qt calls this slot by its name, "open", as given to setUrlHandler; renaming it without
    // changing that string would stop the recording.
    void open(const QUrl& url) { opened.push_back(url); }
};

// The manifest path is built from p.id, because the id parameter has already been moved from:
// "main" gives "/manifests/main.json".
api::Profile make_profile(std::string id, std::string name, std::string channel = "release") {
    api::Profile p;
    p.id = std::move(id);
    p.name = std::move(name);
    p.channel = std::move(channel);
    p.minecraft.version = "1.21.1";
    p.loader.version = "0.16.9";
    p.manifest_url = "/manifests/" + p.id + ".json";
    return p;
}

// The title doubles as the id. It is copied into the id first and moved into the title afterwards;
// the other order would leave the id with a moved-from string.
api::NewsItem make_news(std::string title, std::string url, std::optional<std::string> excerpt = std::nullopt) {
    api::NewsItem n;
    n.id = title;
    n.title = std::move(title);
    n.url = std::move(url);
    n.excerpt = std::move(excerpt);
    // Noon UTC: the same calendar day in every time zone from UTC-11 to UTC+11.
    n.published_at = std::chrono::sys_days{std::chrono::year{2025} / 3 / 5} + std::chrono::hours{12};
    return n;
}

// Member order matters: the view holds a raw pointer to the state, so it is declared after it and
// destroyed before it. The locale is process-wide and is saved here so that a test may change it.
struct HomeViewTest : ::testing::Test {
    AppFixture fx;
    std::unique_ptr<AppState> state = fx.make_state();
    std::unique_ptr<HomeView> view;
    UrlRecorder urls;
    Locale saved_locale = current_locale();

    HomeViewTest() {
        // The session task is dropped before the signed-in session is put in place, so the test
        // sets the session itself.
        state->session_task.reset();
        state->session = session::SignedIn{"token", api::User{"u1", "Ana", "uuid", {}, std::nullopt}};
        api::GameServer survival{
            "survival",
            "Survival",
            std::nullopt,
            {make_profile("main", "Survival Main"), make_profile("beta", "Survival Beta", "beta")}};
        api::GameServer creative{"creative", "Creative", std::nullopt, {make_profile("creative", "Creative World")}};
        // The view is built on a state that already has its servers. The first has two profiles
        // and the second one, which gives a page with chips and a page without.
        state->servers = servers::Loaded{{survival, creative}};
        view = std::make_unique<HomeView>(state.get());
        view->resize(1120, 720);
        // The lookups below find shown widgets only, so the page must be shown before any test
        // runs.
        view->show();
        // "file" is included because the logs folder is opened as a local file URL; "http" and
        // "https" cover the news links.
        for (const char* scheme : {"http", "https", "file"}) QDesktopServices::setUrlHandler(scheme, &urls, "open");
    }
    ~HomeViewTest() override {
        // The handlers are global and point at the urls member, so they are unset while that
        // member still exists.
        for (const char* scheme : {"http", "https", "file"}) QDesktopServices::unsetUrlHandler(scheme);
        set_current_locale(saved_locale);
    }

    // Setting the state alone does not redraw the page; notify is what makes the view refresh, so
    // both are done together.
    void show(LaunchState launch) {
        state->launch_state = std::move(launch);
        state->notify();
    }
    // The shown widget of that id, or null.
    template <class W = QWidget>
    W* find(const QString& id) const {
        return testing::shown_child<W>(view.get(), id);
    }
    // Whether some shown label or button below `root` reads exactly `text`.
    bool shows(const QString& text, QWidget* root = nullptr) const {
        // Passing a root narrows the search to one banner or card, so the same text elsewhere on
        // the page cannot satisfy the check.
        return testing::shows_text(root ? root : view.get(), text);
    }
    // A label that is not shown reads as an empty string, so comparing with a non-empty text
    // checks both that it is visible and what it says.
    QString text_of(const QString& id) const {
        auto* label = find<QLabel>(id);
        return label ? label->text() : QString();
    }
};

TEST_F(HomeViewTest, PreparingShowsStageTextPercentageAndCancel) {
    struct Case {
        ProgressValue progress;
        bool verify_only;
        QString stage;
        std::optional<QString> percent;  // none: indeterminate bar
    };
    // A total of 0 means no known amount, so no percentage. Otherwise the share is rounded and
    // capped: 1 of 3 gives "33 %", 2 of 3 gives "67 %" where truncation would give 66, and 300 of
    // 200 stays at "100 %". Verification changes the text of the game and assets stages only;
    // Java, mods and session keep theirs.
    const std::vector<Case> cases = {
        {{0, 0, stage_number(LaunchStage::Preparing)}, false, t("launch.preparing"), std::nullopt},
        {{0, 0, stage_number(LaunchStage::Game)}, false, t("launch.game"), std::nullopt},
        {{50, 200, stage_number(LaunchStage::Game)}, true, t("launch.verifying"), "25 %"},
        {{1, 3, stage_number(LaunchStage::Assets)}, true, t("launch.verifying"), "33 %"},
        {{300, 200, stage_number(LaunchStage::Assets)}, false, t("launch.assets"), "100 %"},
        {{5, 10, stage_number(LaunchStage::Java)}, true, t("launch.java"), "50 %"},
        {{2, 3, stage_number(LaunchStage::Mods)}, true, t("launch.mods"), "67 %"},
        {{0, 0, stage_number(LaunchStage::Session)}, true, t("launch.session"), std::nullopt},
        {{0, 0, stage_number(LaunchStage::Starting)}, false, t("launch.starting"), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stage.toStdString() + " " + std::to_string(c.progress.done));
        show(launch::Preparing{c.verify_only, c.progress});
        EXPECT_EQ(text_of("launch-stage"), c.stage);
        auto* bar = find<QProgressBar>("launch-progress");
        ASSERT_NE(bar, nullptr);
        if (c.percent) {
            EXPECT_EQ(text_of("launch-percent"), *c.percent);
            ASSERT_GT(bar->maximum(), bar->minimum());
            // The share is worked out from the bar's own range, so the test does not depend on its
            // scale. The tolerance of 0.01 allows for whole steps: 1 of 3 on a bar of 100 steps
            // shows 0.33 against 0.3333.
            const double shown = double(bar->value() - bar->minimum()) / double(bar->maximum() - bar->minimum());
            EXPECT_NEAR(shown, std::min(1.0, double(c.progress.done) / double(c.progress.total)), 0.01);
        } else {
            // Without a total the percentage label is hidden, not merely blank.
            EXPECT_EQ(find<QLabel>("launch-percent"), nullptr);
            EXPECT_EQ(bar->minimum(), bar->maximum());  // the loading state
        }
        EXPECT_EQ(find("play"), nullptr);
    }

    // No other profile can be chosen meanwhile; the selected one stays marked.
    ASSERT_NE(find("profile-1"), nullptr);
    // This chip is disabled even without a launch, being the selected one; profile-1 is the chip
    // that shows the lock during a launch.
    EXPECT_FALSE(find("profile-0")->isEnabled());
    EXPECT_FALSE(find("profile-1")->isEnabled());
    EXPECT_EQ(find("profile-0")->property("chip").toString(), "selected");

    auto* cancel = find<QPushButton>("cancel-launch");
    ASSERT_NE(cancel, nullptr);
    cancel->click();
    // No events are pumped after the click: cancelling returns the state to idle and refreshes the
    // page before click() returns.
    EXPECT_TRUE(std::holds_alternative<launch::Idle>(state->launch_state));
    EXPECT_EQ(find("launch-card"), nullptr);
    EXPECT_NE(find<QPushButton>("play"), nullptr);
}

TEST_F(HomeViewTest, FailedShowsTheMessageWithLogsAndDismiss) {
    // Message::plain carries the text as it is, so the banner must show exactly these words and no
    // translation is looked up.
    show(launch::Failed{Message::plain("the download failed")});
    QWidget* row = find("launch-error");
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(shows("the download failed", row));
    // Play stays active under the error.
    ASSERT_NE(find<QPushButton>("play"), nullptr);
    EXPECT_TRUE(find<QPushButton>("play")->isEnabled());

    auto* logs = find<QPushButton>("open-logs");
    ASSERT_NE(logs, nullptr);
    logs->click();
    // The count is asserted before indexing, which also shows that one click opens the folder
    // once.
    ASSERT_EQ(urls.opened.size(), 1u);
    EXPECT_EQ(urls.opened[0], QUrl::fromLocalFile(QString::fromStdString(fx.data_dir().logs_dir().string())));

    auto* dismiss = find<QPushButton>("dismiss-error");
    ASSERT_NE(dismiss, nullptr);
    dismiss->click();
    EXPECT_TRUE(std::holds_alternative<launch::Idle>(state->launch_state));
    EXPECT_EQ(find("launch-error"), nullptr);
}

TEST_F(HomeViewTest, PlayStartsALaunchAndRunningShowsTheProfile) {
    auto* play = find<QPushButton>("play");
    ASSERT_NE(play, nullptr);
    EXPECT_EQ(text_of("play-label"), t("home.play"));
    play->click();
    const auto* preparing = std::get_if<launch::Preparing>(&state->launch_state);
    ASSERT_NE(preparing, nullptr);
    EXPECT_FALSE(preparing->verify_only);
    EXPECT_NE(find("launch-card"), nullptr);
    // The click began a launch of its own; it is cancelled before the test installs a running
    // state by hand.
    state->cancel_launch();

    show(launch::Running{"Survival Main"});
    // While the game runs the button stays visible but disabled, unlike during preparation, when
    // the progress card takes its place.
    ASSERT_NE(find("play"), nullptr);
    EXPECT_FALSE(find("play")->isEnabled());  // nothing to click while the game runs
    EXPECT_EQ(find("play")->property("look").toString(), "playing");
    EXPECT_EQ(text_of("play-label"), t("home.playing"));
    EXPECT_EQ(text_of("launch-running"), t_args("launch.running", {{"profile", "Survival Main"}}));
}

TEST_F(HomeViewTest, AnUpdateRequiredShowsTheBannerAndAPlayThatDoesNothing) {
    EXPECT_EQ(find("update-banner"), nullptr);
    // A minimum version far above the launcher's own makes the update mandatory.
    state->remote_config.min_launcher_version = "99.0.0";
    state->notify();
    QWidget* banner = find("update-banner");
    ASSERT_NE(banner, nullptr);
    EXPECT_TRUE(shows(t("home.update_required"), banner));
    ASSERT_NE(find("play"), nullptr);
    EXPECT_FALSE(find("play")->isEnabled());
    // The effect object is checked for null first, then for being enabled, since an installed
    // effect fades nothing while it is disabled.
    ASSERT_NE(find("play")->graphicsEffect(), nullptr);
    EXPECT_TRUE(find("play")->graphicsEffect()->isEnabled());  // faded
}

TEST_F(HomeViewTest, ProfileSectionFollowsTheServerList) {
    // Two profiles: the card of the selected one and a chip for each.
    EXPECT_EQ(text_of("profile-name"), "Survival Main");
    EXPECT_EQ(text_of("profile-version"), t_args("home.version", {{"minecraft", "1.21.1"}, {"loader", "0.16.9"}}));
    ASSERT_NE(find("profile-0"), nullptr);
    EXPECT_FALSE(find("profile-0")->isEnabled());  // the selected one
    ASSERT_NE(find("profile-1"), nullptr);
    EXPECT_TRUE(find("profile-1")->isEnabled());
    EXPECT_TRUE(shows(t("channel.release")));
    EXPECT_EQ(find("profile-image"), nullptr);

    // An unknown selected server falls back to the first; a server with one
    // profile shows no chips; one without profiles shows the placeholder.
    state->settings.selected_server = "gone";
    state->notify();
    EXPECT_EQ(text_of("profile-name"), "Survival Main");
    // The selection is matched by server id, so "creative" switches the card to the second
    // server's profile.
    state->settings.selected_server = "creative";
    state->notify();
    EXPECT_EQ(text_of("profile-name"), "Creative World");
    EXPECT_EQ(find("profile-0"), nullptr);
    // Index 1 is the creative server, still selected; emptying its profiles in place leaves a
    // valid server with nothing to play.
    std::get<servers::Loaded>(state->servers).servers[1].profiles.clear();
    state->notify();
    EXPECT_EQ(find("profile-name"), nullptr);
    EXPECT_TRUE(shows(t("home.no_profiles")));

    state->servers = servers::Loading{};
    state->notify();
    EXPECT_TRUE(shows(t("home.profiles_loading")));

    state->servers = servers::Failed{Message::plain("no server list")};
    state->notify();
    EXPECT_TRUE(shows("no server list"));
    EXPECT_NE(find<QPushButton>("retry-profiles"), nullptr);
    // With no server list there is no profile to launch, so Play is hidden and only the retry is
    // offered.
    EXPECT_EQ(find("play"), nullptr);
}

TEST_F(HomeViewTest, ProfileChipsWrapWhenTheRowIsNarrow) {
    auto& survival = std::get<servers::Loaded>(state->servers).servers[0];
    // Eight more profiles join the two from the fixture, giving the ten chips that the loop below
    // looks up.
    for (int i = 0; i < 8; ++i)
        survival.profiles.push_back(make_profile("extra" + std::to_string(i), "Extra profile " + std::to_string(i)));
    state->notify();
    view->resize(1000, 700);
    // The chips get their final positions when the layout runs, so events are processed before any
    // geometry is read.
    testing::pump_events(std::chrono::milliseconds(50));
    // Chips in one row share the same y, so the number of distinct values is the number of rows.
    std::set<int> rows;
    int right = 0;
    const QWidget* list = find("profile-list");
    ASSERT_NE(list, nullptr);
    for (int i = 0; i < 10; ++i) {
        const QWidget* chip = find(kit::element_id("profile", i));
        ASSERT_NE(chip, nullptr) << i;
        rows.insert(chip->y());
        right = std::max(right, chip->geometry().right());
    }
    EXPECT_GT(rows.size(), 1u);  // ten chips do not fit one row
    EXPECT_LE(right, list->width());
}

TEST_F(HomeViewTest, ProfileCardChannelDescriptionAndImage) {
    // A reference into the state: the edits below change the profile the page shows, once notify
    // is called.
    auto& profile = std::get<servers::Loaded>(state->servers).servers[0].profiles[0];
    profile.channel = "Release";  // not the release channel: shown as it is, muted
    profile.description = "The main world";
    profile.image_url = "https://cdn.example/main.png";
    state->notify();
    EXPECT_TRUE(shows("Release"));
    EXPECT_EQ(text_of("profile-description"), "The main world");
    EXPECT_EQ(find("profile-image"), nullptr);  // not loaded: the plain card

    QImage image(4, 4, QImage::Format_ARGB32);
    // A new QImage of this kind has uninitialised pixels, so it is filled before use.
    image.fill(Qt::red);
    // Images are found by their URL, so the key must equal the profile's image_url. The picture
    // and its shade appear on the next refresh.
    state->images["https://cdn.example/main.png"] = image;
    state->notify();
    EXPECT_NE(find("profile-image"), nullptr);
    EXPECT_NE(find("profile-image-shade"), nullptr);

    // Channel names are compared with case, so "Release" gets the muted grey and only "release"
    // the green.
    EXPECT_EQ(channel_color("Release"), QColor("#9f9fa9"));
    EXPECT_EQ(channel_color("release"), QColor("#22c55e"));
    EXPECT_EQ(channel_color("beta"), QColor("#f59e0b"));
    EXPECT_EQ(channel_color("dev"), QColor("#8b5cf6"));
}

TEST_F(HomeViewTest, MaintenanceBanner) {
    struct Case {
        std::optional<api::Maintenance> maintenance;
        std::optional<QString> text;  // none: no banner
    };
    const QString base = t("home.maintenance");
    // An inactive maintenance shows nothing even if it has a message. A message of blanks alone,
    // including a no-break space, counts as none and leaves the base text. Any other message is
    // appended after a dash with its own spaces kept.
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt},
        {api::Maintenance{false, "later"}, std::nullopt},
        {api::Maintenance{true, std::nullopt}, base},
        {api::Maintenance{true, " \t\u00a0"}, base},
        {api::Maintenance{true, "  back at 18:00 "}, base + " — " + "  back at 18:00 "},
    };
    for (const Case& c : cases) {
        state->remote_config.maintenance = c.maintenance;
        state->notify();
        QWidget* banner = find("maintenance-banner");
        // The same page goes through all cases, so the banner must also appear on a later refresh,
        // not only at construction. The assert on its presence makes the search below it valid.
        ASSERT_EQ(banner != nullptr, c.text.has_value()) << c.text.value_or("-").toStdString();
        if (c.text) {
            EXPECT_TRUE(shows(*c.text, banner)) << c.text->toStdString();
        }
    }
}

TEST_F(HomeViewTest, NewsCardsOpenWebLinksAndDatesFollowTheLanguage) {
    EXPECT_NE(find("news-loading"), nullptr);  // the selected server's news not loaded yet

    // News is stored by server id, and "survival" is the selected server. The three items are a
    // plain web link, a link of another scheme, and a web link with outer blanks, capitals and a
    // "..".
    state->news["survival"] = news::Loaded{{make_news("Patch notes", "https://larkeno.example/news/1", "Fixes"),
                                            make_news("Local note", "mailto:team@larkeno.example"),
                                            make_news("Event", " HTTPS://Larkeno.Example/a/../event \n")}};
    state->images["https://cdn.example/n1.png"] = QImage(2, 2, QImage::Format_ARGB32);
    std::get<news::Loaded>(state->news["survival"]).items[0].image_url = "https://cdn.example/n1.png";
    // The locale is set before notify because the dates are written during the refresh.
    set_current_locale(Locale::English);
    state->notify();

    QWidget* first = find("news-0");
    QWidget* second = find("news-1");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(shows("Patch notes", first));
    EXPECT_TRUE(shows("Fixes", first));
    EXPECT_TRUE(shows("Mar 5, 2025", first));
    ASSERT_NE(find("news-1"), nullptr);
    EXPECT_FALSE(find("news-1")->isEnabled());  // not a web link: shown, not clickable

    auto* card = find<QPushButton>("news-0");
    ASSERT_NE(card, nullptr);
    card->click();
    ASSERT_EQ(urls.opened.size(), 1u);
    EXPECT_EQ(urls.opened[0], QUrl("https://larkeno.example/news/1"));
    // The browser gets the checked URL in its normal form.
    auto* padded = find<QPushButton>("news-2");
    ASSERT_NE(padded, nullptr);
    padded->click();
    ASSERT_EQ(urls.opened.size(), 2u);
    // The outer blanks are trimmed, scheme and host are lowered, and "/a/../event" collapses to
    // "/event".
    EXPECT_EQ(urls.opened[1], QUrl("https://larkeno.example/event"));

    set_current_locale(Locale::French);
    state->notify();
    // The same date now has the day first. The language change reaches the existing page through
    // an ordinary refresh.
    EXPECT_TRUE(shows("05/03/2025", find("news-0")));

    state->news["survival"] = news::Failed{Message("home.news_error")};
    state->notify();
    EXPECT_EQ(text_of("news-status"), t("home.news_error"));
    state->news["survival"] = news::Loaded{};
    state->notify();
    EXPECT_EQ(text_of("news-status"), t("home.news_empty"));
    state->servers = servers::Failed{Message::plain("no server list")};
    state->notify();
    // Without a server list no server is selected, and the news section reads as empty, not as
    // loading or failed.
    EXPECT_EQ(text_of("news-status"), t("home.news_empty"));
}

// Play pressed from the keyboard gives way to the progress card: the focus
// stays on the page instead of moving on to some button, ringed as if Tab
// had been pressed.
TEST_F(HomeViewTest, PlayFromTheKeyboardLeavesNoRingedButton) {
    auto* play = find<QPushButton>("play");
    ASSERT_NE(play, nullptr);
    view->activateWindow();
    QApplication::setActiveWindow(view.get());
    // The Tab reason makes this a keyboard focus, the kind that draws a ring; a mouse focus would
    // not test the case.
    play->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(view->focusWidget(), play);
    // This hides the button that holds the focus, and Qt would by default hand the focus to the
    // next widget in the tab order.
    show(launch::Preparing{false, {}});
    testing::settle();
    EXPECT_EQ(find("play"), nullptr);
    QWidget* focused = view->focusWidget();
    EXPECT_NE(focused, find("cancel-launch"));
    // A button that never had the property yields false, so the check covers every button of the
    // page, hidden ones included.
    for (auto* button : view->findChildren<QPushButton*>())
        EXPECT_FALSE(button->property("kitFocusRing").toBool()) << button->objectName().toStdString();
    // The page itself holds it: the next Tab starts from there.
    EXPECT_EQ(focused, find("home-scroll"));
}

// Records what the widgets below a root paint and lay out while it is installed.
class PaintRecorder : public QObject {
public:
    // A filter on the application sees the events of every object, so widgets created later under
    // the root are covered too.
    explicit PaintRecorder(QWidget* root) : root_(root) { qApp->installEventFilter(this); }
    ~PaintRecorder() override { qApp->removeEventFilter(this); }

    // The painted region of every widget, in the root's coordinates.
    QRegion painted;
    // Tells a tick that painted nothing from one that painted in the right place.
    int paints = 0;
    std::vector<QWidget*> laid_out;  // widgets that received a layout request

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* widget = qobject_cast<QWidget*>(watched);
        // isAncestorOf is false for the widget itself, so the root is compared separately. Events
        // outside the root are ignored.
        if (!widget || (widget != root_ && !root_->isAncestorOf(widget))) return false;
        if (event->type() == QEvent::Paint) {
            ++paints;
            const QRegion region = static_cast<QPaintEvent*>(event)->region();
            // A paint event gives its region in the widget's own coordinates; it is shifted to the
            // root's so that all regions can be joined and compared with the card.
            painted += region.translated(widget->mapTo(root_, QPoint(0, 0)));
        } else if (event->type() == QEvent::LayoutRequest) {
            laid_out.push_back(widget);
        }
        // Returning false lets the event go on to its widget, so recording does not alter what is
        // painted.
        return false;
    }

private:
    QWidget* root_;
};

// A progress tick sets the bar and its labels: nothing outside the progress
// card is laid out or painted, and no widget is made or replaced.
TEST_F(HomeViewTest, AProgressTickRepaintsOnlyTheProgressCard) {
    std::vector<api::NewsItem> items(6, make_news("Patch notes", "https://larkeno.example/news/1", "Fixes"));
    state->news["survival"] = news::Loaded{items};
    show(launch::Preparing{false, {}});
    // Changes the progress inside the current preparing state and announces only the progress
    // topic. std::get throws if no launch is being prepared, so a launch must be shown first.
    auto tick = [&](ProgressValue value) {
        std::get<launch::Preparing>(state->launch_state).progress = value;
        state->notify(Topic::Progress);
    };
    // The first tick moves from no known total to 1 of 100, which brings in the percentage label
    // and may lay out the card anew. It is settled before recording, so the loop measures ordinary
    // ticks only.
    tick({1, 100, stage_number(LaunchStage::Assets)});
    testing::settle();
    QWidget* card = find("launch-card");
    ASSERT_NE(card, nullptr);
    // The card's area is taken in the view's coordinates, the same ones the recorder uses with the
    // view as its root.
    const QRect card_area(card->mapTo(view.get(), QPoint(0, 0)), card->size());
    const auto widgets_before = view->findChildren<QWidget*>();

    for (std::uint64_t done : {2u, 50u, 99u}) {
        // A fresh recorder for each tick starts from empty counts and stops listening at the end
        // of the pass.
        PaintRecorder recorder(view.get());
        tick({done, 100, stage_number(LaunchStage::Assets)});
        testing::settle();
        EXPECT_EQ(text_of("launch-percent"), QString::number(done) + " %");
        // Without this, a tick that painted nothing would pass the area check below.
        EXPECT_GT(recorder.paints, 0);
        EXPECT_TRUE(card_area.contains(recorder.painted.boundingRect()))
            << "painted " << recorder.painted.boundingRect().x() << "," << recorder.painted.boundingRect().y() << " "
            << recorder.painted.boundingRect().width() << "x" << recorder.painted.boundingRect().height();
        for (QWidget* widget : recorder.laid_out)
            EXPECT_TRUE(widget == card || card->isAncestorOf(widget)) << widget->metaObject()->className() << " " << widget->objectName().toStdString() << " parent " << (widget->parentWidget() ? widget->parentWidget()->objectName().toStdString() : "");
    }
    // The lists hold pointers, so a widget that was replaced by an equal one would show up as a
    // difference.
    EXPECT_EQ(view->findChildren<QWidget*>(), widgets_before);
}

}  // namespace
}  // namespace larkeno::app

#include "home_view_test.moc"
