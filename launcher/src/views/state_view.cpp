#include "views/state_view.h"

namespace larkeno::app {

StateView::StateView(AppState* state, Topics shown, QWidget* parent)
    : QWidget(parent), state_(state), shown_(shown) {
    connect(state, &AppState::changed, this, &StateView::on_changed);
}

void StateView::on_changed(Topics topics) {
    pending_ |= topics & shown_;
    if (isVisible()) catch_up();
}

void StateView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    catch_up();
}

void StateView::catch_up() {
    // A change made while refreshing (a nested notification) is applied
    // right after, by the same loop.
    if (refreshing_ || !state_) return;
    refreshing_ = true;
    while (!pending_.empty()) {
        const Topics changed = pending_;
        pending_ = {};
        refresh(changed);
    }
    refreshing_ = false;
}

}  // namespace larkeno::app
