#pragma once
// The base of every view: it builds its widgets once and, when the state
// reports a change of a topic it shows, sets those widgets' values in place.
// While hidden it only notes what changed, and brings itself up to date when
// it is shown, so a hidden page does no work.
#include "state.h"

#include <QPointer>
#include <QWidget>

namespace larkeno::app {

class StateView : public QWidget {
public:
    // `shown`: the topics this view shows; other changes are ignored.
    StateView(AppState* state, Topics shown, QWidget* parent = nullptr);

protected:
    // Sets the widgets that show the `changed` topics from the state, which
    // is there. It never makes a change of the user's (no widget signal that
    // a handler turns into an operation).
    virtual void refresh(Topics changed) = 0;
    void showEvent(QShowEvent* event) override;

    QPointer<AppState> state_;

private:
    void on_changed(Topics topics);
    void catch_up();

    Topics shown_;
    Topics pending_ = Topics::all();  // everything until the first showing
    bool refreshing_ = false;
};

}  // namespace larkeno::app
