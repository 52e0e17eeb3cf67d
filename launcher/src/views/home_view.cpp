/*
 * Builds the launcher's home page once, mostly with empty texts, and from then on rewrites the
 * same widgets from AppState. The constructor stacks the banners, the profile card with its launch
 * area, and the news grid; refresh then picks, by changed topic, the show methods that set texts,
 * looks and visibility. Clicks run the other way: most handlers just ask the state to launch,
 * cancel, select or reload, and leave the widgets to a later refresh. Chips and news cards are
 * made when first needed and refilled in place. Progress has its own topic, so a tick touches the
 * stage text, the percentage and the bar alone.
 */
#include "views/home_view.h"

#include "i18n.h"
#include "launch_stage.h"
#include "theme.h"
#include "utf8.h"
#include "views/flow_layout.h"
#include "views/kit.h"
#include "views/ui.h"
#include "web_link.h"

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

using kit::rem;

QString qs(const std::string& s) { return QString::fromStdString(s); }

// Windows paths are wide strings by nature, and going through a narrow string there could lose
// characters outside the code page. Elsewhere a path is plain bytes, which QFile decodes the way
// Qt decodes file names.
QString path_text(const std::filesystem::path& p) {
#ifdef _WIN32
    return QString::fromStdWString(p.wstring());
#else
    return QFile::decodeName(p.c_str());
#endif
}

// Giving the owner to the constructor installs the layout on it, so the owner must not have a
// layout yet. Margins are cleared because Qt would otherwise take them from the style; callers
// that want padding set it afterwards.
template <class Layout>
Layout* bare_layout(QWidget* owner, int gap) {
    auto* layout = new Layout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(gap);
    return layout;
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

// A text in a size, weight and colour, in at most `lines` lines (0: as
// many as its height holds).
QLabel* clamped_label(int px, int weight, const Color& color, int lines) {
    auto* label = new ui::ClampedLabel(lines);
    QFont font = label->font();
    font.setPixelSize(px);
    font.setWeight(static_cast<QFont::Weight>(weight));
    label->setFont(font);
    ui::set_label_color(label, color);
    return label;
}

// A channel outside the three known names is shown under its raw name, so it still gets a badge
// text.
QString channel_label(const std::string& channel) {
    if (channel == "release") return t("channel.release");
    if (channel == "beta") return t("channel.beta");
    if (channel == "dev") return t("channel.dev");
    return qs(channel);
}

// Knows the same three names as channel_label. A channel added there but not here would get a
// translated label in the muted colour.
Color channel_palette_color(const std::string& channel) {
    if (channel == "release") return palette::success;
    if (channel == "beta") return palette::warning;
    if (channel == "dev") return palette::channel_dev;
    return palette::muted;
}

// The page's own look, in one sheet: kept widgets change look through the
// dynamic properties these rules select on.
QString home_style() {
    using namespace palette;
    const Color accent_ = accent;
    QString css;
    css += "#hero { border-radius: 16px; border: 1px solid " + white.with_alpha(0.08f).css() +
           "; background: qlineargradient(x1: 0.067, y1: 0.25, x2: 0.933, y2: 0.75, stop: 0 " + card_glow.css() +
           ", stop: 0.75 " + card_base.css() + "); }";
    css += "#maintenance-banner { border-radius: 10px; background: " + warning.with_alpha(0.12f).css() +
           "; border: 1px solid " + warning.with_alpha(0.35f).css() + "; }";
    css += "#channel-badge { padding: 2px 8px; border-radius: 6px; }";
    css += "#launch-card { border-radius: 12px; background: " + black.with_alpha(0.55f).css() +
           "; border: 1px solid " + white.with_alpha(0.1f).css() + "; }";
    css += "QPushButton#play { border: none; border-radius: 14px; }";
    // The look property is written by show_launch_area. The hover and pressed rules exist for
    // "play" alone, so the button keeps one steady colour while a game runs.
    css += "QPushButton#play[look=\"play\"] { background: " + accent_.css() + "; }";
    css += "QPushButton#play[look=\"play\"]:enabled:hover { background: " + accent_hover.css() + "; }";
    css += "QPushButton#play[look=\"play\"]:enabled:pressed { background: " + accent_pressed.css() + "; }";
    css += "QPushButton#play[look=\"playing\"] { background: " + success.with_alpha(0.85f).css() + "; }";
    // The radius of 17 px is half the chip's fixed height of 34 px, which makes its ends full half
    // circles. Changing one means changing the other, and also the 17 handed to
    // kit::keyboard_control.
    css += "QPushButton[chip=\"selected\"] { background: " + accent_.with_alpha(0.22f).css() + "; border: 1px solid " +
           accent_.css() + "; border-radius: 17px; }";
    css += "QPushButton[chip=\"other\"] { background: " + black.with_alpha(0.35f).css() + "; border: 1px solid " +
           white.with_alpha(0.14f).css() + "; border-radius: 17px; }";
    css += "QPushButton[chip=\"other\"]:enabled:hover { background: " + white.with_alpha(0.12f).css() + "; }";
    css += "QPushButton[newsCard=\"true\"] { border-radius: 12px; background: " + surface.css() +
           "; border: 1px solid " + white.with_alpha(0.08f).css() + "; }";
    css += "QPushButton[newsCard=\"true\"]:enabled:hover { border-color: " + accent_.with_alpha(0.6f).css() + "; }";
    // The top corners use 11 px because the area sits inside the card's 1 px border, whose outer
    // radius is 12 px. The gradient is what shows when a news item has no image.
    css += "#news-image { border: none; border-top-left-radius: 11px; border-top-right-radius: 11px;"
           " background: qlineargradient(x1: 0, y1: 0, x2: 1, y2: 1, stop: 0 " +
           image_glow.css() + ", stop: 1 " + raised.css() + "); }";
    return css;
}

// The dark shade over a profile image, so the texts stay readable.
class ImageShade : public QWidget {
public:
    ImageShade() { setAttribute(Qt::WA_TransparentForMouseEvents); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The shade runs from left to right: nearly opaque under the texts, and light on the right
        // where the picture should be seen.
        QLinearGradient gradient(0, 0, width(), 0);
        gradient.setColorAt(0, palette::black.with_alpha(0.85f).qcolor());
        gradient.setColorAt(1, palette::black.with_alpha(0.25f).qcolor());
        QPainterPath shape;
        // Same 15 px radius as the cover image: the frame's 16 px less its 1 px border.
        shape.addRoundedRect(QRectF(rect()), 15, 15);
        painter.fillPath(shape, gradient);
    }
};

// A round dot in one colour.
class Dot : public QWidget {
public:
    explicit Dot(int size) {
        setObjectName(QStringLiteral("channel-dot"));
        setFixedSize(size, size);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void set_color(const QColor& color) {
        // Chips are refilled on many refreshes, so an unchanged colour returns early and asks for
        // no repaint.
        if (color_ == color) return;
        color_ = color;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color_);
        painter.drawEllipse(rect());
    }

private:
    QColor color_;
};


}  // namespace

