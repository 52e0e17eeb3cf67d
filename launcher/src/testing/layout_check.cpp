#include "testing/layout_check.h"

#include "views/ui.h"

#include <QAbstractScrollArea>
#include <QBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOptionFrame>

#include <algorithm>
#include <cstdlib>

namespace larkeno::app::testing {

namespace {

std::string describe(const QWidget* widget) {
    std::string out = widget->metaObject()->className();
    if (!widget->objectName().isEmpty()) out += " #" + widget->objectName().toStdString();
    if (const auto* label = qobject_cast<const QLabel*>(widget); label && !label->text().isEmpty())
        out += " \"" + label->text().left(40).toStdString() + "\"";
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget); button && !button->text().isEmpty())
        out += " \"" + button->text().left(40).toStdString() + "\"";
    return out;
}

std::string size_text(QSize size) { return std::to_string(size.width()) + "x" + std::to_string(size.height()); }

bool meant_to_cut(const QWidget* widget) {
    return widget->property("elides").toBool() || widget->property("maxLines").isValid();
}

// The text needs more room than the label has.
void check_label(const QLabel* label, std::vector<std::string>& faults) {
    if (label->text().isEmpty() || meant_to_cut(label)) return;
    if (label->wordWrap()) {
        const int needed = label->heightForWidth(label->width());
        if (needed > label->height())
            faults.push_back(describe(label) + ": needs " + std::to_string(needed) + " px of height at width " +
                             std::to_string(label->width()) + ", has " + std::to_string(label->height()));
        return;
    }
    const QSize hint = label->sizeHint();
    if (hint.width() > label->width() || hint.height() > label->height())
        faults.push_back(describe(label) + ": needs " + size_text(hint) + ", has " + size_text(label->size()));
}

void check_button(const QPushButton* button, std::vector<std::string>& faults) {
    if (button->text().isEmpty()) return;
    const QSize hint = button->sizeHint();
    if (hint.width() > button->width() || hint.height() > button->height())
        faults.push_back(describe(button) + ": needs " + size_text(hint) + ", has " + size_text(button->size()));
}

// The line edit's line of text within the inside of its field and in its
// middle: text placed outside is clipped away, and the player sees an empty
// field. The cursor's rectangle spans the line's height.
void check_line_edit(QLineEdit* edit, std::vector<std::string>& faults) {
    // The line edit places its line when it paints.
    QImage scratch(edit->size(), QImage::Format_ARGB32_Premultiplied);
    edit->render(&scratch);
    const QRect line = edit->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    QStyleOptionFrame option;
    option.initFrom(edit);
    option.rect = edit->rect();
    option.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
    option.state |= QStyle::State_Sunken;
    const QRect contents = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
    const auto span = [](const QRect& r) { return std::to_string(r.top()) + ".." + std::to_string(r.bottom()); };
    if (line.top() < contents.top() || line.bottom() > contents.bottom())
        faults.push_back(describe(edit) + ": its text spans y " + span(line) + ", outside the field's inside y " +
                         span(contents));
    else if (std::abs(line.center().y() - contents.center().y()) > 2)
        faults.push_back(describe(edit) + ": its text spans y " + span(line) + ", off the middle of y " +
                         span(contents));
}

bool is_viewport(const QWidget* widget) {
    const QWidget* parent = widget->parentWidget();
    const auto* area = parent ? qobject_cast<const QAbstractScrollArea*>(parent) : nullptr;
    return area && area->viewport() == widget;
}

// Cut off by an ancestor below the nearest scrolling page (scrolling shows
// the rest; a fixed frame does not).
void check_inside_parents(const QWidget* widget, const QWidget* root, std::vector<std::string>& faults) {
    QRect area(QPoint(0, 0), widget->size());
    for (const QWidget* child = widget; child != root && !child->isWindow(); child = child->parentWidget()) {
        const QWidget* parent = child->parentWidget();
        if (!parent || is_viewport(parent)) return;
        area.translate(child->pos());
        if (!parent->rect().contains(area)) {
            faults.push_back(describe(widget) + ": cut off by " + describe(parent));
            return;
        }
    }
}

// Items of one layout that are drawn over each other; in a column with a
// gap, a shown item with nothing in it (it takes the gap twice, so the page
// shows an empty band).
void check_layout(const QLayout* layout, std::vector<std::string>& faults) {
    std::vector<const QWidget*> items;
    std::vector<const QWidget*> empty;
    int shown = 0;
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (const QLayout* inner = item->layout()) check_layout(inner, faults);
        const QWidget* widget = item->widget();
        if (!widget || !widget->isVisible()) continue;
        ++shown;
        if (widget->size().isEmpty())
            empty.push_back(widget);
        else
            items.push_back(widget);
    }
    for (std::size_t i = 0; i < items.size(); ++i)
        for (std::size_t j = i + 1; j < items.size(); ++j)
            if (items[i]->geometry().intersects(items[j]->geometry()))
                faults.push_back(describe(items[i]) + " overlaps " + describe(items[j]));
    const auto* box = qobject_cast<const QBoxLayout*>(layout);
    const bool column = box && (box->direction() == QBoxLayout::TopToBottom || box->direction() == QBoxLayout::BottomToTop);
    if (column && box->spacing() > 0 && shown > 1)
        for (const QWidget* widget : empty)
            faults.push_back(describe(widget) + ": shown with nothing in it, so the column's " +
                             std::to_string(box->spacing()) + " px gap shows twice");
}

