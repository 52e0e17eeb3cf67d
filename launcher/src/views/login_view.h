#pragma once
// The sign-in page.
#include "state.h"

#include <QPointer>
#include <QWidget>

namespace larkeno::app {

class LoginView : public QWidget {
    Q_OBJECT
public:
    explicit LoginView(AppState* state, QWidget* parent = nullptr);

private:
    void render();
    QPointer<AppState> state_;
};

}  // namespace larkeno::app