// The 300 px card frame of the profile section: its layout holds the card's
// content or a placeholder; the profile image, its shade and the server's
// logo lie under that content.
class HeroFrame : public QFrame {
public:
    // The order of creation is the stacking order: image, shade, logo. All three become children
    // before any content enters the layout, so the content added later is drawn above them. They
    // stay out of the layout itself, and resizeEvent places them by hand.
    HeroFrame() {
        setObjectName(QStringLiteral("hero"));
        setFixedHeight(300);
        cover_ = new ui::CoverImage(15, false);
        cover_->setObjectName(QStringLiteral("profile-image"));
        cover_->setParent(this);
        cover_->hide();
        shade_ = new ImageShade;
        shade_->setObjectName(QStringLiteral("profile-image-shade"));
        shade_->setParent(this);
        shade_->hide();
        logo_ = new ui::ProfileIcon(132, 0.9);
        logo_->setObjectName(QStringLiteral("profile-logo"));
        logo_->setAttribute(Qt::WA_TransparentForMouseEvents);
        logo_->setParent(this);
        logo_->hide();
        bare_layout<QVBoxLayout>(this, 0);
    }

    // Keeps `texts` at most 560 px wide and clear of the logo.
    void keep_clear_of_logo(QWidget* texts) {
        texts_ = texts;
        fit_texts();
    }

    // A null server hides the logo; a null image hides both cover and shade and leaves the frame's
    // gradient bare. The placeholder passes null for both.
    void show_card(const api::GameServer* server, const AppState& state, const QImage* image) {
        ui::set_shown(logo_, server != nullptr);
        if (server) logo_->show_for(*server, state);
        if (image) cover_->set_image(*image);
        ui::set_shown(cover_, image != nullptr);
        ui::set_shown(shade_, image != nullptr);
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QFrame::resizeEvent(event);
        // Inside the 1 px border, as the frame's own background is.
        const QRect inside = rect().adjusted(1, 1, -1, -1);
        cover_->setGeometry(inside);
        shade_->setGeometry(inside);
        logo_->move(width() - 32 - logo_->width(), 18);
        fit_texts();
    }

private:
    void fit_texts() {
        if (!texts_) return;
        // From the card's padding to a gap before the logo.
        const int room = width() - 32 - logo_->width() - kit::rem(1) - kit::rem(2) - 1;
        // The lower bound matters while the frame is still narrower than the logo and its margins:
        // a widget's maximum width must not be negative.
        const int wanted = std::clamp(room, 0, 560);
        if (texts_->maximumWidth() != wanted) texts_->setMaximumWidth(wanted);
    }

    ui::CoverImage* cover_;
    ImageShade* shade_;
    ui::ProfileIcon* logo_;
    // Null until keep_clear_of_logo is called, and resize events before that skip the fitting. The
    // frame does not own the widget through this pointer; the widget tree does.
    QWidget* texts_ = nullptr;
};

