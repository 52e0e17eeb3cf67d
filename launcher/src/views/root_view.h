#pragma once
// The main window's content: the sign-in page, or the shell around the pages
// (server list, update banner, links, account bar). It also carries out the
// after-launch choice when the game starts or exits.
//
// The pages are made when first shown. Where the launcher draws the window's
// frame (Windows), a header row with the product's name and version is the
// drag area, the window controls sit at (9, 9) and the edges resize.
#include "config.h"
#include "state.h"
#include "views/state_view.h"
#include "views/window_frame.h"

#include <QString>
#include <QWidget>
#include <string>
#include <vector>

class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace larkeno::app {

class HomeView;
class LoginView;
class ServerTile;
class SettingsView;
class SkinView;
class SocialLinks;

namespace ui {
class ElidedLabel;
}

class RootView : public StateView {
    Q_OBJECT
public:
    enum class Frame { System, Own };

    // `frame`: whether the launcher draws the window's frame (the platform's
    // choice unless given).
    explicit RootView(AppState* state, QWidget* parent = nullptr);
    RootView(AppState* state, Frame frame, QWidget* parent = nullptr);

    // Minimises, restores or quits by the after-launch setting.
    void on_game_event(GameEvent event);
    // What the point (logical px from the window's top left) is to the
    // system when the launcher draws the frame: an edge that resizes, the
    // header that drags, or the content (window controls included).
    frame::Hit hit_test(QPoint point) const;

protected:
    void refresh(Topics changed) override;
    void showEvent(QShowEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool nativeEvent(const QByteArray& type, void* message, qintptr* result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* build_header();
    QWidget* build_shell();
    void show_body();
    void show_servers();
    void show_update_banner();
    void show_account();

    Frame frame_;
    bool prepared_ = false;

    QWidget* header_ = nullptr;
    QStackedWidget* body_ = nullptr;  // the sign-in page or the shell
    LoginView* login_ = nullptr;      // made when first shown, like the pages
    QWidget* shell_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    HomeView* home_ = nullptr;
    SkinView* skin_ = nullptr;
    SettingsView* settings_ = nullptr;

    QScrollArea* servers_ = nullptr;
    QVBoxLayout* server_column_ = nullptr;
    std::vector<ServerTile*> tiles_;

    QWidget* update_banner_ = nullptr;
    QLabel* update_text_ = nullptr;
    QPushButton* install_ = nullptr;
    SocialLinks* links_ = nullptr;
    QPushButton* user_card_ = nullptr;
    QLabel* avatar_ = nullptr;
    qint64 avatar_key_ = -1;
    ui::ElidedLabel* user_name_ = nullptr;
    QPushButton* settings_button_ = nullptr;
    QPushButton* sign_out_ = nullptr;
};

}  // namespace larkeno::app
