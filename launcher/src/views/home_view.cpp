#include "views/home_view.h"

#include "i18n.h"
#include "launch_stage.h"
#include "url.h"
#include "utf8.h"
#include "views/flow_layout.h"
#include "views/kit.h"
#include "views/style.h"
#include "views/ui.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QFile>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>

namespace larkeno::app {
namespace {

using style::muted;
using style::rem;
using style::rgba;
using style::white;

const QString accent = QStringLiteral("#fb2c36");
const QString black = QStringLiteral("#000000");

QString qs(const std::string& s) { return QString::fromStdString(s); }

QString path_text(const std::filesystem::path& p) {
#ifdef _WIN32
    return QString::fromStdWString(p.wstring());
#else
    return QFile::decodeName(p.c_str());
#endif
}

struct TextStyle {
    int size_px = 14;
    int weight = 400;
    QString color = {};  // empty: the default text colour
    int max_lines = 0;   // 0: no limit; otherwise wrapped and cut after that many lines
};

QLabel* text_label(const QString& text, const TextStyle& style) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    QString css = QStringLiteral("font-size: %1px; font-weight: %2;").arg(style.size_px).arg(style.weight);
    if (!style.color.isEmpty()) css += QStringLiteral(" color: %1;").arg(style.color);
    label->setStyleSheet(QStringLiteral("QLabel { %1 }").arg(css));
    if (style.max_lines > 0) {
        label->setWordWrap(true);
        QFont font = label->font();
        font.setPixelSize(style.size_px);
        label->setMaximumHeight(QFontMetrics(font).lineSpacing() * style.max_lines);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    }
    return label;
}

kit::ButtonSpec button_spec(const QString& id, const QString& label, kit::ButtonStyle style, kit::ButtonSize size,
                            const QString& icon = {}) {
    kit::ButtonSpec spec;
    spec.id = id;
    spec.label = label;
    spec.style = style;
    spec.size = size;
    spec.icon = icon;
    return spec;
}

template <class Layout>
Layout* bare_layout(QWidget* owner, int gap) {
    auto* layout = new Layout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(gap);
    return layout;
}

// A button whose content is its layout (an icon and a label, a whole card):
// sized by that layout rather than by a button text.
class LayoutButton : public QPushButton {
public:
    LayoutButton() { setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred); }
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QPushButton::sizeHint(); }
    QSize minimumSizeHint() const override {
        return layout() ? layout()->minimumSize() : QPushButton::minimumSizeHint();
    }
    bool hasHeightForWidth() const override { return layout() ? layout()->hasHeightForWidth() : false; }
    int heightForWidth(int width) const override { return layout() ? layout()->totalHeightForWidth(width) : -1; }
};

// A clickable element is a button carrying the listener; the same element
// without one is a plain frame, so nothing about it reacts to the pointer.
QWidget* element(const QString& id, const std::function<void()>& on_click) {
    QWidget* frame = nullptr;
    if (on_click) {
        auto* button = new LayoutButton;
        button->setCursor(Qt::PointingHandCursor);
        QObject::connect(button, &QPushButton::clicked, button, on_click);
        frame = button;
    } else {
        frame = new QFrame;
    }
    frame->setObjectName(id);
    return frame;
}

// An image drawn with "object fit cover": scaled to fill, centred, cropped,
// and clipped to rounded corners (the top ones only when `top_only`).
class CoverImage : public QWidget {
public:
    CoverImage(QImage image, int radius, bool top_only)
        : image_(std::move(image)), radius_(radius), top_only_(top_only) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(0, 0, width(), height() + (top_only_ ? radius_ : 0)), radius_, radius_);
        painter.setClipPath(clip);
        const QSize scaled = image_.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
        const QRect target(QPoint((width() - scaled.width()) / 2, (height() - scaled.height()) / 2), scaled);
        painter.drawImage(target, image_);
    }

private:
    QImage image_;
    int radius_;
    bool top_only_;
};