// The progress card has a fixed size, taken once it is styled: what a
// progress tick changes in it never reaches the layout of the page around it.
class ProgressCard : public QFrame {
protected:
    void showEvent(QShowEvent* event) override {
        QFrame::showEvent(event);
        // Equal minimum and maximum heights mean the size was already fixed, so the measuring
        // happens on the first show and later shows keep its result.
        if (minimumHeight() != maximumHeight()) setFixedSize(340, sizeHint().height());
    }
};

// One chip of the profile list.
class ProfileChip : public ui::LayoutButton {
public:
    // The index serves the element id alone. Which profile the chip stands for comes from set, so
    // a kept chip can be handed another profile when the list changes.
    explicit ProfileChip(int index, QPointer<AppState> state) {
        setObjectName(kit::element_id("profile", index));
        setFixedHeight(34);
        kit::keyboard_control(this, 17);
        auto* layout = bare_layout<QHBoxLayout>(this, rem(0.5));
        layout->setContentsMargins(rem(0.75), 0, rem(0.75), 0);
        dot_ = new Dot(8);
        layout->addWidget(dot_, 0, Qt::AlignVCenter);
        name_ = ui::label({}, rem(0.875), 500);
        name_->setObjectName(QStringLiteral("chip-name"));
        layout->addWidget(name_, 0, Qt::AlignVCenter);
        // Reads id_ at the moment of the click instead of capturing a profile, because set may
        // have given the chip a different one since. The QPointer turns null if the state is
        // destroyed first, and the click then does nothing.
        connect(this, &QPushButton::clicked, this, [this, state] {
            if (state) state->select_profile(id_);
        });
    }

    void set(const api::Profile& profile, bool selected, bool clickable) {
        id_ = profile.id;
        ui::set_text(name_, qs(profile.name));
        dot_->set_color(channel_color(profile.channel));
        ui::set_label_color(name_, selected ? palette::text : palette::white.with_alpha(0.75f));
        ui::set_style_property(this, "chip", selected ? QStringLiteral("selected") : QStringLiteral("other"));
        kit::set_clickable(this, clickable);
    }

private:
    // A copy of the profile's id, so the chip holds no reference into a server list that may be
    // replaced.
    std::string id_;
    Dot* dot_;
    QLabel* name_;
};

// One news card; a card whose link is no web link is shown, not clickable.
class NewsCard : public ui::LayoutButton {
public:
    explicit NewsCard(int index) {
        setObjectName(kit::element_id("news", index));
        setProperty("newsCard", true);
        kit::keyboard_control(this, 12);
        auto* layout = bare_layout<QVBoxLayout>(this, 0);
        // A margin of 1 px keeps the picture and the texts inside the card's border instead of
        // painting over it.
        layout->setContentsMargins(1, 1, 1, 1);

        auto* image_area = new QFrame;
        image_area->setObjectName(QStringLiteral("news-image"));
        image_area->setFixedHeight(128);
        image_ = new ui::CoverImage(11, true);
        bare_layout<QVBoxLayout>(image_area, 0)->addWidget(image_);
        layout->addWidget(image_area);

        auto* body = new QWidget;
        auto* text = bare_layout<QVBoxLayout>(body, rem(0.375));
        text->setContentsMargins(rem(1), rem(1), rem(1), rem(1));
        date_ = ui::label({}, rem(0.75), 400, palette::muted);
        date_->setObjectName(QStringLiteral("news-date"));
        text->addWidget(date_);
        title_ = clamped_label(rem(0.875), 600, palette::text, 2);
        title_->setObjectName(QStringLiteral("news-title"));
        text->addWidget(title_);
        excerpt_ = clamped_label(rem(0.75), 400, palette::muted, 3);
        excerpt_->setObjectName(QStringLiteral("news-excerpt"));
        text->addWidget(excerpt_);
        // Cards in one grid row share the height of the tallest; the stretch keeps the texts of a
        // shorter one at the top.
        text->addStretch(1);
        layout->addWidget(body, 1);
        connect(this, &QPushButton::clicked, this, [this] {
            // url_ is empty when web_link turned the item's address down, and then nothing is
            // opened.
            if (url_) QDesktopServices::openUrl(*url_);
        });
    }

    // Writes every part of the card, including those the item lacks, because the card may have
    // shown another item before. A missing excerpt or image is hidden, so nothing of the earlier
    // item stays visible.
    void set(const api::NewsItem& item, const QImage* image) {
        ui::set_text(date_, news_date(item.published_at));
        ui::set_text(title_, qs(item.title));
        ui::set_text(excerpt_, qs(item.excerpt.value_or(std::string())));
        ui::set_shown(excerpt_, item.excerpt.has_value());
        if (image) image_->set_image(*image);
        ui::set_shown(image_, image != nullptr);
        // The same result decides both whether the card can be clicked and what a click opens, so
        // the two cannot disagree.
        url_ = web_link(item.url);
        kit::set_clickable(this, url_.has_value());
    }

private:
    ui::CoverImage* image_;
    QLabel* date_;
    QLabel* title_;
    QLabel* excerpt_;
    std::optional<QUrl> url_;
};

