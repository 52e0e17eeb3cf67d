/*
 * Drives the sign-in page from outside, as AppState and a user would. LoginPage makes a state and
 * a visible view; its show() sets a session and notifies the view, and the tests then look up
 * widgets by object name and read what is on screen. Clicks are checked by their effect on the
 * session, on the clipboard or in UrlCatcher, which takes the addresses meant for the browser. The
 * session task is reset where it could change the session behind a test.
 */
#include "views/login_view.h"

#include "i18n.h"
#include "testing/app_fixture.h"
#include "testing/widgets.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QUrl>

namespace larkeno::app {
namespace {

using testing::AppFixture;

// Receives the URLs that the view hands to the browser, instead of a browser.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // The handlers hold for the whole process and are set per scheme, so an address with a scheme
    // other than these two would not be caught. Qt calls the slot by its name, "open".
    UrlCatcher() {
        QDesktopServices::setUrlHandler("http", this, "open");
        QDesktopServices::setUrlHandler("https", this, "open");
    }
    // The handlers belong to the process, not to this object, so they are taken back before the
    // next page sets its own.
    ~UrlCatcher() override {
        QDesktopServices::unsetUrlHandler("http");
        QDesktopServices::unsetUrlHandler("https");
    }
    std::vector<QString> urls;
public Q_SLOTS:
    void open(const QUrl& url) { urls.push_back(url.toString()); }
};

api::DeviceAuthorization authorization(std::string user_code, std::optional<std::string> complete = {}) {
    api::DeviceAuthorization a;
    a.device_code = "device";
    a.user_code = std::move(user_code);
    a.verification_uri = "https://larkeno.example/device";
    a.verification_uri_complete = std::move(complete);
    return a;
}

// Members are destroyed in reverse order: the view goes before the state it reads, and the state
// before the fixture that made it.
struct LoginPage {
    AppFixture fx;
    std::unique_ptr<AppState> state;
    std::unique_ptr<LoginView> view;
    UrlCatcher browser;

    explicit LoginPage(std::function<void(LauncherConfig&)> edit_config = {}) {
        state = fx.make_state(Settings{}, std::move(edit_config));
        // The start-up restore must not overwrite the session a test sets.
        state->session_task.reset();
        view = std::make_unique<LoginView>(state.get());
        view->resize(880, 640);
        view->show();
    }
    // The view has been refreshed when this returns, so the tests read the widgets without running
    // the event loop.
    void show(SessionState session) {
        state->session = std::move(session);
        state->notify();
    }
    // Null for a button that is missing or hidden; the tests use this to check that a body is not
    // on screen.
    QPushButton* button(const char* id) const { return testing::shown_child<QPushButton>(view.get(), id); }
    QString label(const char* id) const {
        auto* label = testing::shown_child<QLabel>(view.get(), id);
        // A missing label gives a marker text, so a comparison fails with the label's name instead
        // of reading a null pointer.
        return label ? label->text() : QString("<missing %1>").arg(id);
    }
    bool shows_text(const QString& text) const { return testing::shows_text(view.get(), text); }
};

// One page goes through the states in turn, so leftovers of an earlier body would be noticed too.
TEST(LoginViewTest, BodyFollowsTheSession) {
    LoginPage page;
    auto* logo = testing::shown_child<QLabel>(page.view.get(), "logo");
    ASSERT_NE(logo, nullptr);
    EXPECT_EQ(logo->size(), QSize(150, 150));
    EXPECT_FALSE(logo->pixmap().isNull());
    EXPECT_EQ(page.label("login-title"), t("login.title"));
    EXPECT_EQ(page.label("login-progress-text"), t("login.restoring"));
    EXPECT_EQ(page.button("sign-in"), nullptr);

    page.show(session::Starting{});
    EXPECT_EQ(page.label("login-progress-text"), t("login.starting"));
    EXPECT_EQ(page.label("login-subtitle"), t("login.subtitle"));

    // Signed out without a notice and without a retry: sign-in and the sign-up row only.
    page.show(session::SignedOut{});
    ASSERT_NE(page.button("sign-in"), nullptr);
    EXPECT_EQ(page.button("sign-in")->text(), t("login.sign_in"));
    EXPECT_NE(page.button("sign-up"), nullptr);
    EXPECT_EQ(page.button("retry"), nullptr);
    EXPECT_EQ(testing::shown_child(page.view.get(), "login-progress-text"), nullptr);
    EXPECT_TRUE(page.shows_text(t("login.no_account")));

    page.show(session::SignedOut{Message::plain("The sign-in failed"), true});
    EXPECT_TRUE(page.shows_text("The sign-in failed"));
    ASSERT_NE(page.button("retry"), nullptr);
    EXPECT_EQ(page.button("retry")->text(), t("login.retry"));

    page.show(session::AwaitingAuthorization{authorization("abcd1234")});
    EXPECT_EQ(page.label("code-title"), t("login.code_title"));
    EXPECT_EQ(page.label("code"), "abcd-1234");
    EXPECT_EQ(page.label("waiting-text"), t("login.waiting"));
    for (const char* id : {"reopen", "copy-code", "cancel"}) EXPECT_NE(page.button(id), nullptr) << id;
    EXPECT_EQ(page.button("sign-in"), nullptr);
    // findChildren() also counts hidden labels, so a second awaiting body would show up here.
    EXPECT_EQ(page.view->findChildren<QLabel*>("code").size(), 1);
}

TEST(LoginViewTest, CodeIsShownAndCopiedInItsDisplayForm) {
    LoginPage page;
    const std::pair<std::string, QString> cases[] = {
        {" AB12cd34 ", "AB12-cd34"},  // eight letters and digits, trimmed
        {" ABCD123 ", "ABCD123"},     // another length: trimmed only
        {"ABCD_123", "ABCD_123"},     // another character
        {"<b>ab</b>", "<b>ab</b>"},   // shown as written, never as markup
    };
    for (const auto& [code, shown] : cases) {
        page.show(session::AwaitingAuthorization{authorization(code)});
        EXPECT_EQ(page.label("code"), shown);
        EXPECT_EQ(page.view->findChild<QLabel*>("code")->textFormat(), Qt::PlainText);
        // Emptied so that the text of the case before cannot pass for this one.
        QGuiApplication::clipboard()->clear();
        page.button("copy-code")->click();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), shown);
    }
}

