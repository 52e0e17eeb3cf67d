#pragma once
// The main window's content: the sign-in page, or the shell around the pages.
#include "state.h"

#include <QPointer>
#include <QWidget>

namespace larkeno::app {

class RootView : public QWidget {
    Q_OBJECT
public:
    explicit RootView(AppState* state, QWidget* parent = nullptr);

private:
    void render();
    QPointer<AppState> state_;
};

}  // namespace larkeno::app