QColor channel_color(const std::string& channel) { return channel_palette_color(channel).qcolor(); }

// The stage arrives as a plain number. One outside the enum matches no case and falls through to
// the "preparing" text. When files are only being verified, the game and assets stages share one
// text, as nothing is announced as being installed.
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

// Gives "Mar 5, 2024" in English and "05/03/2024" in the other languages. The day is that of the
// user's time zone: an item published at 23:30 UTC on 5 March reads as the 6th one hour east of
// it.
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
    // Day and month are padded with zeros to two digits in base ten; the year is written as it is.
    return QStringLiteral("%1/%2/%3")
        .arg(date.day(), 2, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.year());
}

// These topics are exactly the ones refresh tests for. Keep the two in step when a section starts
// to depend on another part of the state.
HomeView::HomeView(AppState* state, QWidget* parent)
    : StateView(state,
                Topic::Servers | Topic::News | Topic::Images | Topic::Remote | Topic::Launch | Topic::Progress |
                    Topic::Settings | Topic::Language,
                parent) {
    setObjectName(QStringLiteral("home-view"));
    setStyleSheet(home_style());
    QVBoxLayout* column = ui::scrolling_page(this, QStringLiteral("home-scroll"), 1.5, 1.25);
    column->parentWidget()->setObjectName(QStringLiteral("home-page"));
    build_banners(column);
    column->addWidget(build_profile_section());
    column->addWidget(build_news_section());
    // The stretch at the end takes the spare height of a tall window, so the sections above keep
    // their own heights.
    column->addStretch(1);
}

// The banners are rows of the page itself: hidden, they take no room and
// no gap of the page's column.
void HomeView::build_banners(QVBoxLayout* column) {

    // All three banners start hidden and without text. Their order here is their order on the
    // page, and show_banners decides about each on its own, so several can be visible at once.
    maintenance_ = new QFrame;
    maintenance_->setObjectName(QStringLiteral("maintenance-banner"));
    auto* row = bare_layout<QHBoxLayout>(maintenance_, rem(0.5));
    row->setContentsMargins(rem(1), rem(0.75), rem(1), rem(0.75));
    row->addWidget(kit::icon_widget(QStringLiteral("triangle-alert"), kit::icon_size::small, palette::warning.css()),
                   0, Qt::AlignVCenter);
    maintenance_text_ = ui::label({}, rem(0.875));
    maintenance_text_->setWordWrap(true);
    row->addWidget(maintenance_text_, 1, Qt::AlignVCenter);
    maintenance_->hide();
    column->addWidget(maintenance_);

    update_banner_ = new QWidget;
    update_banner_->setObjectName(QStringLiteral("update-banner"));
    update_notice_ = ui::status_banner(Notice{{}, NoticeKind::Error});
    bare_layout<QVBoxLayout>(update_banner_, 0)->addWidget(update_notice_);
    update_banner_->hide();
    column->addWidget(update_banner_);

    error_row_ = new QWidget;
    error_row_->setObjectName(QStringLiteral("launch-error"));
    auto* error = bare_layout<QHBoxLayout>(error_row_, rem(0.75));
    error_notice_ = ui::status_banner(Notice{{}, NoticeKind::Error});
    // Ignoring the notice's own width keeps a long error message from widening the page; the
    // notice takes what the two buttons leave.
    error_notice_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    error->addWidget(error_notice_, 1, Qt::AlignVCenter);
    // Made without a label: show_banners sets it, so that a change of language reaches it. The
    // same goes for the other buttons here built with an empty label.
    open_logs_ = kit::button(button_spec(QStringLiteral("open-logs"), {}, kit::ButtonStyle::Default,
                                         kit::ButtonSize::Small, QStringLiteral("folder-open")),
                             [this] {
                                 if (state_)
                                     QDesktopServices::openUrl(
                                         QUrl::fromLocalFile(path_text(state_->core.data_dir.logs_dir())));
                             });
    error->addWidget(open_logs_, 0, Qt::AlignVCenter);
    dismiss_ = kit::button(
        button_spec(QStringLiteral("dismiss-error"), {}, kit::ButtonStyle::Ghost, kit::ButtonSize::Small), [this] {
            if (state_) state_->dismiss_launch_error();
        });
    error->addWidget(dismiss_, 0, Qt::AlignVCenter);
    error_row_->hide();
    column->addWidget(error_row_);
}

