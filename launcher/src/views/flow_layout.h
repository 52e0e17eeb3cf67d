#pragma once
// A layout whose items run in rows that wrap at the available width.
#include <QLayout>
#include <QList>
#include <QRect>
#include <QSize>
#include <algorithm>

namespace larkeno::app {

// Items laid out in rows that wrap; with `spread`, the free space of each row
// goes between its items.
class FlowLayout : public QLayout {
public:
    FlowLayout(QWidget* parent, int spacing, bool spread) : QLayout(parent), spacing_(spacing), spread_(spread) {
        setContentsMargins(0, 0, 0, 0);
    }
    ~FlowLayout() override {
        while (QLayoutItem* item = FlowLayout::takeAt(0)) delete item;
    }

    void addItem(QLayoutItem* item) override { items_.append(item); }
    int count() const override { return static_cast<int>(items_.size()); }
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
        for (const auto* item : items_) {
            width += item->sizeHint().width() + (width > 0 ? spacing_ : 0);
            height = std::max(height, item->sizeHint().height());
        }
        return {width, height};
    }
    QSize minimumSize() const override {
        QSize size;
        for (const auto* item : items_) size = size.expandedTo(item->minimumSize());
        return size;
    }

private:
    int arrange(const QRect& rect, bool place) const {
        int y = rect.y();
        qsizetype begin = 0;
        while (begin < items_.size()) {
            // Fill one row.
            qsizetype end = begin;
            int used = 0;
            int row_height = 0;
            while (end < items_.size()) {
                const QSize hint = items_[end]->sizeHint();
                const int needed = used + (end > begin ? spacing_ : 0) + hint.width();
                if (end > begin && needed > rect.width()) break;
                used = needed;
                row_height = std::max(row_height, hint.height());
                ++end;
            }
            if (place) {
                const auto gaps = static_cast<int>(end - begin - 1);
                const int extra = spread_ && gaps > 0 ? std::max(0, rect.width() - used) : 0;
                int x = rect.x();
                for (qsizetype i = begin; i < end; ++i) {
                    const QSize hint = items_[i]->sizeHint();
                    items_[i]->setGeometry(QRect(QPoint(x, y + (row_height - hint.height()) / 2), hint));
                    const auto index = static_cast<int>(i - begin);
                    x += hint.width() + spacing_;
                    if (extra > 0) x += extra * (index + 1) / gaps - extra * index / gaps;
                }
            }
            y += row_height + spacing_;
            begin = end;
        }
        return items_.isEmpty() ? 0 : y - spacing_ - rect.y();
    }

    QList<QLayoutItem*> items_;
    int spacing_;
    bool spread_;
};

}  // namespace larkeno::app
