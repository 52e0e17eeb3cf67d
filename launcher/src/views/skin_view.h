#pragma once
// The skin page.
#include "state.h"

#include <QPointer>
#include <QWidget>

namespace larkeno::app {

class SkinView : public QWidget {
    Q_OBJECT
public:
    explicit SkinView(AppState* state, QWidget* parent = nullptr);

private:
    void render();
    QPointer<AppState> state_;
};

}  // namespace larkeno::app