QWidget* HomeView::build_profile_section() {
    hero_ = new HeroFrame;
    // The cast is unchecked and relies on HeroFrame's constructor installing a QVBoxLayout.
    auto* frame_layout = static_cast<QVBoxLayout*>(hero_->layout());

    // The placeholder: loading, the list's failure with a retry, or no profile.
    placeholder_ = new QWidget;
    auto* centre = bare_layout<QVBoxLayout>(placeholder_, rem(0.75));
    centre->setContentsMargins(rem(2), rem(2), rem(2), rem(2));
    centre->addStretch(1);
    loading_row_ = new QWidget;
    auto* loading = bare_layout<QHBoxLayout>(loading_row_, rem(0.75));
    loading->addWidget(kit::spinner(16), 0, Qt::AlignVCenter);
    loading_text_ = ui::label({}, rem(0.875), 400, palette::muted);
    loading->addWidget(loading_text_, 0, Qt::AlignVCenter);
    centre->addWidget(loading_row_, 0, Qt::AlignCenter);
    placeholder_text_ = ui::label({}, rem(0.875), 400, palette::muted);
    placeholder_text_->setObjectName(QStringLiteral("profiles-status"));
    placeholder_text_->setWordWrap(true);
    // As wide as the card: it breaks into lines only where the card does.
    placeholder_text_->setAlignment(Qt::AlignCenter);
    centre->addWidget(placeholder_text_);
    retry_ = kit::button(button_spec(QStringLiteral("retry-profiles"), {}, kit::ButtonStyle::Default,
                                     kit::ButtonSize::Small, QStringLiteral("refresh-cw")),
                         [this] {
                             if (state_) state_->load_profiles();
                         });
    centre->addWidget(retry_, 0, Qt::AlignHCenter);
    centre->addStretch(1);
    frame_layout->addWidget(placeholder_);

    // The profile card: its texts, then the profiles and the launch area at
    // the bottom. The card keeps its 300 px whatever the launch area shows:
    // the description takes the whole lines left to it. The texts keep clear
    // of the server's logo.
    card_ = new QWidget;
    auto* content = bare_layout<QVBoxLayout>(card_, rem(1));
    content->setContentsMargins(rem(2), rem(2), rem(2), rem(2));

    auto* info = new QWidget;
    info->setObjectName(QStringLiteral("profile-texts"));
    auto* info_layout = bare_layout<QVBoxLayout>(info, rem(0.5));
    badge_ = ui::label({}, rem(0.75), 700);
    badge_->setObjectName(QStringLiteral("channel-badge"));
    info_layout->addWidget(badge_, 0, Qt::AlignLeft);
    name_ = ui::label({}, 40, 800);
    name_->setObjectName(QStringLiteral("profile-name"));
    name_->setWordWrap(true);
    name_->setMinimumHeight(46);
    info_layout->addWidget(name_);
    version_ = ui::label({}, rem(0.875), 400, palette::white.with_alpha(0.65f));
    version_->setObjectName(QStringLiteral("profile-version"));
    version_->setWordWrap(true);
    info_layout->addWidget(version_);
    description_ = clamped_label(rem(0.875), 400, palette::white.with_alpha(0.8f), 0);
    description_->setObjectName(QStringLiteral("profile-description"));
    // With its height ignored, a long description asks for no room. The stretch of 1 on the next
    // line then gives it whatever the badge, name and version leave over.
    description_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
    info_layout->addWidget(description_, 1);
    content->addWidget(info, 1);
    hero_->keep_clear_of_logo(info);

    auto* bottom = new QWidget;
    auto* bottom_layout = bare_layout<QHBoxLayout>(bottom, rem(1.5));
    chip_list_ = new QWidget;
    chip_list_->setObjectName(QStringLiteral("profile-list"));
    // The chips wrap within the width the launch area leaves them.
    chip_flow_ = new FlowLayout(chip_list_, rem(0.5));
    bottom_layout->addWidget(chip_list_, 1, Qt::AlignBottom);
    // No stretch here and 1 for the chips: the launch area gets the width it asks for first, and
    // the chips wrap in the rest. When the progress card replaces the narrower Play button, the
    // chips have less width and may wrap into more rows.
    bottom_layout->addWidget(build_launch_area(), 0, Qt::AlignBottom);
    content->addWidget(bottom);
    frame_layout->addWidget(card_);
    card_->hide();
    return hero_;
}

