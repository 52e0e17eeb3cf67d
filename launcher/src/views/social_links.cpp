/*
 * Shows a row of icon buttons that open web links through the desktop's URL handler.
 * SocialLinks::set_links builds the entries, drops those is_web_link refuses, and has
 * ui::fill_list make a LinkButton where one is lacking and give it its entry. A button has no link
 * until set() is called and may get another entry later, so set() covers icon, label and target
 * alike.
 */
#include "views/social_links.h"

#include "i18n.h"
#include "theme.h"
#include "views/kit.h"
#include "views/ui.h"
#include "web_link.h"

#include <QDesktopServices>
#include <QPainter>
#include <QPushButton>
#include <QUrl>
#include <algorithm>
#include <optional>

namespace larkeno::app {

// A link button: its icon is muted, and in the text colour while the pointer
// is over the button. Both tints are drawn when the icon changes; the one
// shown is chosen when painting (the button repaints when the pointer enters
// or leaves it).
class LinkButton : public QPushButton {
public:
    explicit LinkButton(int index) {
        setObjectName(kit::element_id("social", index));
        setAttribute(Qt::WA_Hover);
        setFixedSize(34, 34);
        setCursor(Qt::PointingHandCursor);
        kit::keyboard_control(this, 8);
        // Its look is the theme's (kitLinkButton).
        setProperty("kitLinkButton", true);
        // The target is read at the click, not captured, so one connection serves whichever entry
        // the button holds by then. With no target a click does nothing.
        connect(this, &QPushButton::clicked, this, [this] {
            if (target_) QDesktopServices::openUrl(*target_);
        });
    }

    void set(const LinkEntry& entry) {
        // The property doubles as the record of which icon the two pixmaps were drawn for, so an
        // unchanged name skips the redraw.
        if (property("kitIcon").toString() != entry.icon) {
            setProperty("kitIcon", entry.icon);
            muted_ = kit::icon_pixmap(entry.icon, kit::icon_size::small, palette::muted.qcolor());
            bright_ = kit::icon_pixmap(entry.icon, kit::icon_size::small, palette::text.qcolor());
            update();
        }
        if (toolTip() != entry.label) {
            setToolTip(entry.label);
            setAccessibleName(entry.label);
        }
        target_ = web_link(entry.url);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPushButton::paintEvent(event);
        // Drawn after the base class has painted, so the icon lies on top of the themed
        // background.
        const QPixmap& icon = underMouse() ? bright_ : muted_;
        // Logical size, not pixels: a 32 px pixmap at ratio 2 counts as 16, which puts it at (34 -
        // 16) / 2 = 9.
        const QSizeF size = icon.deviceIndependentSize();
        QPainter(this).drawPixmap(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), icon);
    }

private:
    QPixmap muted_;
    QPixmap bright_;
    std::optional<QUrl> target_;
};

QString social_icon(std::string_view id) {
    static constexpr std::string_view own[] = {"x", "tiktok", "twitch", "discord", "youtube", "instagram"};
    for (std::string_view name : own)
        if (id == name) return "social/" + QString::fromUtf8(id.data(), static_cast<qsizetype>(id.size()));
    // The older id shares the icon of "x"; an id not known here, "Discord" with a capital
    // included, gets the generic icon.
    if (id == "twitter") return "social/x";
    return "external-link";
}

namespace {

// The entries in order: the website, then each social link.
std::vector<LinkEntry> link_entries(const std::vector<SocialLink>& socials, const std::string& website) {
    std::vector<LinkEntry> entries;
    entries.push_back({"globe", t("nav.website"), website});
    // A link without a label is named by its id.
    for (const SocialLink& link : socials)
        entries.push_back({social_icon(link.id), QString::fromStdString(link.label.value_or(link.id)), link.url});
    return entries;
}

}  // namespace

SocialLinks::SocialLinks(FlowLayout::Fill fill) : flow_(new FlowLayout(this, kit::rem(0.5), fill)) {
    setObjectName(QStringLiteral("social-links"));
}

void SocialLinks::set_links(const std::vector<SocialLink>& socials, const std::string& website) {
    std::vector<LinkEntry> shown = link_entries(socials, website);
    // Filtered before the buttons are filled, so indices count only the shown entries. If the
    // website is dropped, the first social link becomes "social-0".
    std::erase_if(shown, [](const LinkEntry& entry) { return !is_web_link(entry.url); });
    ui::fill_list(
        buttons_, shown.size(),
        [&](int index) {
            auto* button = new LinkButton(index);
            flow_->addWidget(button);
            return button;
        },
        [&](LinkButton& button, std::size_t i) { button.set(shown[i]); });
}

}  // namespace larkeno::app
