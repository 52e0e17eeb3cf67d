#pragma once
// The skin page: the account's skin or the picked file, the model selector,
// and the buttons that choose, upload, discard or remove a skin.
#include "state.h"

#include <QPointer>
#include <QWidget>

class QScrollArea;

namespace larkeno::app {

class SkinView : public QWidget {
    Q_OBJECT
public:
    explicit SkinView(AppState* state, QWidget* parent = nullptr);

private:
    void render();
    QWidget* build_preview_card(int rem) const;
    QWidget* build_form_card(int rem) const;

    QPointer<AppState> state_;
    QScrollArea* scroll_ = nullptr;
};

}  // namespace larkeno::app