QWidget* HomeView::build_launch_area() {
    auto* area = new QWidget;
    auto* column = bare_layout<QVBoxLayout>(area, rem(0.5));

    // Play, the running line and the progress card stand in one column; show_launch_area chooses
    // which of them are visible.
    play_ = new ui::LayoutButton;
    play_->setObjectName(QStringLiteral("play"));
    play_->setFixedSize(240, 58);
    // Only the red Play takes the focus (Playing and a blocked Play do not).
    play_->setProperty("kitOnAccent", true);
    kit::keyboard_control(play_, 14);
    auto* inner = bare_layout<QHBoxLayout>(play_, rem(0.75));
    inner->setAlignment(Qt::AlignCenter);
    play_icon_ = kit::icon_widget(QStringLiteral("play"), kit::icon_size::medium, palette::on_accent.css());
    inner->addWidget(play_icon_);
    play_label_ = ui::label({}, rem(1.125), 700, palette::on_accent);
    play_label_->setObjectName(QStringLiteral("play-label"));
    inner->addWidget(play_label_);
    // Play fades while an update is required.
    auto* fade = new QGraphicsOpacityEffect(play_);
    fade->setOpacity(0.45);
    // The effect is installed once and switched on and off, which avoids making a new one per
    // refresh. It starts disabled, because an enabled effect would fade Play before the first
    // refresh.
    fade->setEnabled(false);
    play_->setGraphicsEffect(fade);
    // There is no check here for a launch already under way: show_launch_area takes away the click
    // while a game runs or an update is required, and hides the button while a launch is prepared.
    connect(play_, &QPushButton::clicked, this, [this] {
        if (state_) state_->launch(LaunchMode::Play);
    });
    column->addWidget(play_, 0, Qt::AlignRight);

    running_ = ui::label({}, rem(0.75), 400, palette::white.with_alpha(0.7f));
    running_->setObjectName(QStringLiteral("launch-running"));
    running_->hide();
    column->addWidget(running_, 0, Qt::AlignRight);

    progress_card_ = new ProgressCard;
    progress_card_->setObjectName(QStringLiteral("launch-card"));
    auto* card = bare_layout<QVBoxLayout>(progress_card_, rem(0.5));
    card->setContentsMargins(rem(1), rem(1), rem(1), rem(1));
    auto* head = new QWidget;
    auto* head_row = bare_layout<QHBoxLayout>(head, rem(0.5));
    stage_ = ui::label({}, rem(0.875));
    stage_->setObjectName(QStringLiteral("launch-stage"));
    head_row->addWidget(stage_, 1, Qt::AlignVCenter);
    percent_ = ui::label({}, rem(0.875), 400, palette::white.with_alpha(0.7f));
    percent_->setObjectName(QStringLiteral("launch-percent"));
    percent_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // "100 %" is the longest text this label gets, since show_progress caps the share at one.
    // Fixing the size to it keeps the stage text from shifting as the digits grow.
    percent_->setText(QStringLiteral("100 %"));
    percent_->setFixedSize(percent_->sizeHint());
    head_row->addWidget(percent_, 0, Qt::AlignVCenter);
    card->addWidget(head);
    // Starts at -1, the loading state that show_progress also uses while no total is known.
    bar_ = kit::progress_bar(QStringLiteral("launch-progress"), -1);
    card->addWidget(bar_);
    auto* foot = new QWidget;
    auto* foot_row = bare_layout<QHBoxLayout>(foot, 0);
    foot_row->addStretch(1);
    cancel_ = kit::button(button_spec(QStringLiteral("cancel-launch"), {}, kit::ButtonStyle::Ghost,
                                      kit::ButtonSize::XSmall),
                          [this] {
                              if (state_) state_->cancel_launch();
                          });
    foot_row->addWidget(cancel_);
    card->addWidget(foot);
    progress_card_->hide();
    column->addWidget(progress_card_, 0, Qt::AlignRight);
    return area;
}

QWidget* HomeView::build_news_section() {
    auto* section = new QWidget;
    section->setObjectName(QStringLiteral("news-section"));
    auto* column = bare_layout<QVBoxLayout>(section, rem(0.75));
    news_title_ = ui::label({}, rem(1.125), 700);
    column->addWidget(news_title_);
    news_status_ = ui::label({}, rem(0.875), 400, palette::muted);
    news_status_->setObjectName(QStringLiteral("news-status"));
    news_status_->setWordWrap(true);
    column->addWidget(news_status_);
    news_loading_ = new QWidget;
    news_loading_->setObjectName(QStringLiteral("news-loading"));
    auto* row = bare_layout<QHBoxLayout>(news_loading_, rem(0.75));
    row->addWidget(kit::spinner(16), 0, Qt::AlignVCenter);
    row->addStretch(1);
    news_loading_->hide();
    column->addWidget(news_loading_);
    news_grid_widget_ = new QWidget;
    news_grid_ = new QGridLayout(news_grid_widget_);
    news_grid_->setContentsMargins(0, 0, 0, 0);
    news_grid_->setSpacing(rem(1));
    // Equal stretch on all three columns keeps a lone card at about a third of the width, since a
    // column with stretch takes its share even when it is empty.
    for (int c = 0; c < 3; ++c) news_grid_->setColumnStretch(c, 1);
    news_grid_widget_->hide();
    column->addWidget(news_grid_widget_);
    return section;
}

// A section is listed under each topic its show method reads. Launch is among the profile
// section's topics because chips cannot be clicked while a launch is prepared. Images redraws both
// the card and the news, whose pictures are looked up again on each pass. A change of Progress
// alone reaches nothing but show_progress.
void HomeView::refresh(Topics changed) {
    if (changed.any(Topic::Remote | Topic::Launch | Topic::Language)) show_banners();
    if (changed.any(Topic::Servers | Topic::Settings | Topic::Images | Topic::Launch | Topic::Language))
        show_profile_section();
    if (changed.any(Topic::Launch | Topic::Remote | Topic::Language)) show_launch_area();
    if (changed.any(Topic::Launch | Topic::Progress | Topic::Language)) show_progress();
    if (changed.any(Topic::Servers | Topic::Settings | Topic::News | Topic::Images | Topic::Language)) show_news();
}

