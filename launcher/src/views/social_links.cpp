#include "views/social_links.h"

#include "i18n.h"
#include "theme.h"
#include "views/kit.h"
#include "views/style.h"
#include "views/ui.h"

#include "url.h"

#include <QDesktopServices>
#include <QLayout>
#include <QPainter>
#include <QPushButton>
#include <QUrl>
#include <algorithm>

namespace larkeno::app {

namespace {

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

// A link button: its icon is muted, and in the text colour while the pointer
// is over the button. Both tints are drawn once; the one shown is chosen when
// painting (the button repaints when the pointer enters or leaves it).
class LinkButton : public QPushButton {
public:
    explicit LinkButton(const QString& icon)
        : muted_(kit::icon_pixmap(icon, kit::icon_size::small, palette::muted.qcolor())),
          bright_(kit::icon_pixmap(icon, kit::icon_size::small, palette::text.qcolor())) {
        setProperty("kitIcon", icon);
        setAttribute(Qt::WA_Hover);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPushButton::paintEvent(event);
        const QPixmap& icon = underMouse() ? bright_ : muted_;
        const QSizeF size = icon.deviceIndependentSize();
        QPainter(this).drawPixmap(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), icon);
    }

private:
    QPixmap muted_;
    QPixmap bright_;
};

}  // namespace

QString social_icon(std::string_view id) {
    static constexpr std::string_view own[] = {"x", "tiktok", "twitch", "discord", "youtube", "instagram"};
    for (std::string_view name : own)
        if (id == name) return "social/" + QString::fromUtf8(id.data(), static_cast<qsizetype>(id.size()));
    if (id == "twitter") return "social/x";
    return "external-link";
}

std::vector<LinkEntry> link_entries(const std::vector<SocialLink>& socials, const std::string& website) {
    std::vector<LinkEntry> entries;
    entries.push_back({"globe", t("nav.website"), website});
    for (const SocialLink& link : socials)
        entries.push_back({social_icon(link.id), QString::fromStdString(link.label.value_or(link.id)), link.url});
    return entries;
}

QWidget* social_links(const std::vector<SocialLink>& socials, const std::string& website, bool spread) {
    auto* row = new QWidget;
    row->setObjectName("social-links");
    auto* layout = new FlowLayout(row, style::rem(0.5), spread);
    int index = 0;
    for (const LinkEntry& entry : link_entries(socials, website)) {
        if (!ui::is_web_link(entry.url)) continue;
        layout->addWidget(social_button(index++, entry));
    }
    return row;
}

QWidget* social_button(int index, const LinkEntry& entry) {
    auto* button = new LinkButton(entry.icon);
    button->setObjectName(kit::element_id("social", index));
    button->setFixedSize(34, 34);
    button->setCursor(Qt::PointingHandCursor);
    button->setToolTip(entry.label);
    button->setAccessibleName(entry.label);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; border-radius: 8px; background: %1; }"
                                         "QPushButton:hover { background: %2; }")
                              .arg(style::white(0.05), style::rgba("#fb2c36", 0.18)));
    // The URL opened is the checked one, in its normalised form.
    auto parsed = Url::parse(entry.url);
    const QUrl target(parsed ? QString::fromStdString(parsed->str()) : QString(), QUrl::StrictMode);
    QObject::connect(button, &QPushButton::clicked, button, [target] {
        if (target.isValid()) QDesktopServices::openUrl(target);
    });
    return button;
}

}  // namespace larkeno::app
