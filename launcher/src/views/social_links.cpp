#include "views/social_links.h"

#include "i18n.h"
#include "theme.h"
#include "views/flow_layout.h"
#include "views/kit.h"
#include "views/style.h"
#include "views/ui.h"

#include <QDesktopServices>
#include <QLayout>
#include <QPainter>
#include <QPushButton>
#include <QUrl>
#include <algorithm>

namespace larkeno::app {

namespace {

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
    QObject::connect(button, &QPushButton::clicked, button, [target = ui::web_link(entry.url)] {
        if (target) QDesktopServices::openUrl(*target);
    });
    return button;
}

}  // namespace larkeno::app
