#include "views/ui.h"

#include "assets.h"
#include "theme.h"
#include "views/kit.h"

#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace larkeno::app::ui {
namespace {

QLabel* text_label(const QString& text, int px, int weight, const std::optional<Color>& color = std::nullopt) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    QString css = QStringLiteral("font-size: %1px; font-weight: %2;").arg(px).arg(weight);
    if (color) css += QStringLiteral(" color: %1;").arg(color->css());
    label->setStyleSheet(css);
    return label;
}

// The embedded logo, decoded once.
const QImage& fallback_logo() {
    static const QImage logo = [] {
        auto bytes = Assets::load(QStringLiteral("images/logo.png"));
        if (!bytes.ok() || !bytes->has_value()) return QImage();
        return QImage::fromData(**bytes, "PNG");
    }();
    return logo;
}

QWidget* image_square(const QImage& image, int size, const QString& source) {
    auto* label = new QLabel;
    label->setFixedSize(size, size);
    label->setProperty("imageSource", source);
    if (!image.isNull()) {
        const qreal ratio = label->devicePixelRatioF();
        const int side = static_cast<int>(size * ratio + 0.5);
        QPixmap pixmap = QPixmap::fromImage(
            image.scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        pixmap.setDevicePixelRatio(ratio);
        label->setPixmap(pixmap);
    }
    return label;
}

}  // namespace

QWidget* page_header(const QString& title, const std::optional<QString>& subtitle) {
    auto* w = new QWidget;
    auto* layout = new QVBoxLayout(w);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kit::rem(0.25));
    layout->addWidget(text_label(title, kit::rem(1.5), 700));
    if (subtitle) {
        auto* sub = text_label(*subtitle, kit::rem(0.875), 400, palette::muted);
        sub->setWordWrap(true);
        layout->addWidget(sub);
    }
    return w;
}

// QString::toUpper applies Unicode's full case mapping ("ß" gives "SS").
QWidget* caption(const QString& text) { return text_label(text.toUpper(), kit::rem(0.75), 600, palette::muted); }

QWidget* icon(const QString& name) { return kit::icon_widget(name); }

QWidget* status_banner(const Notice& notice) {
    const bool success = notice.kind == NoticeKind::Success;
    const Color color = success ? palette::success : palette::accent;

    auto* frame = new QFrame;
    frame->setObjectName(QStringLiteral("status-banner"));
    frame->setStyleSheet(QStringLiteral("QFrame#status-banner { background: %1; border: 1px solid %2; border-radius: 8px; }")
                             .arg(color.with_alpha(0.12f).css(), color.with_alpha(0.35f).css()));
    auto* row = new QHBoxLayout(frame);
    // Padding 0.5 rem × 0.75 rem inside the 1 px border.
    row->setContentsMargins(kit::rem(0.75) + 1, kit::rem(0.5) + 1, kit::rem(0.75) + 1, kit::rem(0.5) + 1);
    row->setSpacing(kit::rem(0.5));

    const QString icon_name = success ? QStringLiteral("circle-check") : QStringLiteral("circle-alert");
    row->addWidget(kit::icon_widget(icon_name, kit::icon_size::small, color.css()), 0, Qt::AlignVCenter);

    // The message shrinks and wraps with the row instead of pushing the icon out.
    // Only the frame and the icon take the kind's colour; the text keeps the
    // surrounding one.
    auto* message = text_label(notice.message, kit::rem(0.875), 400);
    message->setObjectName(QStringLiteral("status-message"));
    message->setWordWrap(true);
    message->setMinimumWidth(0);
    message->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(message, 1, Qt::AlignVCenter);
    return frame;
}

QWidget* setting_row(const QString& label, const std::optional<QString>& description, QWidget* control) {
    auto* w = new QWidget;
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kit::rem(1.5));

    auto* left = new QWidget;
    left->setObjectName(QStringLiteral("setting-text"));
    // Grows and shrinks from a zero basis: a long label wraps, the control keeps its width.
    left->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    left->setMinimumWidth(0);
    auto* column = new QVBoxLayout(left);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kit::rem(0.25));
    auto* title = text_label(label, kit::rem(0.875), 500);
    title->setWordWrap(true);
    column->addWidget(title);
    if (description) {
        auto* text = text_label(*description, kit::rem(0.75), 400, palette::muted);
        text->setWordWrap(true);
        column->addWidget(text);
    }
    row->addWidget(left, 1, Qt::AlignVCenter);

    auto* holder = new QWidget;
    holder->setObjectName(QStringLiteral("setting-control"));
    holder->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    auto* holder_layout = new QHBoxLayout(holder);
    holder_layout->setContentsMargins(0, 0, 0, 0);
    holder_layout->setSizeConstraint(QLayout::SetMinimumSize);
    if (control) holder_layout->addWidget(control);
    row->addWidget(holder, 0, Qt::AlignVCenter);
    return w;
}

QWidget* option_group(const char* group_id, const std::vector<std::pair<std::uint8_t, QString>>& options,
                      std::uint8_t current, std::function<void(std::uint8_t)> on_pick) {
    auto* frame = new QFrame;
    frame->setObjectName(QStringLiteral("option-group"));
    frame->setStyleSheet(QStringLiteral("QFrame#option-group { background: %1; border-radius: 10px; }")
                             .arg(palette::white.with_alpha(0.05f).css()));
    frame->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(frame);
    const int pad = kit::rem(0.25);
    row->setContentsMargins(pad, pad, pad, pad);
    row->setSpacing(kit::rem(0.25));
    int index = 0;
    for (const auto& [value, label] : options) {
        kit::ButtonSpec spec;
        spec.id = kit::element_id(group_id, index++);
        spec.label = label;
        spec.size = kit::ButtonSize::Small;
        spec.style = value == current ? kit::ButtonStyle::Primary : kit::ButtonStyle::Ghost;
        row->addWidget(kit::button(spec, [on_pick, value = value] {
            if (on_pick) on_pick(value);
        }), 0, Qt::AlignVCenter);
    }
    return frame;
}

QWidget* profile_icon(const api::GameServer& server, const AppState& state, int size) {
    static const QString logo_path = QStringLiteral("images/logo.png");
    if (!server.logo_url) return image_square(fallback_logo(), size, logo_path);
    const std::string& url = *server.logo_url;
    // A loaded image wins over an earlier failure of the same URL.
    if (auto it = state.images.find(url); it != state.images.end())
        return image_square(it->second, size, QString::fromStdString(url));
    if (state.failed_images.contains(url)) return image_square(fallback_logo(), size, logo_path);
    // Not here yet: keep the place until the image arrives and the view renders again.
    auto* placeholder = new QWidget;
    placeholder->setFixedSize(size, size);
    placeholder->setProperty("imageSource", QString());
    return placeholder;
}

QWidget* separator() {
    auto* line = new QFrame;
    line->setObjectName(QStringLiteral("separator"));
    line->setFixedHeight(1);
    line->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    line->setStyleSheet(QStringLiteral("QFrame#separator { background: %1; border: none; }")
                            .arg(palette::white.with_alpha(0.06f).css()));
    return line;
}

}  // namespace larkeno::app::ui