// Where a label's text is drawn, in the label's coordinates.
QRect text_box(const QLabel* label) {
    const QRect area = label->contentsRect();
    int flags = static_cast<int>(label->alignment());
    if (label->wordWrap()) flags |= Qt::TextWordWrap;
    return label->fontMetrics().boundingRect(area, flags, label->text()) & area;
}

// A picture that fills its parent is that parent's background: text is
// meant to lie over it.
bool is_picture(const QWidget* widget) {
    const auto* label = qobject_cast<const QLabel*>(widget);
    const bool picture = (label && !label->pixmap().isNull()) || dynamic_cast<const ui::CoverImage*>(widget);
    if (!picture || widget->size().isEmpty()) return false;
    const QWidget* parent = widget->parentWidget();
    return !parent || !widget->geometry().contains(parent->rect().adjusted(1, 1, -1, -1));
}

// The part of a widget its parents leave on screen, in `root`'s coordinates
// (a row scrolled out of its page is not there).
QRect shown_area(const QWidget* widget, const QWidget* root) {
    return widget->visibleRegion().boundingRect().translated(widget->mapTo(root, QPoint(0, 0)));
}

// Text drawn over a picture: the player reads neither.
void check_text_over_pictures(const QWidget* root, const QList<QWidget*>& widgets, std::vector<std::string>& faults) {
    std::vector<std::pair<const QWidget*, QRect>> pictures;
    for (const QWidget* widget : widgets)
        if (widget->isVisible() && is_picture(widget))
            pictures.emplace_back(widget, shown_area(widget, root));
    for (const QWidget* widget : widgets) {
        const auto* label = qobject_cast<const QLabel*>(widget);
        if (!label || !label->isVisible() || label->text().isEmpty()) continue;
        const QRect text = (text_box(label) & label->visibleRegion().boundingRect())
                               .translated(label->mapTo(root, QPoint(0, 0)));
        for (const auto& [picture, area] : pictures)
            if (text.intersects(area))
                faults.push_back(describe(label) + ": its text runs over the picture " + describe(picture));
    }
}

// A page that scrolls past its content: the player scrolls into an empty
// band below the last row.
void check_scroll_extent(const QScrollArea* area, std::vector<std::string>& faults) {
    const QWidget* page = area->widget();
    if (!page || !page->isVisible() || page->height() <= area->viewport()->height()) return;
    int bottom = 0;
    for (const QObject* child : page->children()) {
        const auto* widget = qobject_cast<const QWidget*>(child);
        if (widget && widget->isVisible()) bottom = std::max(bottom, widget->geometry().bottom() + 1);
    }
    if (page->layout()) bottom += page->layout()->contentsMargins().bottom();
    constexpr int margin = 4;
    if (page->height() - bottom > margin)
        faults.push_back(describe(area) + ": scrolls " + std::to_string(page->height() - bottom) +
                         " px past the end of its content");
}

// A wrapped label alone on its row of a column, narrower than the column:
// it breaks into more lines than the room it has needs.
void check_narrow_wrap(const QLabel* label, std::vector<std::string>& faults) {
    if (!label->wordWrap() || label->text().isEmpty() || meant_to_cut(label)) return;
    const QWidget* parent = label->parentWidget();
    const auto* column = parent ? qobject_cast<const QBoxLayout*>(parent->layout()) : nullptr;
    if (!column || column->indexOf(label) < 0 || column->direction() != QBoxLayout::TopToBottom) return;
    const int room = column->contentsRect().width();
    if (label->width() < room && label->heightForWidth(room) < label->height())
        faults.push_back(describe(label) + ": wraps at " + std::to_string(label->width()) + " px with " +
                         std::to_string(room) + " px of room");
}

}  // namespace

std::vector<std::string> layout_faults(QWidget* root) {
    std::vector<std::string> faults;
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* widget : widgets) {
        if (!widget->isVisible()) continue;
        if (auto* edit = qobject_cast<QLineEdit*>(widget)) check_line_edit(edit, faults);
        if (const QLayout* layout = widget->layout()) check_layout(layout, faults);
        if (const auto* area = qobject_cast<const QScrollArea*>(widget)) check_scroll_extent(area, faults);
        if (const auto* label = qobject_cast<const QLabel*>(widget)) {
            check_label(label, faults);
            check_narrow_wrap(label, faults);
            if (!label->text().isEmpty() && !meant_to_cut(label)) check_inside_parents(label, root, faults);
        } else if (const auto* button = qobject_cast<const QPushButton*>(widget)) {
            check_button(button, faults);
            check_inside_parents(button, root, faults);
        }
    }
    check_text_over_pictures(root, widgets, faults);
    return faults;
}

}  // namespace larkeno::app::testing