// The dark shade over a profile image, so the texts stay readable.
class ImageShade : public QWidget {
public:
    ImageShade() { setAttribute(Qt::WA_TransparentForMouseEvents); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QLinearGradient gradient(0, 0, width(), 0);
        gradient.setColorAt(0, QColor(0, 0, 0, static_cast<int>(0.85 * 255)));
        gradient.setColorAt(1, QColor(0, 0, 0, static_cast<int>(0.25 * 255)));
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 16, 16);
        painter.fillPath(shape, gradient);
    }
};

// The 300 px card frame; its children are stacked in one grid cell.
QFrame* hero_frame(QGridLayout*& stack) {
    auto* frame = new QFrame;
    frame->setObjectName(QStringLiteral("hero"));
    frame->setFixedHeight(300);
    frame->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The gradient runs at 120 degrees, as a direction from upper left to lower right.
    frame->setStyleSheet(QStringLiteral("#hero { border-radius: 16px; border: 1px solid %1;"
                                        " background: qlineargradient(x1: 0.067, y1: 0.25, x2: 0.933, y2: 0.75,"
                                        " stop: 0 #4a0d12, stop: 0.75 #121215); }")
                             .arg(white(0.08)));
    stack = new QGridLayout(frame);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    return frame;
}

QFrame* hero_placeholder(QWidget* content) {
    QGridLayout* stack = nullptr;
    QFrame* frame = hero_frame(stack);
    auto* column = new QWidget;
    column->setStyleSheet(QStringLiteral("QLabel { font-size: %1px; color: %2; }").arg(rem(0.875)).arg(muted));
    auto* layout = bare_layout<QVBoxLayout>(column, rem(0.75));
    layout->setAlignment(Qt::AlignCenter);
    layout->addWidget(content, 0, Qt::AlignCenter);
    stack->addWidget(column, 0, 0);
    return frame;
}

QWidget* channel_badge(const QString& label, const QColor& color) {
    auto* row = new QWidget;
    auto* layout = bare_layout<QHBoxLayout>(row, 0);
    auto* badge = new QLabel(label);
    badge->setTextFormat(Qt::PlainText);
    badge->setObjectName(QStringLiteral("channel-badge"));
    badge->setStyleSheet(QStringLiteral("#channel-badge { padding: %1px %2px; border-radius: 6px; background: %3;"
                                        " border: 1px solid %4; font-size: %5px; font-weight: 700; color: %6; }")
                             .arg(rem(0.125))
                             .arg(rem(0.5))
                             .arg(rgba(color.name(), 0.18))
                             .arg(rgba(color.name(), 0.5))
                             .arg(rem(0.75))
                             .arg(color.name()));
    layout->addWidget(badge);
    layout->addStretch(1);
    return row;
}

QString channel_label(const std::string& channel) {
    if (channel == "release") return t("channel.release");
    if (channel == "beta") return t("channel.beta");
    if (channel == "dev") return t("channel.dev");
    return qs(channel);
}

QWidget* profile_item(int index, const api::Profile& profile, const std::string& selected_id, bool preparing,
                      QPointer<AppState> state) {
    const bool selected = profile.id == selected_id;
    std::function<void()> on_click;
    if (!selected && !preparing) {
        on_click = [state, id = profile.id] {
            if (state) state->select_profile(id);
        };
    }
    const QString id = kit::element_id("profile", index);
    QWidget* item = element(id, on_click);
    item->setFixedHeight(34);
    const QString chip = QStringLiteral("#%1 { background: %2; border: 1px solid %3; border-radius: 17px; }");
    QString css = selected ? chip.arg(id, rgba(accent, 0.22), accent) : chip.arg(id, rgba(black, 0.35), white(0.14));
    if (on_click) css += QStringLiteral(" #%1:hover { background: %2; }").arg(id, white(0.12));
    item->setStyleSheet(css);

    auto* layout = bare_layout<QHBoxLayout>(item, rem(0.5));
    layout->setContentsMargins(rem(0.75), 0, rem(0.75), 0);
    auto* dot = new QFrame;
    dot->setObjectName(QStringLiteral("channel-dot"));
    dot->setFixedSize(8, 8);
    dot->setStyleSheet(QStringLiteral("#channel-dot { border: none; border-radius: 4px; background: %1; }")
                           .arg(channel_color(profile.channel).name()));
    layout->addWidget(dot, 0, Qt::AlignVCenter);
    TextStyle name_style{rem(0.875), 500, selected ? QString() : white(0.75)};
    layout->addWidget(text_label(qs(profile.name), name_style), 0, Qt::AlignVCenter);
    return item;
}

