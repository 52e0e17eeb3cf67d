#pragma once
// The settings page.
#include "state.h"

#include <QPointer>
#include <QWidget>

namespace larkeno::app {

class SettingsView : public QWidget {
    Q_OBJECT
public:
    explicit SettingsView(AppState* state, QWidget* parent = nullptr);

private:
    void render();
    QPointer<AppState> state_;
};

}  // namespace larkeno::app
