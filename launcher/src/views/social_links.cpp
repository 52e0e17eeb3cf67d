#include "views/social_links.h"

#include "i18n.h"
#include "views/kit.h"
#include "views/style.h"
#include "views/ui.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QPushButton>
#include <QUrl>

namespace larkeno::app {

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

QWidget* social_links(const std::vector<SocialLink>& socials, const std::string& website) {
    auto* row = new QWidget;
    row->setObjectName("social-links");
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(style::rem(0.5));
    int index = 0;
    for (const LinkEntry& entry : link_entries(socials, website)) {
        if (!ui::is_web_link(entry.url)) continue;
        layout->addWidget(social_button(index++, entry));
    }
    return row;
}

QWidget* social_button(int index, const LinkEntry& entry) {
    auto* button = new QPushButton;
    button->setObjectName(kit::element_id("social", index));
    button->setFixedSize(34, 34);
    button->setCursor(Qt::PointingHandCursor);
    button->setToolTip(entry.label);
    button->setAccessibleName(entry.label);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; border-radius: 8px; background: %1; }"
                                         "QPushButton:hover { background: %2; }")
                              .arg(style::white(0.05), style::rgba("#fb2c36", 0.18)));
    auto* layout = new QHBoxLayout(button);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(kit::icon_widget(entry.icon, style::rem(0.875), style::muted), 0, Qt::AlignCenter);
    QObject::connect(button, &QPushButton::clicked, button, [url = QString::fromStdString(entry.url)] {
        QDesktopServices::openUrl(QUrl(url));
    });
    return button;
}

}  // namespace larkeno::app
