#pragma once
// The sign-in page: the logo, one card that follows the session (restoring,
// signed out, waiting for the browser sign-in) and the community links. The
// page scrolls when the window is too short for it, so nothing is squashed.
#include "state.h"
#include "views/state_view.h"

#include <string_view>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace larkeno::app {

class SocialLinks;

namespace ui {
class StatusBanner;
}

class LoginView : public StateView {
    Q_OBJECT
public:
    explicit LoginView(AppState* state, QWidget* parent = nullptr);

protected:
    void refresh(Topics changed) override;

private:
    QWidget* build_card();
    QWidget* build_signed_out();
    QWidget* build_awaiting();
    void show_session();

    QVBoxLayout* card_layout_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* subtitle_ = nullptr;

    QWidget* progress_ = nullptr;
    QLabel* progress_text_ = nullptr;

    QWidget* signed_out_ = nullptr;
    ui::StatusBanner* notice_ = nullptr;
    QPushButton* sign_in_ = nullptr;
    QPushButton* retry_ = nullptr;
    QLabel* no_account_ = nullptr;
    QPushButton* sign_up_ = nullptr;

    QWidget* awaiting_ = nullptr;
    QLabel* code_title_ = nullptr;
    QLabel* code_ = nullptr;
    QLabel* code_hint_ = nullptr;
    QPushButton* reopen_ = nullptr;
    QPushButton* copy_code_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QLabel* waiting_text_ = nullptr;

    SocialLinks* links_ = nullptr;
};

// The account creation page of the community website: `website` without its
// trailing slashes, then "/sign-up".
QString sign_up_url(std::string_view website);

}  // namespace larkeno::app
