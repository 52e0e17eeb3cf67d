#pragma once
// The main window's content: the sign-in page, or the shell around the pages
// (server list, update banner, links, account bar). It also carries out the
// after-launch choice when the game starts or exits.
#include "config.h"
#include "state.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <string>
#include <string_view>
#include <vector>

class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace larkeno::app {

class HomeView;
class LoginView;
class SettingsView;
class SkinView;

class RootView : public QWidget {
    Q_OBJECT
public:
    explicit RootView(AppState* state, QWidget* parent = nullptr);

    // Minimises, restores or quits by the after-launch setting.
    void on_game_event(GameEvent event);

private:
    void render();
    void render_shell(const session::SignedIn& signed_in);
    QWidget* server_list() const;
    QWidget* update_banner() const;
    QWidget* account_bar(const session::SignedIn& signed_in) const;

    QPointer<AppState> state_;
    LoginView* login_ = nullptr;
    HomeView* home_ = nullptr;
    SkinView* skin_ = nullptr;
    SettingsView* settings_ = nullptr;

    QStackedWidget* body_ = nullptr;   // the sign-in page or the shell
    QWidget* shell_ = nullptr;
    QStackedWidget* pages_ = nullptr;  // home, skin, settings
    QScrollArea* servers_ = nullptr;   // keeps its scroll position across renders
    QVBoxLayout* sidebar_footer_ = nullptr;  // update banner, links and account bar
};

// The row of community links: the website, then each social link, leaving
// out every entry that is not a web link. Buttons are "social-0", "social-1"…
// counting shown buttons only; a click opens the link in the browser.
QWidget* social_links(const std::vector<SocialLink>& socials, const std::string& website);

// The icon name of a social link id (exact comparison).
QString social_icon(std::string_view id);

}  // namespace larkeno::app
