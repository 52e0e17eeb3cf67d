#pragma once
// The home page: profiles, Play, progress and news.
#include "state.h"

#include <QPointer>
#include <QWidget>

namespace larkeno::app {

class HomeView : public QWidget {
    Q_OBJECT
public:
    explicit HomeView(AppState* state, QWidget* parent = nullptr);

private:
    void render();
    QPointer<AppState> state_;
};

}  // namespace larkeno::app