// The large launch button; the caller adds the pointer styles and the listener.
QWidget* play_button(const QString& label, const QString& icon, const QString& background,
                     const std::function<void()>& on_click) {
    QWidget* button = element(QStringLiteral("play"), on_click);
    button->setFixedSize(240, 58);
    QString css = QStringLiteral("#play { background: %1; border: none; border-radius: 14px; }").arg(background);
    if (on_click) css += QStringLiteral(" #play:hover { background: #ff4d55; } #play:pressed { background: #e01f29; }");
    button->setStyleSheet(css);
    auto* layout = bare_layout<QHBoxLayout>(button, rem(0.75));
    layout->setAlignment(Qt::AlignCenter);
    layout->addWidget(kit::icon_widget(icon, kit::icon_size::medium, QStringLiteral("#fef2f2")));
    QLabel* text = text_label(label, {rem(1.125), 700, QStringLiteral("#fef2f2")});
    text->setObjectName(QStringLiteral("play-label"));
    layout->addWidget(text);
    return button;
}

QWidget* news_card(int index, const api::NewsItem& item, const QImage* image) {
    std::function<void()> on_click;
    if (auto url = ui::web_link(item.url)) on_click = [url = *url] { QDesktopServices::openUrl(url); };
    const QString id = kit::element_id("news", index);
    QWidget* card = element(id, on_click);
    QString css = QStringLiteral("#%1 { border-radius: 12px; background: %2; border: 1px solid %3; }")
                      .arg(id, style::surface, white(0.08));
    if (on_click) css += QStringLiteral(" #%1:hover { border-color: %2; }").arg(id, rgba(accent, 0.6));
    card->setStyleSheet(css);
    auto* layout = bare_layout<QVBoxLayout>(card, 0);
    layout->setContentsMargins(1, 1, 1, 1);

    auto* image_area = new QFrame;
    image_area->setObjectName(QStringLiteral("news-image"));
    image_area->setFixedHeight(128);
    image_area->setStyleSheet(QStringLiteral(
        "#news-image { border: none; border-top-left-radius: 11px; border-top-right-radius: 11px;"
        " background: qlineargradient(x1: 0, y1: 0, x2: 1, y2: 1, stop: 0 #3a0c10, stop: 1 #27272a); }"));
    if (image) {
        auto* fill = bare_layout<QVBoxLayout>(image_area, 0);
        fill->addWidget(new CoverImage(*image, 11, true));
    }
    layout->addWidget(image_area);

    auto* body = new QWidget;
    auto* text = bare_layout<QVBoxLayout>(body, rem(0.375));
    text->setContentsMargins(rem(1), rem(1), rem(1), rem(1));
    QLabel* date = text_label(news_date(item.published_at), {rem(0.75), 400, muted});
    date->setObjectName(QStringLiteral("news-date"));
    text->addWidget(date);
    QLabel* title = text_label(qs(item.title), {rem(0.875), 600, {}, 2});
    title->setObjectName(QStringLiteral("news-title"));
    text->addWidget(title);
    if (item.excerpt) {
        QLabel* excerpt = text_label(qs(*item.excerpt), {rem(0.75), 400, muted, 3});
        excerpt->setObjectName(QStringLiteral("news-excerpt"));
        text->addWidget(excerpt);
    }
    text->addStretch(1);
    layout->addWidget(body, 1);
    return card;
}

}  // namespace

QColor channel_color(const std::string& channel) {
    if (channel == "release") return QColor(QStringLiteral("#22c55e"));
    if (channel == "beta") return QColor(QStringLiteral("#f59e0b"));
    if (channel == "dev") return QColor(QStringLiteral("#8b5cf6"));
    return QColor(muted);
}