void HomeView::show_banners() {
    const AppState& state = *state_;

    const auto& maintenance = state.remote_config.maintenance;
    const bool in_maintenance = maintenance && maintenance->active;
    if (in_maintenance) {
        QString text = t("home.maintenance");
        // A message made of blanks alone is left out, so the banner does not end in a dangling
        // dash. Trimming is for this test only; the message itself is shown as it came.
        if (maintenance->message && !utf8::trim(*maintenance->message).empty())
            text += QStringLiteral(" — ") + qs(*maintenance->message);
        ui::set_text(maintenance_text_, text);
    }
    ui::set_shown(maintenance_, in_maintenance);

    // The notice is set again on each pass while it is needed, which lets its text follow a change
    // of language.
    if (state.update_required()) update_notice_->set_notice(Notice{Message("home.update_required"), NoticeKind::Error});
    ui::set_shown(update_banner_, state.update_required());

    const auto* failed = std::get_if<launch::Failed>(&state.launch_state);
    // The error's texts are written just when there is a failure to show. Otherwise the old ones
    // stay in the hidden row, where nobody sees them.
    if (failed) {
        error_notice_->set_notice(Notice{failed->message, NoticeKind::Error});
        kit::set_button(open_logs_, button_spec({}, t("home.open_logs"), kit::ButtonStyle::Default,
                                                kit::ButtonSize::Small, QStringLiteral("folder-open")));
        kit::set_button(dismiss_, button_spec({}, t("home.dismiss"), kit::ButtonStyle::Ghost, kit::ButtonSize::Small));
    }
    ui::set_shown(error_row_, failed != nullptr);
}

void HomeView::show_profile_section() {
    const AppState& state = *state_;
    const auto* failed = std::get_if<servers::Failed>(&state.servers);
    const bool loading = std::holds_alternative<servers::Loading>(state.servers);
    const api::GameServer* server = state.selected_server();
    const api::Profile* profile = state.selected_profile();
    // The card needs a loaded list and both a server and a profile. Everything else goes to the
    // placeholder: the spinner while loading, the failure's message with a retry, or the text for
    // having no profiles.
    const bool card = !loading && !failed && server && profile;

    if (!card) {
        ui::set_text(loading_text_, t("home.profiles_loading"));
        ui::set_shown(loading_row_, loading);
        if (!loading) ui::set_text(placeholder_text_, failed ? failed->message.text() : t("home.no_profiles"));
        ui::set_shown(placeholder_text_, !loading);
        if (failed)
            kit::set_button(retry_, button_spec({}, t("home.retry"), kit::ButtonStyle::Default, kit::ButtonSize::Small,
                                                QStringLiteral("refresh-cw")));
        ui::set_shown(retry_, failed != nullptr);
        hero_->show_card(nullptr, state, nullptr);
        // The outgoing part is hidden before the other is shown, here and at the end of the
        // method, so the fixed height does not have to hold both at once.
        ui::set_shown(card_, false);
        ui::set_shown(placeholder_, true);
        return;
    }

    // The image may be null, in which case the card shows its plain gradient. Topic::Images brings
    // refresh back here to look again.
    hero_->show_card(server, state, state.image(profile->image_url));

    ui::set_text(badge_, channel_label(profile->channel));
    const Color badge = channel_palette_color(profile->channel);
    const QString badge_look = QStringLiteral("background: %1; border: 1px solid %2; color: %3;")
                                   .arg(badge.with_alpha(0.18f).css(), badge.with_alpha(0.5f).css(), badge.css());
    // The look property remembers the last style text. Setting a style sheet makes Qt parse it and
    // restyle the label, so that is done just when the channel's colours differ from those shown.
    if (badge_->property("look").toString() != badge_look) {
        badge_->setProperty("look", badge_look);
        badge_->setStyleSheet(QStringLiteral("#channel-badge { %1 }").arg(badge_look));
    }
    ui::set_text(name_, qs(profile->name));
    ui::set_text(version_, t_args("home.version", {{"minecraft", qs(profile->minecraft.version)},
                                                   {"loader", qs(profile->loader.version)}}));
    ui::set_text(description_, qs(profile->description.value_or(std::string())));
    ui::set_shown(description_, profile->description.has_value());
    show_chips(*server, *profile);
    ui::set_shown(placeholder_, false);
    ui::set_shown(card_, true);
}

void HomeView::show_chips(const api::GameServer& server, const api::Profile& selected) {
    // Two profiles or more get a chip each; the chips already made are kept.
    const std::size_t count = server.profiles.size() >= 2 ? server.profiles.size() : 0;
    const bool preparing = std::holds_alternative<launch::Preparing>(state_->launch_state);
    // The first function makes a chip and puts it in the flow layout, the second fills a chip with
    // the profile at its position. Both capture locals by reference, so they must not outlive this
    // call.
    ui::fill_list(
        chips_, count,
        [&](int index) {
            auto* chip = new ProfileChip(index, state_);
            chip_flow_->addWidget(chip);
            return chip;
        },
        [&](ProfileChip& chip, std::size_t i) {
            const api::Profile& profile = server.profiles[i];
            const bool chosen = profile.id == selected.id;
            // The selected chip needs no click, and during preparation none of them takes one, so
            // the profile cannot be switched from here under a launch being prepared. Once the
            // game runs, the other chips work again.
            chip.set(profile, chosen, !chosen && !preparing);
        });
}

