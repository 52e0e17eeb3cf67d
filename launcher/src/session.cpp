#include "i18n.h"
#include "log.h"
#include "runtime.h"
#include "state.h"
#include "web_link.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QUrl>
#include <QWindow>
#include <utility>

namespace larkeno::app {

namespace {

constexpr std::string_view log_target = "larkeno_launcher::state";

// The stored token checked against the API: nothing stored, the signed-in
// account, or why the token is not usable.
Result<std::optional<auth::SignIn>> restore_session_task(auth::SessionStore store, api::ApiClient api,
                                                         std::stop_token stop) {
    auto load = runtime::spawn_blocking([store] { return store.load(); });
    auto loaded = load.get(stop);
    if (!loaded || !*loaded) return std::optional<auth::SignIn>{};
    std::string token = std::move(**loaded);

    auto user = api.me(token, stop);
    if (user) return std::optional<auth::SignIn>{auth::SignIn{std::move(token), std::move(*user)}};
    if (user.error().is<error::Unauthorized>()) {
        // The server no longer knows this token: forget it. Whether that
        // works changes nothing for the user, who signs in again anyway.
        auto clear = runtime::spawn_blocking([store] { (void)store.clear(); });
        (void)clear.get(stop);
    }
    // Any other failure keeps the token for a retry.
    return std::move(user).error();
}

void clear_stored_session(const auth::SessionStore& store) {
    if (auto cleared = store.clear(); !cleared)
        log::warn(log_target, "unable to clear the stored session", {{"error", cleared.error().message()}});
}

}  // namespace

void AppState::restore_session() {
    session = session::Restoring{};
    notify(Topic::Session);
    session_task = spawn_foreground(
        this,
        [store = session_store, api = core.api](std::stop_token stop) {
            return restore_session_task(store, api, std::move(stop));
        },
        [this](Result<std::optional<auth::SignIn>> result) {
            if (!result) {
                if (result.error().is<error::Unauthorized>()) {
                    session = session::SignedOut{Message("login.session_expired"), false};
                } else {
                    session = session::SignedOut{Message(result.error()), true};
                }
            } else if (!*result) {
                session = session::SignedOut{};
            } else {
                set_signed_in(std::move((*result)->token), std::move((*result)->user));
            }
            notify(Topic::Session | Topic::Page);
        });
}

void AppState::sign_in() {
    session = session::Starting{};
    notify(Topic::Session);
    api::ApiClient api = core.api;
    session_task = spawn_foreground(
        this, [api](std::stop_token stop) { return api.start_device_authorization(std::move(stop)); },
        [this, api, store = session_store, clock = sign_in_clock](Result<api::DeviceAuthorization> started) {
            if (!started) {
                session = session::SignedOut{Message(started.error()), false};
                notify(Topic::Session);
                return;
            }
            api::DeviceAuthorization authorization = std::move(*started);
            const std::string& link =
                authorization.verification_uri_complete ? *authorization.verification_uri_complete
                                                        : authorization.verification_uri;
            // Only web pages go to the browser (the same rule as the sign-in
            // page's reopen button): a URL that the system would hand to
            // another kind of handler is refused.
            if (const auto url = web_link(link)) {
                if (open_browser) {
                    open_browser(url->toString());
                } else {
                    QDesktopServices::openUrl(*url);
                }
            } else {
                log::warn(log_target, "refusing to open the verification page");
            }
            session = session::AwaitingAuthorization{authorization};
            notify(Topic::Session);

            // Replacing the slot from inside this closure is safe: the bridge
            // has already taken the closure out of the finished task.
            session_task = spawn_foreground(
                this,
                [api, store, clock, authorization = std::move(authorization)](std::stop_token stop) {
                    return auth::finish_sign_in(store, api, authorization, std::move(stop), clock);
                },
                [this](Result<auth::SignIn> finished) {
                    if (!finished) {
                        // error_message gives a denied or expired sign-in its own text.
                        session = session::SignedOut{Message(finished.error()), false};
                        notify(Topic::Session);
                        return;
                    }
                    set_signed_in(std::move(finished->token), std::move(finished->user));
                    // The user comes back from the browser.
                    if (activate_application) {
                        activate_application();
                    } else {
                        for (QWindow* window : QGuiApplication::topLevelWindows()) {
                            if (!window->isVisible()) continue;
                            window->raise();
                            window->requestActivate();
                        }
                    }
                    notify(Topic::Session | Topic::Page);
                });
        });
}

void AppState::cancel_sign_in() {
    session_task.reset();
    session = session::SignedOut{};
    notify(Topic::Session);
}

void AppState::sign_out() {
    if (const std::string* token = session_token()) {
        runtime::spawn_detached([api = core.api, token = *token](std::stop_token stop) {
            if (auto revoked = api.sign_out(token, std::move(stop)); !revoked)
                log::warn(log_target, "unable to revoke the session", {{"error", revoked.error().message()}});
        });
    }
    end_session(std::nullopt);
}

void AppState::end_session(std::optional<Message> notice) {
    runtime::spawn_blocking([store = session_store] { clear_stored_session(store); }).detach();
    session_task.reset();
    // A running game outlives the session; only a preparation stops.
    if (!std::holds_alternative<launch::Running>(launch_state)) {
        launch_job.reset();
        progress_task.reset();
        launch_state = launch::Idle{};
    }
    servers = servers::Loading{};
    news.clear();
    picked_skin.reset();
    skin_notice.reset();
    current_skin = CurrentSkin{};
    skin_model = api::SkinVariant::Classic;
    skin_busy = false;
    session = session::SignedOut{std::move(notice), false};
    notify(Topic::Session | Topic::Servers | Topic::News | Topic::Skin | Topic::Launch);
}

void AppState::set_signed_in(std::string token, api::User user) {
    session = session::SignedIn{std::move(token), std::move(user)};
    page = Page::Home;
    load_profiles();
    load_current_skin();
}

const std::string* AppState::session_token() const {
    const auto* signed_in = std::get_if<session::SignedIn>(&session);
    return signed_in ? &signed_in->token : nullptr;
}

}  // namespace larkeno::app