QString stage_text(std::uint8_t stage, bool verify_only) {
    switch (static_cast<LaunchStage>(stage)) {
        case LaunchStage::Preparing: return t("launch.preparing");
        case LaunchStage::Java: return t("launch.java");
        case LaunchStage::Game: return verify_only ? t("launch.verifying") : t("launch.game");
        case LaunchStage::Assets: return verify_only ? t("launch.verifying") : t("launch.assets");
        case LaunchStage::Mods: return t("launch.mods");
        case LaunchStage::Session: return t("launch.session");
        case LaunchStage::Starting: return t("launch.starting");
    }
    return t("launch.preparing");
}

QString news_date(const api::Timestamp& published_at) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(published_at.time_since_epoch()).count();
    const QDate date = QDateTime::fromMSecsSinceEpoch(ms).date();  // local time
    if (current_locale() == Locale::English) {
        // Written out here: the month names must not follow the system locale.
        static constexpr std::array<const char*, 12> months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
        return QStringLiteral("%1 %2, %3")
            .arg(QLatin1String(months.at(static_cast<std::size_t>(date.month() - 1))))
            .arg(date.day())
            .arg(date.year());
    }
    return QStringLiteral("%1/%2/%3")
        .arg(date.day(), 2, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.year());
}

HomeView::HomeView(AppState* state, QWidget* parent) : QWidget(parent), state_(state) {
    auto* layout = bare_layout<QVBoxLayout>(this, 0);
    scroll_ = new QScrollArea;
    scroll_->setObjectName(QStringLiteral("home-scroll"));
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(scroll_);
    connect(state, &AppState::changed, this, &HomeView::render);
    render();
}

void HomeView::render() {
    if (!state_) return;
    const int scrolled = scroll_->verticalScrollBar()->value();

    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("home-page"));
    auto* column = bare_layout<QVBoxLayout>(page, rem(1.25));
    column->setContentsMargins(rem(1.5), rem(1.5), rem(1.5), rem(1.5));
    banners(column);
    column->addWidget(profile_section());
    column->addWidget(news_section());
    column->addStretch(1);

    // The old page may hold the button whose click caused this render: it is
    // taken out of the view now and deleted once that click has returned.
    if (QWidget* old = scroll_->takeWidget()) old->deleteLater();
    scroll_->setWidget(page);
    scroll_->verticalScrollBar()->setValue(scrolled);
}

void HomeView::banners(QVBoxLayout* column) {
    const AppState& state = *state_;

    if (const auto& maintenance = state.remote_config.maintenance; maintenance && maintenance->active) {
        QString text = t("home.maintenance");
        if (maintenance->message && !utf8::trim(*maintenance->message).empty())
            text += QStringLiteral(" — ") + qs(*maintenance->message);
        auto* banner = new QFrame;
        banner->setObjectName(QStringLiteral("maintenance-banner"));
        const QString amber = QStringLiteral("#f59e0b");
        banner->setStyleSheet(
            QStringLiteral("#maintenance-banner { border-radius: 10px; background: %1; border: 1px solid %2; }")
                .arg(rgba(amber, 0.12), rgba(amber, 0.35)));
        auto* row = bare_layout<QHBoxLayout>(banner, rem(0.5));
        row->setContentsMargins(rem(1), rem(0.75), rem(1), rem(0.75));
        row->addWidget(kit::icon_widget(QStringLiteral("triangle-alert"), 14, amber), 0,
                       Qt::AlignVCenter);
        QLabel* label = text_label(text, {.size_px = rem(0.875)});
        label->setWordWrap(true);
        row->addWidget(label, 1, Qt::AlignVCenter);
        column->addWidget(banner);
    }

    if (state.update_required()) {
        auto* holder = new QWidget;
        holder->setObjectName(QStringLiteral("update-banner"));
        bare_layout<QVBoxLayout>(holder, 0)->addWidget(
            ui::status_banner(Notice{t("home.update_required"), NoticeKind::Error}));
        column->addWidget(holder);
    }

    if (const auto* failed = std::get_if<launch::Failed>(&state.launch_state)) {
        auto* row_widget = new QWidget;
        row_widget->setObjectName(QStringLiteral("launch-error"));
        auto* row = bare_layout<QHBoxLayout>(row_widget, rem(0.75));
        QWidget* banner = ui::status_banner(Notice{failed->message, NoticeKind::Error});
        banner->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        row->addWidget(banner, 1, Qt::AlignVCenter);

        const QString logs = path_text(state.core.data_dir.logs_dir());
        row->addWidget(
            kit::button(button_spec(QStringLiteral("open-logs"), t("home.open_logs"), kit::ButtonStyle::Default,
                                    kit::ButtonSize::Small, QStringLiteral("folder-open")),
                        [logs] { QDesktopServices::openUrl(QUrl::fromLocalFile(logs)); }),
            0, Qt::AlignVCenter);
        QPointer<AppState> handle = state_;
        row->addWidget(kit::button(button_spec(QStringLiteral("dismiss-error"), t("home.dismiss"),
                                               kit::ButtonStyle::Ghost, kit::ButtonSize::Small),
                                   [handle] {
                                       if (!handle || !std::holds_alternative<launch::Failed>(handle->launch_state))
                                           return;
                                       handle->set_launch_state(launch::Idle{});
                                       handle->notify();
                                   }),
                       0, Qt::AlignVCenter);
        column->addWidget(row_widget);
    }
}