void HomeView::show_launch_area() {
    const AppState& state = *state_;
    const auto* running = std::get_if<launch::Running>(&state.launch_state);
    const bool preparing = std::holds_alternative<launch::Preparing>(state.launch_state);
    // A running game comes first: even if an update is required, the button reads as playing and
    // is not faded. The block applies to starting a new game.
    const bool blocked = !running && state.update_required();

    ui::set_text(play_label_, running ? t("home.playing") : t("home.play"));
    kit::set_icon(play_icon_, running ? QStringLiteral("circle-check") : QStringLiteral("play"),
                  palette::on_accent.css());
    ui::set_style_property(play_, "look", running ? QStringLiteral("playing") : QStringLiteral("play"));
    play_->graphicsEffect()->setEnabled(blocked);
    const bool clickable = !running && !blocked;
    kit::set_clickable(play_, clickable);
    if (running) ui::set_text(running_, t_args("launch.running", {{"profile", running->profile_name}}));
    ui::set_shown(running_, running != nullptr);
    // Set on each pass, although the button is visible only with the progress card, so that its
    // label is in the right language when the card appears.
    kit::set_button(cancel_, button_spec({}, t("home.cancel"), kit::ButtonStyle::Ghost, kit::ButtonSize::XSmall));
    // Play gives its place to the progress card while a launch is prepared.
    ui::set_shown(play_, !preparing);
    ui::set_shown(progress_card_, preparing);
}

// The one thing a progress tick changes: the stage text, the percentage and the bar.
void HomeView::show_progress() {
    const auto* preparing = std::get_if<launch::Preparing>(&state_->launch_state);
    // Outside preparation the progress card is hidden and there is no progress value to read, so
    // its last texts are left alone.
    if (!preparing) return;
    const ProgressValue& progress = preparing->progress;
    ui::set_text(stage_, stage_text(progress.stage, preparing->verify_only));
    // A total of zero means the amount is not known yet. It must not reach the division, and it
    // also hides the percentage below.
    if (progress.total > 0) {
        // The share is capped at one because done may run past total. With 50 of 200 the label
        // reads "25 %" and the bar gets 0.25; with 210 of 200 they stay at "100 %" and 1.
        const auto part = static_cast<float>(
            std::min(1.0, static_cast<double>(progress.done) / static_cast<double>(progress.total)));
        const float percent = part * 100.0f;
        ui::set_text(percent_, QString::number(std::lround(percent)) + QStringLiteral(" %"));
        kit::set_progress(bar_, std::clamp(percent, 0.0f, 100.0f) / 100.0);
    } else {
        kit::set_progress(bar_, -1);  // its loading state until the stage counts bytes
    }
    // Showing or hiding the percentage does not move the page, as the card around it keeps its
    // fixed size.
    ui::set_shown(percent_, progress.total > 0);
}

void HomeView::show_news() {
    const AppState& state = *state_;
    ui::set_text(news_title_, t("home.news"));
    const NewsState* news = state.selected_news();
    // Without selected news the pointer is null and every test below treats it as not loading, not
    // failed and empty, which ends in the text for no news.
    const auto* loaded = news ? std::get_if<news::Loaded>(news) : nullptr;
    const bool loading = news && std::holds_alternative<news::Loading>(*news);
    const std::size_t count = loaded ? loaded->items.size() : 0;

    // Exactly one of three things is visible: the spinner, the status text or the grid. A list
    // that loaded without items counts as empty and gets the same text as no news at all.
    if (!loading && count == 0) {
        const auto* failed = news ? std::get_if<news::Failed>(news) : nullptr;
        ui::set_text(news_status_, failed ? failed->message.text() : t("home.news_empty"));
    }
    ui::set_shown(news_status_, !loading && count == 0);
    ui::set_shown(news_loading_, loading);

    // The cards already made are kept, and given the items in list order.
    ui::fill_list(
        news_cards_, count,
        [&](int index) {
            auto* card = new NewsCard(index);
            // Fills rows of three from the left: index 4 goes to row 1, column 1. The position is
            // set once, when the card is made, so a kept card stays in its cell and just gets new
            // content.
            news_grid_->addWidget(card, index / 3, index % 3);
            return card;
        },
        [&](NewsCard& card, std::size_t i) {
            // loaded cannot be null here: without it count is zero and there is no card to fill.
            const api::NewsItem& item = loaded->items[i];
            card.set(item, state.image(item.image_url));
        });
    ui::set_shown(news_grid_widget_, count > 0);
}

}  // namespace larkeno::app
