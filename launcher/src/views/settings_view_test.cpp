/*
 * Opens the settings page on a fixture-built AppState and checks both directions of its binding.
 * In one direction a test changes the state, calls notify, and looks at the widgets. In the other
 * it moves a slider, types or clicks, and reads what reached state->settings or launch_state.
 * Replies and background work arrive through the event loop, so those results are awaited with
 * wait_until, while the effect of a click is checked at once. Widgets are looked up by id, and
 * comparing their pointers before and after a change shows that the page updates in place instead
 * of being rebuilt. The locale is shared by the whole process, so tests that switch the language
 * note it first and put it back.
 */
#include "views/settings_view.h"

#include "i18n.h"
#include "lib.h"
#include "platform.h"
#include "testing/app_fixture.h"
#include "testing/widgets.h"

#include <QAbstractButton>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QApplication>
#include <QPushButton>
#include <QSlider>
#include <QUrl>
#include <gtest/gtest.h>

#include <filesystem>

namespace larkeno::app {
namespace {

using namespace std::chrono_literals;
using testing::AppFixture;

// Records the folders the view asks the system to open.
class OpenedUrls : public QObject {
    Q_OBJECT
public:
    // The handler is set for the whole process, so the object must exist before the click under
    // test; from then on file URLs land in open instead of a file manager.
    OpenedUrls() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    // Without this a later request for a file URL would be sent to a destroyed object.
    ~OpenedUrls() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    // Kept in the order of the clicks, so tests can tell by index which click opened which folder.
    std::vector<QUrl> urls;
public Q_SLOTS:
    // Qt calls this by the name given to setUrlHandler, so it has to stay a slot with this name
    // and a single QUrl parameter.
    void open(const QUrl& url) { urls.push_back(url); }
};

// Takes the view by reference, so tests can pass the page without writing an address each time.
bool shows_text(const QWidget& view, const QString& text) { return testing::shows_text(&view, text); }

// With no version the profile's java stays unset; with 21 it holds a JavaSpec of 21, which the
// page then prefers to the configured version.
api::GameServer server_with_profile(std::optional<std::uint32_t> java) {
    api::Profile profile;
    profile.id = "survival";
    profile.name = "Survival";
    if (java) profile.java = api::JavaSpec{*java};
    api::GameServer server;
    server.id = "main";
    server.name = "Main";
    server.profiles.push_back(profile);
    return server;
}

TEST(SettingsViewHelpers, GigabytesLabel) {
    // The label is the size divided by 1024 with at most two decimals and no trailing zeros: 2304
    // gives 2.25, 15876 gives 15.504 and so 15.5, and 16383 gives 15.999 and so 16.
    const std::pair<std::uint32_t, const char*> cases[] = {
        {4096, "4"}, {1536, "1.5"}, {2304, "2.25"}, {1280, "1.25"}, {768, "0.75"}, {1024, "1"}, {0, "0"}, {16128, "15.75"},
        // Machine sizes that round to a whole number keep no dangling point.
        {16383, "16"}, {15876, "15.5"}, {32765, "32"},
    };
    // The expected text goes through the same translation as the label, so the check holds in
    // whichever locale is current.
    for (const auto& [mib, value] : cases)
        EXPECT_EQ(gigabytes_label(mib), t_args("settings.gigabytes", {{"value", QString::fromLatin1(value)}})) << mib;
}

TEST(SettingsViewHelpers, ParseDimension) {
    // Surrounding white space is dropped, the no-break and em spaces included, and one leading
    // plus is allowed. A 0 is a parsed number, not a failure; the resolution test relies on that
    // difference. The upper limit is the 32-bit one: 4294967295 parses and 4294967296 does not.
    const std::pair<const char*, std::optional<std::uint32_t>> cases[] = {
        {"1920", 1920},       {" 1280 ", 1280},         {"+720", 720},  {"\u00a0\t800\u2003", 800},
        {"0", 0},             {"4294967295", 4294967295u}, {"", std::nullopt}, {"   ", std::nullopt},
        {"-720", std::nullopt}, {"12a", std::nullopt},   {"1 2", std::nullopt}, {"+", std::nullopt},
        {"++1", std::nullopt}, {"99999999999", std::nullopt}, {"4294967296", std::nullopt},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(parse_dimension(QString::fromUtf8(input)), expected) << input;
}

TEST(SettingsViewHelpers, SliderMaximum) {
    // Totals are rounded down to a multiple of 256: 16200 becomes 63 * 256 = 16128 and 3000
    // becomes 11 * 256 = 2816. The result never goes under 2048, so 1900 and 1000 both give that,
    // and an unknown total gives 16384.
    const std::pair<std::optional<std::uint64_t>, int> cases[] = {
        {16384, 16384}, {16200, 16128}, {3000, 2816}, {1900, 2048}, {1000, 2048}, {std::nullopt, 16384},
    };
    for (const auto& [total, expected] : cases) EXPECT_EQ(memory_slider_maximum(total), expected);
}

// The view holds a plain pointer to the state, so each test declares the state before the page;
// the page is then destroyed first.
class SettingsViewTest : public ::testing::Test {
protected:
    // A member, so it outlives the states and pages that the test bodies create as locals.
    AppFixture fx;

    std::unique_ptr<AppState> make_state(Settings settings = {}) { return fx.make_state(std::move(settings)); }

    // The page as the window shows it.
    static std::unique_ptr<SettingsView> open(AppState& state) {
        auto view = std::make_unique<SettingsView>(&state);
        view->resize(880, 680);
        view->show();
        return view;
    }
    // The shown widget of that id, or null.
    template <class W = QPushButton>
    static W* find(const QWidget& view, const char* id) {
        // Null also means "there but hidden", which is how tests check that a button such as
        // reset-java is not offered.
        return testing::shown_child<W>(&view, QString::fromLatin1(id));
    }
};

TEST_F(SettingsViewTest, WidgetsShowTheStoredSettings) {
    Settings settings;
    settings.memory_max_mb = 3072;
    settings.memory_min_mb = 1536;
    settings.jvm_args = "-Xss1M";
    settings.resolution_width = 1280;
    settings.fullscreen = true;
    settings.auto_connect = false;
    auto state = make_state(settings);
    // Set before the page opens, since no notify follows. 8192 is already a multiple of 256, so
    // the slider maximum below equals it exactly.
    state->total_memory_mb = 8192;
    auto page = open(*state);
    SettingsView& view = *page;

    auto* max = find<QSlider>(view, "memory-max");
    auto* min = find<QSlider>(view, "memory-min");
    ASSERT_TRUE(max && min);
    // The two sliders have different lower ends, so the minimum can be set below the least value
    // the maximum allows.
    EXPECT_EQ(max->minimum(), 1024);
    EXPECT_EQ(min->minimum(), 512);
    EXPECT_EQ(max->maximum(), 8192);
    EXPECT_EQ(min->maximum(), 8192);
    EXPECT_EQ(max->value(), 3072);
    EXPECT_EQ(min->value(), 1536);
    EXPECT_TRUE(shows_text(view, gigabytes_label(3072)));
    EXPECT_TRUE(shows_text(view, gigabytes_label(1536)));

    EXPECT_EQ(find<QLineEdit>(view, "jvm-args")->text(), "-Xss1M");
    EXPECT_EQ(find<QLineEdit>(view, "jvm-args")->placeholderText(), "-XX:+UseZGC");
    EXPECT_EQ(find<QLineEdit>(view, "resolution-width")->text(), "1280");
    // The height was left unset: the box is empty and only its placeholder shows a number, so an
    // unset side cannot be mistaken for a stored one.
    EXPECT_EQ(find<QLineEdit>(view, "resolution-height")->text(), "");
    EXPECT_EQ(find<QLineEdit>(view, "resolution-height")->placeholderText(), "480");
    EXPECT_TRUE(find<QAbstractButton>(view, "fullscreen")->isChecked());
    EXPECT_FALSE(find<QAbstractButton>(view, "auto-connect")->isChecked());
    for (const char* id : {"language-0", "language-1", "language-2", "after-launch-0", "after-launch-1",
                           "after-launch-2", "open-folder", "verify-files", "check-updates", "choose-java"})
        EXPECT_TRUE(find(view, id)) << id;

    // Without a chosen Java: the managed text and only the choose button.
    EXPECT_FALSE(find(view, "reset-java"));
    // No server is loaded here, so the version comes from the launcher's configuration; with a
    // selected profile it comes from the profile.
    EXPECT_TRUE(shows_text(view, t_args("settings.java_managed",
                                        {{"version", QString::number(state->core.config.java.major_version)}})));
    // Writing to the settings directly tells nobody, so the notify after it is what makes the page
    // look again.
    state->settings.java_path = fx.dir / "jdk" / "bin" / "java";
    state->notify();
    EXPECT_TRUE(find(view, "reset-java"));
    EXPECT_TRUE(shows_text(view, QString::fromStdString(path_display(*state->settings.java_path))));
}

TEST_F(SettingsViewTest, UnknownMemoryShowsAQuestionMark) {
    auto state = make_state();
    // With no total the slider still needs a range and takes the 16384 fallback, while the hint
    // must not pass that number off as the machine's memory.
    state->total_memory_mb.reset();
    auto page = open(*state);
    SettingsView& view = *page;
    EXPECT_EQ(find<QSlider>(view, "memory-max")->maximum(), 16384);
    EXPECT_TRUE(shows_text(view, t_args("settings.memory_hint", {{"total", "?"}})));
}

TEST_F(SettingsViewTest, UnterminatedQuoteBannerFollowsTheStoredText) {
    auto state = make_state();
    auto page = open(*state);
    SettingsView& view = *page;
    const QString invalid = t("settings.jvm_args_invalid");
    EXPECT_FALSE(shows_text(view, invalid));
    // Both kinds of quote are tried, first open and then closed. The closed cases come last, so
    // they also prove that a banner already on the page goes away.
    for (const auto& [args, banner] : {std::pair{"-Dname=\"open", true}, std::pair{"-Dname='open", true},
                                       std::pair{"-Dname=\"closed\"", false}, std::pair{"-Dname='a b'", false}}) {
        // Goes past the input on purpose: the banner has to follow the stored arguments, also when
        // nobody typed them.
        state->settings.jvm_args = args;
        state->notify();
        EXPECT_EQ(shows_text(view, invalid), banner) << args;
    }
}

TEST_F(SettingsViewTest, UpdateRowFollowsTheStatus) {
    auto state = make_state();
    auto page = open(*state);
    SettingsView& view = *page;
    struct Case {
        UpdateStatus status;
        // Empty when the status shows no line at all, as for Idle.
        std::optional<QString> line;
        bool enabled;
    };
    // The button is off while a check or an installation is under way and when updates are
    // disabled. It stays on after a result, a failure included, so the user can try again.
    const Case cases[] = {
        {{UpdateStatusKind::Disabled, {}}, t("update.disabled"), false},
        {{UpdateStatusKind::Idle, {}}, std::nullopt, true},
        {{UpdateStatusKind::Checking, {}}, t("update.checking"), false},
        {{UpdateStatusKind::UpToDate, {}}, t("update.up_to_date"), true},
        {{UpdateStatusKind::Available, "0.2.0"}, t_args("update.available", {{"version", "0.2.0"}}), true},
        {{UpdateStatusKind::Installing, {}}, t("update.installing"), false},
        {{UpdateStatusKind::Failed, {}}, t("update.failed"), true},
    };
    // Each status is tested against all of these lines, not just its own, so a line left over from
    // the case before fails the test.
    const QStringList all_lines = {t("update.disabled"), t("update.checking"), t("update.up_to_date"),
                                   t_args("update.available", {{"version", "0.2.0"}}), t("update.installing"),
                                   t("update.failed")};
    for (const auto& c : cases) {
        state->update_status = c.status;
        state->notify();
        // Printed with a failure to tell which case it was.
        const int kind = int(c.status.kind);
        EXPECT_EQ(find(view, "check-updates")->isEnabled(), c.enabled) << kind;
        // An empty optional equals no string, so for Idle this expects every line to be absent.
        for (const QString& line : all_lines) EXPECT_EQ(shows_text(view, line), c.line == line) << kind;
    }
    // The version row does not depend on the status: it is still there after the last case.
    EXPECT_TRUE(shows_text(view, t_args("settings.version", {{"version", launcher_version}})));
}

TEST_F(SettingsViewTest, CheckUpdatesStartsAManualCheck) {
    // The configured endpoint below has {{target}} where this path has the platform's name, so the
    // route matches only if the placeholder is filled in.
    const std::string path = "/u/" + std::string(platform::os_name);
    fx.api.route("GET", path).respond(500);
    auto state = fx.make_state(Settings{}, [&](LauncherConfig& c) {
        c.updater.endpoint = "/u/{{target}}";
        c.updater.pubkey = "key";
    });
    // Starting from Idle, the Checking seen below can only come from the click.
    ASSERT_TRUE(testing::wait_until([&] { return state->update_status.kind == UpdateStatusKind::Idle; }));
    auto page = open(*state);
    SettingsView& view = *page;
    find(view, "check-updates")->click();
    // The click changes the status before it returns and the reply is handled later, so this needs
    // no waiting.
    EXPECT_EQ(state->update_status.kind, UpdateStatusKind::Checking);
    EXPECT_FALSE(find(view, "check-updates")->isEnabled());
    // A manual check that fails says so.
    ASSERT_TRUE(testing::wait_until([&] { return state->update_status.kind == UpdateStatusKind::Failed; }));
    EXPECT_TRUE(find(view, "check-updates")->isEnabled());
}

TEST_F(SettingsViewTest, GameFilesRowWithoutAProfile) {
    auto state = make_state();
    auto page = open(*state);
    SettingsView& view = *page;
    // Without a selected profile there are no game files to verify.
    EXPECT_FALSE(find(view, "verify-files")->isEnabled());

    // Created before the click; otherwise the folder would really be opened.
    OpenedUrls opened;
    find(view, "open-folder")->click();
    ASSERT_EQ(opened.urls.size(), 1u);
    // With no profile the button falls back to the root of the data directory.
    EXPECT_EQ(opened.urls[0], QUrl::fromLocalFile(QString::fromStdString(state->core.data_dir.root.string())));

    // A launch notice also appears on this page. Plain text is used, so the check does not depend
    // on a translation.
    Notice notice{Message::plain("files verified"), NoticeKind::Success};
    state->launch_notice = notice;
    state->notify();
    EXPECT_TRUE(shows_text(view, notice.message.text()));
}

// ---- edits: each goes through the state's settings operations ----

TEST_F(SettingsViewTest, MemorySlidersStoreAndFollowTheNormalisedValues) {
    // Start values with room on both sides: the maximum can go up without touching the minimum,
    // then down past it.
    Settings settings;
    settings.memory_max_mb = 4096;
    settings.memory_min_mb = 2048;
    auto state = make_state(settings);
    state->total_memory_mb = 8192;
    auto page = open(*state);
    SettingsView& view = *page;
    auto* max = find<QSlider>(view, "memory-max");
    auto* min = find<QSlider>(view, "memory-min");

    // setValue emits the same signal as a drag, so this takes the path of a user's edit.
    max->setValue(6144);
    EXPECT_EQ(state->settings.memory_max_mb, 6144u);
    EXPECT_TRUE(shows_text(view, gigabytes_label(6144)));

    // Below the minimum: the minimum follows, slider included.
    max->setValue(1280);
    // The maximum wins in both directions. Lowered to 1280 it pulls the stored 2048 down with it,
    // whereas a minimum raised to 3072 is cut back to 1280 and does not push the maximum up.
    EXPECT_EQ(state->settings.memory_max_mb, 1280u);
    EXPECT_EQ(state->settings.memory_min_mb, 1280u);
    EXPECT_EQ(min->value(), 1280);

    // Above the maximum: the minimum goes back to it.
    min->setValue(3072);
    // The slider had already moved to 3072 by itself, so the page has to set it back to the stored
    // value.
    EXPECT_EQ(state->settings.memory_min_mb, 1280u);
    EXPECT_EQ(min->value(), 1280);
    EXPECT_EQ(max->value(), 1280);
}

TEST_F(SettingsViewTest, MaximumSliderJumpsBackOnASmallMachine) {
    auto state = make_state();
    state->total_memory_mb = 1000;
    // The total was set after the state was made, so the settings are normalised again to fit it
    // before the page reads them.
    state->settings.normalize(state->total_memory_mb);
    auto page = open(*state);
    SettingsView& view = *page;
    auto* max = find<QSlider>(view, "memory-max");
    // The slider reaches further than the settings allow: its range never ends below 2048, but
    // with 1000 MB the stored maximum is held at 1024. A move to 2048 is therefore stored as 1024
    // and the handle returns.
    EXPECT_EQ(max->maximum(), 2048);
    EXPECT_EQ(max->value(), 1024);
    max->setValue(2048);
    EXPECT_EQ(state->settings.memory_max_mb, 1024u);
    EXPECT_EQ(max->value(), 1024);
}

TEST_F(SettingsViewTest, TextInputsStoreWhatIsTypedAndKeepIt) {
    auto state = make_state();
    auto page = open(*state);
    SettingsView& view = *page;
    auto* jvm = find<QLineEdit>(view, "jvm-args");
    auto* width = find<QLineEdit>(view, "resolution-width");
    auto* height = find<QLineEdit>(view, "resolution-height");

    // Focused as during real typing, when a rebuilt or rewritten input would hurt most.
    jvm->setFocus();
    // The leading space and the open quote are both deliberate: the text is stored as typed even
    // while it is invalid, and the banner reports it.
    jvm->setText(QStringLiteral(" -Xss2M \"-Dname=a b"));
    EXPECT_EQ(state->settings.jvm_args, " -Xss2M \"-Dname=a b");  // not trimmed
    EXPECT_TRUE(shows_text(view, t("settings.jvm_args_invalid")));
    // The input was not rebuilt by the render its edit caused.
    EXPECT_EQ(find<QLineEdit>(view, "jvm-args"), jvm);
    EXPECT_TRUE(jvm->isVisibleTo(&view));

    width->setText(QStringLiteral(" 1920 "));
    // The box keeps its spaces while the stored number is the parsed 1920. One side alone may be
    // stored, the other stays unset.
    EXPECT_EQ(state->settings.resolution_width, 1920u);
    EXPECT_EQ(state->settings.resolution_height, std::nullopt);
    height->setText(QStringLiteral("+1080"));
    EXPECT_EQ(state->settings.resolution_height, 1080u);

    // 0 on one side unsets both; the boxes keep what was typed.
    height->setText(QStringLiteral("0"));
    EXPECT_EQ(state->settings.resolution_width, std::nullopt);
    EXPECT_EQ(state->settings.resolution_height, std::nullopt);
    EXPECT_EQ(width->text(), " 1920 ");
    EXPECT_EQ(height->text(), "0");

    // Unlike 0, text that does not parse unsets only its own side. The width returns to 1920
    // because its box still holds " 1920 ", although the stored value had been cleared.
    height->setText(QStringLiteral("-720"));
    EXPECT_EQ(state->settings.resolution_width, 1920u);
    EXPECT_EQ(state->settings.resolution_height, std::nullopt);
    // The same pointer after all these edits means the input survived every refresh they caused.
    EXPECT_EQ(find<QLineEdit>(view, "resolution-width"), width);
    EXPECT_TRUE(width->isVisibleTo(&view));
}

TEST_F(SettingsViewTest, SwitchesAndOptionGroupsCallTheirOperations) {
    Settings settings;
    // A chosen Java is needed for the reset button to be shown at all.
    settings.java_path = fx.dir / "java";
    auto state = make_state(settings);
    auto page = open(*state);
    SettingsView& view = *page;
    // The language buttons below change the locale of the whole process; it is put back once their
    // texts are checked.
    const Locale locale = current_locale();

    find<QAbstractButton>(view, "fullscreen")->click();
    EXPECT_TRUE(state->settings.fullscreen);
    EXPECT_TRUE(find<QAbstractButton>(view, "fullscreen")->isChecked());
    find<QAbstractButton>(view, "auto-connect")->click();
    EXPECT_FALSE(state->settings.auto_connect);

    find(view, "after-launch-2")->click();
    EXPECT_EQ(state->settings.after_launch, AfterLaunch::Close);
    // The stored option is the highlighted one.
    EXPECT_EQ(find(view, "after-launch-2")->property("kitStyle").toString(), "primary");
    // An option that is not stored must lose the highlight, so one of the others is checked as
    // well.
    EXPECT_EQ(find(view, "after-launch-0")->property("kitStyle").toString(), "ghost");
    find(view, "after-launch-1")->click();
    EXPECT_EQ(state->settings.after_launch, AfterLaunch::Minimize);

    auto* width = find<QLineEdit>(view, "resolution-width");
    // Typed before the language changes, so that a rebuilt row would lose it or its widget.
    width->setText(QStringLiteral("1600"));
    find(view, "language-2")->click();
    EXPECT_EQ(state->settings.language, Language::En);
    find(view, "language-1")->click();
    EXPECT_EQ(state->settings.language, Language::Fr);
    // The rows around the inputs change language; the inputs stay with their text.
    EXPECT_TRUE(shows_text(view, t("settings.resolution")));
    EXPECT_EQ(find<QLineEdit>(view, "resolution-width"), width);
    EXPECT_EQ(width->text(), "1600");
    EXPECT_TRUE(width->isVisibleTo(&view));
    set_current_locale(locale);

    // Clearing the path also takes the button away, as nothing is left to reset.
    find(view, "reset-java")->click();
    EXPECT_FALSE(state->settings.java_path);
    EXPECT_FALSE(find(view, "reset-java"));
}

TEST_F(SettingsViewTest, SelectedProfileDecidesJavaVersionVerifyAndFolder) {
    auto state = make_state();
    // No profile is picked by hand; with this single one loaded, the page treats it as selected.
    state->servers = servers::Loaded{{server_with_profile(21)}};
    state->notify();
    auto page = open(*state);
    SettingsView& view = *page;
    // 21 is the profile's own version, which replaces the configured one.
    EXPECT_TRUE(shows_text(view, t_args("settings.java_managed", {{"version", "21"}})));
    EXPECT_TRUE(find(view, "verify-files")->isEnabled());

    // While a game is prepared or runs, no verification; a running one shows it is busy.
    state->launch_state = launch::Preparing{true, {}};
    state->notify();
    // The first field of Preparing is verify_only. Both values disable the button, but only true
    // makes it look busy, since otherwise a game launch is what is being prepared.
    EXPECT_FALSE(find(view, "verify-files")->isEnabled());
    EXPECT_TRUE(find(view, "verify-files")->property("kitLoading").toBool());
    state->launch_state = launch::Preparing{false, {}};
    state->notify();
    EXPECT_FALSE(find(view, "verify-files")->isEnabled());
    EXPECT_FALSE(find(view, "verify-files")->property("kitLoading").toBool());
    state->launch_state = launch::Running{QStringLiteral("Survival")};
    state->notify();
    EXPECT_FALSE(find(view, "verify-files")->isEnabled());
    state->launch_state = launch::Idle{};
    state->notify();
    // A verification needs the session: let the restore end, then sign in.
    ASSERT_TRUE(testing::wait_until([&] { return std::holds_alternative<session::SignedOut>(state->session); }));
    // Set only after the restore has ended, because its result would overwrite this session.
    state->session = session::SignedIn{"token", api::User{}};
    find(view, "verify-files")->click();
    // Points into launch_state, so it is read before cancel_launch changes that state.
    const auto* verifying = std::get_if<launch::Preparing>(&state->launch_state);
    ASSERT_TRUE(verifying);
    EXPECT_TRUE(verifying->verify_only);
    // Ends the preparation the click began, so the rest of the test runs without it.
    state->cancel_launch();

    // The profile's folder once it exists, the data directory before.
    OpenedUrls opened;
    find(view, "open-folder")->click();
    // The path is only computed here. The first click finds no such folder and opens the root; the
    // second comes after the folder is created, which shows that the disk is looked at on each
    // click.
    const auto instance = state->core.data_dir.instance_dir("survival");
    std::filesystem::create_directories(instance);
    find(view, "open-folder")->click();
    ASSERT_EQ(opened.urls.size(), 2u);
    EXPECT_EQ(opened.urls[0], QUrl::fromLocalFile(QString::fromStdString(state->core.data_dir.root.string())));
    EXPECT_EQ(opened.urls[1], QUrl::fromLocalFile(QString::fromStdString(instance.string())));
}

// Every change the page shows is made in place: where the user scrolled to,
// the focused input with its caret, and a menu open on it all stay. Pressing
// "Verify files" at the bottom shows its busy look and then its banner there.
TEST_F(SettingsViewTest, ChangesKeepTheScrollFocusCaretAndOpenMenu) {
    auto state = make_state();
    state->servers = servers::Loaded{{server_with_profile(21)}};
    ASSERT_TRUE(testing::wait_until([&] { return std::holds_alternative<session::SignedOut>(state->session); }));
    state->session = session::SignedIn{"token", api::User{}};
    // Made by hand instead of with open, because the page must be too low for its content, or
    // nothing would scroll.
    auto view = std::make_unique<SettingsView>(state.get());
    view->resize(880, 420);
    view->show();
    // Lets the layout finish, so the scroll range read next is the final one.
    testing::settle();
    auto* bar = view->findChild<QScrollArea*>("settings-scroll")->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    // Away from both ends, so a jump in either direction changes the value.
    bar->setValue(bar->maximum() * 2 / 3);
    const int scrolled = bar->value();
    view->activateWindow();
    // Focus belongs to the active window, so the view is made active before the input is focused.
    QApplication::setActiveWindow(view.get());
    auto* jvm = find<QLineEdit>(*view, "jvm-args");
    jvm->setFocus(Qt::OtherFocusReason);
    jvm->setText(QStringLiteral("-Xss2M -Xmx"));
    // setText leaves the caret at the end, here 11. At 3 it would visibly move if a refresh wrote
    // the text again.
    jvm->setCursorPosition(3);
    // The caller owns this menu. It is declared after the view and so destroyed before the input
    // it belongs to.
    std::unique_ptr<QMenu> menu(jvm->createStandardContextMenu());
    menu->popup(jvm->mapToGlobal(QPoint(0, 0)));
    auto* verify = find(*view, "verify-files");
    // A snapshot of the whole widget tree. Comparing it after each change catches a widget that
    // was created, deleted or moved, even if the page looks the same.
    const auto widgets = view->findChildren<QWidget*>();

    const Locale locale = current_locale();
    // Run in this order, because later steps build on earlier ones: the verification is started
    // and cancelled before its result is shown. The added quote leaves the arguments unterminated,
    // so the second step also makes a banner appear.
    const std::vector<std::function<void()>> changes = {
        [&] { state->set_fullscreen(true); },
        [&] { state->update_settings([](Settings& s) { s.jvm_args = "-Xss2M -Xmx\""; }); },
        [&] {
            verify->click();
            EXPECT_TRUE(verify->property("kitLoading").toBool());
            state->cancel_launch();  // no pipeline run: the test sets the result
        },
        [&] {
            state->set_launch_state(launch::Idle{});
            state->launch_notice = Notice{Message("launch.verified"), NoticeKind::Success};
            // The notice is assigned after set_launch_state, so it needs a notification of its
            // own.
            state->notify(Topic::Launch);
        },
        [&] { state->set_language(locale == Locale::English ? Language::Fr : Language::En); },
        [&] { state->check_for_update(true); },
    };
    for (std::size_t i = 0; i < changes.size(); ++i) {
        SCOPED_TRACE(i);
        changes[i]();
        // Scrolling and focus may move only when pending layout work runs, so it is finished
        // before the checks.
        testing::settle();
        EXPECT_EQ(bar->value(), scrolled);
        EXPECT_EQ(view->focusWidget(), jvm);
        EXPECT_EQ(jvm->cursorPosition(), 3);
        EXPECT_TRUE(menu->isVisible());
        EXPECT_EQ(view->findChildren<QWidget*>(), widgets);
    }
    // The notice must have survived the language change and the update check that came after it;
    // its text is now expected in the new language.
    ASSERT_TRUE(state->launch_notice);
    EXPECT_TRUE(shows_text(*view, state->launch_notice->message.text()));

    // "Verify files" pressed from the keyboard turns busy: the focus goes to
    // the page, not on to "Check for updates" with a ring.
    menu->hide();
    // Focus by Tab is what makes a focus ring appear. Qt hands the focus to the next widget when a
    // focused one is disabled, so the page has to take it first.
    verify->setFocus(Qt::TabFocusReason);
    verify->click();
    EXPECT_FALSE(verify->isEnabled());
    EXPECT_EQ(view->focusWidget(), view->findChild<QScrollArea*>("settings-scroll"));
    EXPECT_FALSE(find(*view, "check-updates")->property("kitFocusRing").toBool());
    // Stops the verification just started before the language is put back.
    state->cancel_launch();
    set_current_locale(locale);
    state->set_language(Language::Auto);
}

}  // namespace
}  // namespace larkeno::app

#include "settings_view_test.moc"