QWidget* HomeView::profile_section() {
    const AppState& state = *state_;
    if (std::holds_alternative<servers::Loading>(state.servers)) {
        auto* row_widget = new QWidget;
        auto* row = bare_layout<QHBoxLayout>(row_widget, rem(0.75));
        row->addWidget(kit::spinner(16), 0, Qt::AlignVCenter);
        row->addWidget(new QLabel(t("home.profiles_loading")), 0, Qt::AlignVCenter);
        return hero_placeholder(row_widget);
    }
    if (const auto* failed = std::get_if<servers::Failed>(&state.servers)) {
        auto* column_widget = new QWidget;
        auto* column = bare_layout<QVBoxLayout>(column_widget, rem(0.75));
        auto* message = new QLabel(failed->message);
        message->setTextFormat(Qt::PlainText);
        column->addWidget(message, 0, Qt::AlignHCenter);
        QPointer<AppState> handle = state_;
        column->addWidget(
            kit::button(button_spec(QStringLiteral("retry-profiles"), t("home.retry"), kit::ButtonStyle::Default,
                                    kit::ButtonSize::Small, QStringLiteral("refresh-cw")),
                        [handle] {
                            if (handle) handle->load_profiles();
                        }),
            0, Qt::AlignHCenter);
        return hero_placeholder(column_widget);
    }
    const api::GameServer* server = state.selected_server();
    const api::Profile* profile = state.selected_profile();
    if (!server || !profile) return hero_placeholder(new QLabel(t("home.no_profiles")));
    return profile_card(*server, *profile);
}

