#pragma once
// The sign-in page: the logo, one card that follows the session (restoring,
// signed out, waiting for the browser sign-in) and the community links.
#include "state.h"

#include <QPointer>
#include <QWidget>
#include <string_view>

namespace larkeno::app {

class LoginView : public QWidget {
    Q_OBJECT
public:
    explicit LoginView(AppState* state, QWidget* parent = nullptr);

private:
    void render();
    QPointer<AppState> state_;
    QPointer<QWidget> content_;
};

// The account creation page of the community website: `website` without its
// trailing slashes, then "/sign-up".
QString sign_up_url(std::string_view website);

}  // namespace larkeno::app
