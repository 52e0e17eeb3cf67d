/*
 * Wraps visible items into rows through one routine, arrange, which runs in two modes: with
 * placing off it only measures the height a width needs, and with placing on it also sets each
 * item's geometry. Both modes break rows by the same test, so the measured height fits the rows
 * placed later at that width. Empty items are filtered out first and take neither room nor
 * spacing. The layout owns its items until takeAt hands one out.
 */
#pragma once
// A layout whose items run in rows that wrap at the available width.
#include <QLayout>
#include <QList>
#include <QRect>
#include <QSize>
#include <algorithm>

namespace larkeno::app {

// Items laid out in rows that wrap. Where the free space of each row goes:
// after its items (Start), between them (Spread), or on both sides (Centre).
class FlowLayout : public QLayout {
public:
    enum class Fill { Start, Spread, Centre };

    FlowLayout(QWidget* parent, int spacing, Fill fill = Fill::Start)
        : QLayout(parent), spacing_(spacing), fill_(fill) {
        setContentsMargins(0, 0, 0, 0);
    }
    // takeAt gives null once the list is empty, which ends the loop.
    ~FlowLayout() override {
        while (QLayoutItem* item = FlowLayout::takeAt(0)) delete item;
    }

    void addItem(QLayoutItem* item) override { items_.append(item); }
    int count() const override { return static_cast<int>(items_.size()); }
    // QList::value returns null for an index out of range, which is how Qt's walk over a layout
    // finds the end.
    QLayoutItem* itemAt(int index) const override { return items_.value(index); }
    QLayoutItem* takeAt(int index) override {
        return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
    }
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
    void setGeometry(const QRect& rect) override {
        QLayout::setGeometry(rect);
        arrange(rect, true);
    }
    QSize sizeHint() const override {
        // As wide as one row of everything; the height follows the width.
        int width = 0;
        int height = 0;
        for (const auto* item : shown()) {
            width += item->sizeHint().width() + (width > 0 ? spacing_ : 0);
            height = std::max(height, item->sizeHint().height());
        }
        return {width, height};
    }
    // The widest and the tallest single item are enough, since a row can shrink to one item.
    QSize minimumSize() const override {
        QSize size;
        for (const auto* item : shown()) size = size.expandedTo(item->minimumSize());
        return size;
    }

private:
    // The items of widgets that are not hidden.
    QList<QLayoutItem*> shown() const {
        QList<QLayoutItem*> out;
        for (auto* item : items_)
            if (!item->isEmpty()) out.append(item);
        return out;
    }

    int arrange(const QRect& rect, bool place) const {
        const QList<QLayoutItem*> items = shown();
        int y = rect.y();
        qsizetype begin = 0;
        while (begin < items.size()) {
            // Fill one row.
            qsizetype end = begin;
            int used = 0;
            int row_height = 0;
            while (end < items.size()) {
                const QSize hint = items[end]->sizeHint();
                const int needed = used + (end > begin ? spacing_ : 0) + hint.width();
                // The first item of a row is taken even when it is wider than the rectangle;
                // otherwise begin would not advance and the outer loop would not end.
                if (end > begin && needed > rect.width()) break;
                used = needed;
                row_height = std::max(row_height, hint.height());
                ++end;
            }
            if (place) {
                const auto gaps = static_cast<int>(end - begin - 1);
                const int free = std::max(0, rect.width() - used);
                const int extra = fill_ == Fill::Spread && gaps > 0 ? free : 0;
                int x = rect.x() + (fill_ == Fill::Centre ? free / 2 : 0);
                for (qsizetype i = begin; i < end; ++i) {
                    const QSize hint = items[i]->sizeHint();
                    items[i]->setGeometry(QRect(QPoint(x, y + (row_height - hint.height()) / 2), hint));
                    const auto index = static_cast<int>(i - begin);
                    x += hint.width() + spacing_;
                    // Taking the difference of two running shares loses no pixel to rounding: 10
                    // px over 3 gaps gives 3, 3 and 4.
                    if (extra > 0) x += extra * (index + 1) / gaps - extra * index / gaps;
                }
            }
            y += row_height + spacing_;
            begin = end;
        }
        // Each row added a spacing below itself, so the last one is taken off again.
        return items.isEmpty() ? 0 : y - spacing_ - rect.y();
    }

    QList<QLayoutItem*> items_;
    int spacing_;
    Fill fill_;
};

}  // namespace larkeno::app