QWidget* HomeView::profile_card(const api::GameServer& server, const api::Profile& profile) {
    const AppState& state = *state_;
    QGridLayout* stack = nullptr;
    QFrame* frame = hero_frame(stack);

    if (profile.image_url) {
        if (auto image = state.images.find(*profile.image_url); image != state.images.end()) {
            auto* cover = new CoverImage(image->second, 16, false);
            cover->setObjectName(QStringLiteral("profile-image"));
            stack->addWidget(cover, 0, 0);
            auto* shade = new ImageShade;
            shade->setObjectName(QStringLiteral("profile-image-shade"));
            stack->addWidget(shade, 0, 0);
        }
    }

    auto* icon_corner = new QWidget;
    icon_corner->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* icon_layout = bare_layout<QVBoxLayout>(icon_corner, 0);
    icon_layout->setContentsMargins(0, 18, 32, 0);
    QWidget* logo = ui::profile_icon(server, state, 132);
    auto* fade = new QGraphicsOpacityEffect(logo);
    fade->setOpacity(0.9);
    logo->setGraphicsEffect(fade);
    icon_layout->addWidget(logo);
    stack->addWidget(icon_corner, 0, 0, Qt::AlignTop | Qt::AlignRight);

    auto* content = new QWidget;
    auto* content_layout = bare_layout<QVBoxLayout>(content, 0);
    content_layout->setContentsMargins(rem(2), rem(2), rem(2), rem(2));

    auto* info = new QWidget;
    info->setMaximumWidth(560);
    auto* info_layout = bare_layout<QVBoxLayout>(info, rem(0.5));
    info_layout->addWidget(channel_badge(channel_label(profile.channel), channel_color(profile.channel)));
    QLabel* name = text_label(qs(profile.name), {.size_px = 40, .weight = 800});
    name->setObjectName(QStringLiteral("profile-name"));
    name->setMinimumHeight(46);
    info_layout->addWidget(name);
    QLabel* version = text_label(
        t_args("home.version", {{"minecraft", qs(profile.minecraft.version)}, {"loader", qs(profile.loader.version)}}),
        {rem(0.875), 400, white(0.65)});
    version->setObjectName(QStringLiteral("profile-version"));
    info_layout->addWidget(version);
    if (profile.description) {
        QLabel* description =
            text_label(qs(*profile.description), {rem(0.875), 400, white(0.8)});
        description->setWordWrap(true);
        description->setObjectName(QStringLiteral("profile-description"));
        info_layout->addWidget(description);
    }
    content_layout->addWidget(info, 0, Qt::AlignLeft);
    content_layout->addStretch(1);

    auto* bottom = new QWidget;
    auto* bottom_layout = bare_layout<QHBoxLayout>(bottom, rem(1.5));
    auto* list = new QWidget;
    list->setObjectName(QStringLiteral("profile-list"));
    if (server.profiles.size() >= 2) {
        // The chips wrap within the width the launch area leaves them.
        auto* chips = new FlowLayout(list, rem(0.5), false);
        const bool preparing = std::holds_alternative<launch::Preparing>(state.launch_state);
        for (std::size_t i = 0; i < server.profiles.size(); ++i)
            chips->addWidget(profile_item(static_cast<int>(i), server.profiles[i], profile.id, preparing, state_));
    }
    bottom_layout->addWidget(list, 1, Qt::AlignBottom);
    bottom_layout->addWidget(launch_area(), 0, Qt::AlignBottom);
    content_layout->addWidget(bottom);

    stack->addWidget(content, 0, 0);
    return frame;
}