// The same button is clicked under two authorizations, so it must read the current one and not the
// one it was built with.
TEST(LoginViewTest, ReopenOpensTheCompleteVerificationLinkWhenGiven) {
    LoginPage page;
    page.show(session::AwaitingAuthorization{authorization("abcd1234", "https://larkeno.example/device?code=x")});
    page.button("reopen")->click();
    page.show(session::AwaitingAuthorization{authorization("abcd1234")});
    page.button("reopen")->click();
    EXPECT_EQ(page.browser.urls,
              (std::vector<QString>{"https://larkeno.example/device?code=x", "https://larkeno.example/device"}));

    // A link from the server that is not a web page is never handed to the system.
    page.show(session::AwaitingAuthorization{authorization("abcd1234", "file:///etc/passwd")});
    // The plain address is still a web page here, but it does not stand in for the refused
    // complete one.
    EXPECT_FALSE(page.button("reopen")->isEnabled());
}

TEST(LoginViewTest, SignUpOpensTheWebsiteSignUpPage) {
    const std::pair<std::string, QString> cases[] = {
        {"https://larkeno.example//", "https://larkeno.example/sign-up"},
        {"https://larkeno.example", "https://larkeno.example/sign-up"},
        {"https://larkeno.example/community/", "https://larkeno.example/community/sign-up"},
    };
    for (const auto& [website, expected] : cases) {
        // The website is set before the state is made, so each case needs its own page; its list
        // of caught addresses also starts empty.
        LoginPage page([website = website](LauncherConfig& c) { c.links.website = website; });
        page.show(session::SignedOut{});
        page.button("sign-up")->click();
        EXPECT_EQ(page.browser.urls, std::vector<QString>{expected}) << website;
    }
}

// The website comes first as number 0. The mail link is left out without using up a number, so the
// third entry becomes social-2. The "discord" entry has no label of its own and shows its name as
// the tooltip.
TEST(LoginViewTest, LinkRowShowsOnlyWebLinksNumberedInOrder) {
    LoginPage page([](LauncherConfig& c) { c.links.website = "https://larkeno.example/"; });
    page.state->remote_config.socials = {
        {"discord", "https://discord.example/invite", std::nullopt},
        {"mail", "mailto:team@larkeno.example", std::string("Mail")},
        {"twitter", "https://x.example/larkeno", std::string("X")},
    };
    page.show(session::SignedOut{});
    ASSERT_NE(page.button("social-0"), nullptr);
    EXPECT_EQ(page.button("social-0")->toolTip(), t("nav.website"));
    EXPECT_EQ(page.button("social-1")->toolTip(), "discord");
    EXPECT_EQ(page.button("social-2")->toolTip(), "X");
    EXPECT_EQ(page.button("social-3"), nullptr);
    page.button("social-2")->click();
    EXPECT_EQ(page.browser.urls, std::vector<QString>{"https://x.example/larkeno"});
}

TEST(LoginViewTest, ButtonsCallTheSessionOperations) {
    LoginPage page;
    page.show(session::SignedOut{std::nullopt, true});
    page.button("retry")->click();
    EXPECT_TRUE(std::holds_alternative<session::Restoring>(page.state->session));
    // Retry started a task; ending it keeps the session as the test sets it next.
    page.state->session_task.reset();

    page.show(session::AwaitingAuthorization{authorization("abcd1234")});
    page.button("cancel")->click();
    ASSERT_TRUE(std::holds_alternative<session::SignedOut>(page.state->session));
    // The page already shows the new state.
    ASSERT_NE(page.button("sign-in"), nullptr);
    // Lets events left over from the cancel run before the next sign-in starts.
    testing::pump_events(std::chrono::milliseconds(10));

    page.button("sign-in")->click();
    ASSERT_TRUE(std::holds_alternative<session::Starting>(page.state->session));
    EXPECT_EQ(page.label("login-progress-text"), t("login.starting"));
    page.state->session_task.reset();
}

}  // namespace
}  // namespace larkeno::app

#include "login_view_test.moc"
