#pragma once
// Finding what a view shows: widgets the user can see (shown themselves and
// every ancestor up to the view), by element id or by text.
#include <QAbstractButton>
#include <QLabel>
#include <QString>
#include <QWidget>

namespace larkeno::app::testing {

// Whether `widget` is shown within `root`.
inline bool is_shown(const QWidget* widget, const QWidget* root) {
    return widget && widget->isVisibleTo(root);
}

// The widget below `root` with that element id, when it is shown; else null.
template <class W = QWidget>
W* shown_child(const QWidget* root, const QString& id) {
    for (W* widget : root->findChildren<W*>(id))
        if (is_shown(widget, root)) return widget;
    return nullptr;
}

// Whether a shown label or button below `root` reads exactly `text`.
inline bool shows_text(const QWidget* root, const QString& text) {
    for (const QLabel* label : root->findChildren<QLabel*>())
        if (label->text() == text && is_shown(label, root)) return true;
    for (const QAbstractButton* button : root->findChildren<QAbstractButton*>())
        if (button->text() == text && is_shown(button, root)) return true;
    return false;
}

}  // namespace larkeno::app::testing