QWidget* HomeView::launch_area() {
    const AppState& state = *state_;
    QPointer<AppState> handle = state_;

    if (const auto* running = std::get_if<launch::Running>(&state.launch_state)) {
        auto* column_widget = new QWidget;
        auto* column = bare_layout<QVBoxLayout>(column_widget, rem(0.5));
        column->addWidget(play_button(t("home.playing"), QStringLiteral("circle-check"),
                                      rgba(QStringLiteral("#22c55e"), 0.85), {}),
                          0, Qt::AlignRight);
        QLabel* line = text_label(t_args("launch.running", {{"profile", running->profile_name}}),
                                  {rem(0.75), 400, white(0.7)});
        line->setObjectName(QStringLiteral("launch-running"));
        column->addWidget(line, 0, Qt::AlignRight);
        return column_widget;
    }

    if (const auto* preparing = std::get_if<launch::Preparing>(&state.launch_state)) {
        auto* card = new QFrame;
        card->setObjectName(QStringLiteral("launch-card"));
        card->setFixedWidth(340);
        card->setStyleSheet(
            QStringLiteral("#launch-card { border-radius: 12px; background: %1; border: 1px solid %2; }")
                .arg(rgba(black, 0.55), white(0.1)));
        auto* column = bare_layout<QVBoxLayout>(card, rem(0.5));
        column->setContentsMargins(rem(1), rem(1), rem(1), rem(1));

        const ProgressValue& progress = preparing->progress;
        double fraction = -1.0;  // indeterminate until the stage announces its bytes
        auto* head = new QWidget;
        auto* head_row = bare_layout<QHBoxLayout>(head, 0);
        QLabel* stage = text_label(stage_text(progress.stage, preparing->verify_only), {.size_px = rem(0.875)});
        stage->setObjectName(QStringLiteral("launch-stage"));
        head_row->addWidget(stage, 0, Qt::AlignVCenter);
        head_row->addStretch(1);
        if (progress.total > 0) {
            const auto part = static_cast<float>(
                std::min(1.0, static_cast<double>(progress.done) / static_cast<double>(progress.total)));
            const float percent = part * 100.0f;
            fraction = std::clamp(percent, 0.0f, 100.0f) / 100.0;
            QLabel* label = text_label(QString::number(std::lround(percent)) + QStringLiteral(" %"),
                                       {rem(0.875), 400, white(0.7)});
            label->setObjectName(QStringLiteral("launch-percent"));
            head_row->addWidget(label, 0, Qt::AlignVCenter);
        }
        column->addWidget(head);
        column->addWidget(kit::progress_bar(QStringLiteral("launch-progress"), fraction));

        auto* foot = new QWidget;
        auto* foot_row = bare_layout<QHBoxLayout>(foot, 0);
        foot_row->addStretch(1);
        foot_row->addWidget(kit::button(button_spec(QStringLiteral("cancel-launch"), t("home.cancel"),
                                                    kit::ButtonStyle::Ghost, kit::ButtonSize::XSmall),
                                        [handle] {
                                            if (handle) handle->cancel_launch();
                                        }));
        column->addWidget(foot);
        return card;
    }

    // Idle or Failed.
    if (state.update_required()) {
        QWidget* play = play_button(t("home.play"), QStringLiteral("play"), accent, {});
        auto* dim = new QGraphicsOpacityEffect(play);
        dim->setOpacity(0.45);
        play->setGraphicsEffect(dim);
        return play;
    }
    return play_button(t("home.play"), QStringLiteral("play"), accent, [handle] {
        if (handle) handle->launch(LaunchMode::Play);
    });
}

QWidget* HomeView::news_section() {
    const AppState& state = *state_;
    auto* section = new QWidget;
    section->setObjectName(QStringLiteral("news-section"));
    auto* column = bare_layout<QVBoxLayout>(section, rem(0.75));
    column->addWidget(text_label(t("home.news"), {.size_px = rem(1.125), .weight = 700}));

    auto muted_text = [](const QString& text) {
        QLabel* label = text_label(text, {rem(0.875), 400, muted});
        label->setObjectName(QStringLiteral("news-status"));
        return label;
    };
    const NewsState* news = state.selected_news();
    if (!news) {
        column->addWidget(muted_text(t("home.news_empty")));
    } else if (std::holds_alternative<news::Loading>(*news)) {
        auto* row_widget = new QWidget;
        row_widget->setObjectName(QStringLiteral("news-loading"));
        auto* row = bare_layout<QHBoxLayout>(row_widget, rem(0.75));
        row->addWidget(kit::spinner(16), 0, Qt::AlignVCenter);
        row->addStretch(1);
        column->addWidget(row_widget);
    } else if (const auto* failed = std::get_if<news::Failed>(news)) {
        column->addWidget(muted_text(failed->message));
    } else {
        const auto& items = std::get<news::Loaded>(*news).items;
        if (items.empty()) {
            column->addWidget(muted_text(t("home.news_empty")));
        } else {
            auto* grid_widget = new QWidget;
            auto* grid = new QGridLayout(grid_widget);
            grid->setContentsMargins(0, 0, 0, 0);
            grid->setSpacing(rem(1));
            for (int c = 0; c < 3; ++c) grid->setColumnStretch(c, 1);
            for (std::size_t i = 0; i < items.size(); ++i) {
                const api::NewsItem& item = items[i];
                const QImage* image = nullptr;
                if (item.image_url) {
                    if (auto found = state.images.find(*item.image_url); found != state.images.end())
                        image = &found->second;
                }
                const int index = static_cast<int>(i);
                grid->addWidget(news_card(index, item, image), index / 3, index % 3);
            }
            column->addWidget(grid_widget);
        }
    }
    return section;
}

}  // namespace larkeno::app
