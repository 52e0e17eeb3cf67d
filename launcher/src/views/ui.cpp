/*
 * Builds the widgets the views share: labels, cover and profile images, banners, setting rows,
 * option groups and scrolling pages. Views create them once and later call their setters, many of
 * which compare with what is shown first, so a refresh that changes nothing costs little. The
 * factory functions return widgets without a parent; adding one to a widget's layout gives Qt the
 * ownership. Images are scaled to device pixels ahead of drawing and kept until their source or
 * size changes.
 */
#include "views/ui.h"

#include "assets.h"
#include "theme.h"
#include "views/kit.h"

#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTextLayout>
#include <QVBoxLayout>

namespace larkeno::app::ui {
namespace {

// The embedded logo, decoded once.
const QImage& fallback_logo() {
    // The initialiser runs on the first call only. A failed load is kept as well: the null image
    // is then returned for the rest of the run, and ProfileIcon shows it as an empty place.
    static const QImage logo = [] {
        auto bytes = Assets::load(QStringLiteral("images/logo.png"));
        // Two separate cases: the load reported an error, or it succeeded without finding any
        // bytes.
        if (!bytes.ok() || !bytes->has_value()) return QImage();
        return decode_png(**bytes);
    }();
    return logo;
}

Color notice_color(NoticeKind kind) { return kind == NoticeKind::Success ? palette::success : palette::accent; }

QString notice_icon(NoticeKind kind) {
    return kind == NoticeKind::Success ? QStringLiteral("circle-check") : QStringLiteral("circle-alert");
}

}  // namespace

// The size is in pixels, so callers pass kit::rem(...) for text that follows the root size. The
// weight is the numeric QFont scale, 400 for normal and 700 for bold. Plain text format makes
// markup in the string appear as typed instead of being interpreted.
QLabel* label(const QString& text, int px, int weight, const std::optional<Color>& color) {
    auto* out = new QLabel(text);
    out->setTextFormat(Qt::PlainText);
    QFont font = out->font();
    font.setPixelSize(px);
    font.setWeight(static_cast<QFont::Weight>(weight));
    out->setFont(font);
    // Its text role stays the window text's inside a button too, where Qt
    // would take the button text's.
    out->setForegroundRole(QPalette::WindowText);
    if (color) set_label_color(out, *color);
    return out;
}

void set_label_color(QLabel* label, const Color& color) {
    // One colour in every state: a label in a disabled card or button keeps it.
    QPalette palette = label->palette();
    // The colour is compared in all three groups first, because setting a palette makes Qt send a
    // change event and repaint. The role is the label's own foreground role, so it must be set
    // before this call, as label() does.
    const QColor wanted = color.qcolor();
    bool same = true;
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        same = same && palette.color(group, label->foregroundRole()) == wanted;
    if (same) return;
    // Without a group argument, setColor writes the active, inactive and disabled groups at once.
    palette.setColor(label->foregroundRole(), wanted);
    label->setPalette(palette);
}

// A one-line label that may become narrower than its text. The ignored horizontal policy and zero
// minimum let the layout shrink it freely, and the ellipsis is added while painting.
ElidedLabel::ElidedLabel(const QString& text) : QLabel(text) {
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setMinimumWidth(0);
    setProperty("elides", true);
}

QColor ElidedLabel::pen() const { return palette().color(foregroundRole()); }

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Shortened afresh at each paint for the current width. text() keeps the full string, so
    // widening the label brings the hidden part back.
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
    painter.setPen(pen());
    painter.drawText(contentsRect(), static_cast<int>(alignment()) | Qt::TextSingleLine, shown);
}

// A wrapping label that shows at most max_lines lines; zero or less means no limit. It breaks and
// paints the text itself, because QLabel has no line limit with an ellipsis.
ClampedLabel::ClampedLabel(int max_lines) : max_lines_(max_lines) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setForegroundRole(QPalette::WindowText);
    setProperty("elides", true);
}

// Breaks the text at the given width and returns the start and length of each line within text().
// Both the height calculation and the painting use it, so they agree on where lines end.
std::vector<std::pair<int, int>> ClampedLabel::lines(int width) const {
    std::vector<std::pair<int, int>> out;
    QTextLayout layout(text(), font());
    QTextOption option(alignment());
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // A width of at least 1 keeps the layout valid when the margins use up the whole width or
        // the label has none yet.
        line.setLineWidth(std::max(1, width));
        out.emplace_back(line.textStart(), line.textLength());
    }
    layout.endLayout();
    return out;
}

// The height of the lines that will be shown: with five wrapped lines, a limit of three, a spacing
// of 20 and no margins, the result is 60. Empty text takes no height at all.
int ClampedLabel::heightForWidth(int width) const {
    if (text().isEmpty()) return 0;
    const QMargins margins = contentsMargins();
    auto count = static_cast<int>(lines(width - margins.left() - margins.right()).size());
    if (max_lines_ > 0) count = std::min(count, max_lines_);
    return count * fontMetrics().lineSpacing() + margins.top() + margins.bottom();
}

QSize ClampedLabel::sizeHint() const {
    const int width = QLabel::sizeHint().width();
    return {width, heightForWidth(width)};
}

// One line is enough as a minimum: when the layout gives less height than asked for, paintEvent
// shows fewer lines and ends the last one with an ellipsis.
QSize ClampedLabel::minimumSizeHint() const {
    return {QLabel::minimumSizeHint().width(), text().isEmpty() ? 0 : fontMetrics().lineSpacing()};
}

void ClampedLabel::paintEvent(QPaintEvent*) {
    const QRect area = contentsRect();
    const QFontMetrics metrics = fontMetrics();
    const int spacing = metrics.lineSpacing();
    // Only whole lines count: a height of 50 with a spacing of 20 leaves room for two. The line
    // limit can lower this further.
    int room = area.height() / spacing;
    if (max_lines_ > 0) room = std::min(room, max_lines_);
    const std::vector<std::pair<int, int>> all = lines(area.width());
    const auto shown = std::min(room, static_cast<int>(all.size()));
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    const QString& full = text();
    for (int i = 0; i < shown; ++i) {
        // The last line shown is cut only when text remains after it. With five lines and room for
        // three, that is the line at index 2.
        const bool cut = i == shown - 1 && shown < static_cast<int>(all.size());
        const auto [start, length] = all[static_cast<std::size_t>(i)];
        // The cut line gets all the remaining text, not just its own part, so that it overflows
        // and elidedText adds the ellipsis. simplified() turns line breaks into spaces, since this
        // is drawn as a single line.
        QString line = cut ? metrics.elidedText(full.mid(start).simplified(), Qt::ElideRight, area.width())
                           : full.mid(start, length);
        // drawText with a point takes the baseline, hence the ascent added to the top of the line.
        painter.drawText(QPoint(area.left(), area.top() + i * spacing + metrics.ascent()), line);
    }
}

LayoutButton::LayoutButton() { setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred); }

// QPushButton measures its own text and icon and knows nothing of a layout placed inside it. These
// size functions therefore ask the layout, and fall back to the plain button when there is none.
QSize LayoutButton::sizeHint() const { return layout() ? layout()->sizeHint() : QPushButton::sizeHint(); }

QSize LayoutButton::minimumSizeHint() const {
    return layout() ? layout()->minimumSize() : QPushButton::minimumSizeHint();
}

bool LayoutButton::hasHeightForWidth() const { return layout() ? layout()->hasHeightForWidth() : false; }

int LayoutButton::heightForWidth(int width) const {
    // -1 is Qt's answer for a height that does not depend on the width.
    return layout() ? layout()->totalHeightForWidth(width) : -1;
}

bool LayoutButton::event(QEvent* event) {
    // Once, before it is first shown: its content is complete by then.
    if (event->type() == QEvent::Polish) {
        // Clicks and hovering on the content must reach the button, not the child under the
        // pointer. The search covers nested children too, but a child added after this point would
        // take the mouse itself.
        for (QWidget* child : findChildren<QWidget*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    return QPushButton::event(event);
}

// A picture that fills its area and is cropped to it, with rounded corners. It lets the mouse
// through, so a card or button around it still gets the clicks.
CoverImage::CoverImage(int radius, bool top_only) : radius_(radius), top_only_(top_only) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void CoverImage::set_image(const QImage& image) {
    // Copies of one QImage share a cache key, so passing the same image again keeps the scaled
    // pixmap.
    if (image.cacheKey() == image_.cacheKey()) return;
    image_ = image;
    scaled_ = QPixmap();
    update();
}

// Only discards the pixmap; the next paint makes one of the new size.
void CoverImage::resizeEvent(QResizeEvent*) { scaled_ = QPixmap(); }

void CoverImage::paintEvent(QPaintEvent*) {
    if (image_.isNull() || width() <= 0 || height() <= 0) return;
    const qreal ratio = devicePixelRatioF();
    // The ratio is checked too, as it can change without a resize when the window moves to another
    // screen.
    if (scaled_.isNull() || scaled_.devicePixelRatio() != ratio) {
        // Device pixels, rounded to the nearest: a width of 101 at ratio 1.5 gives 152.
        const QSize device(static_cast<int>(width() * ratio + 0.5), static_cast<int>(height() * ratio + 0.5));
        QPixmap out(device);
        out.fill(Qt::transparent);
        {
            QPainter painter(&out);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            QPainterPath clip;
            const qreal r = radius_ * ratio;
            // For top_only the rectangle reaches one radius below the pixmap, which puts its lower
            // curves outside. With a height of 100 and a radius of 8 it ends at 108, so the
            // picture's bottom corners stay square.
            clip.addRoundedRect(QRectF(0, 0, device.width(), device.height() + (top_only_ ? r : 0)), r, r);
            painter.setClipPath(clip);
            // The image is enlarged or reduced until it covers the area, and the excess is cropped
            // evenly. A 1600×900 image in a 300×300 area becomes 533×300 and is drawn from x =
            // -116.
            const QSize cover = image_.size().scaled(device, Qt::KeepAspectRatioByExpanding);
            painter.drawImage(QRect(QPoint((device.width() - cover.width()) / 2, (device.height() - cover.height()) / 2),
                                    cover),
                              image_);
        }
        // Set after painting, so the painter above works in device pixels. The inner block has
        // ended it by then, before the pixmap is copied.
        out.setDevicePixelRatio(ratio);
        scaled_ = out;
    }
    QPainter(this).drawPixmap(0, 0, scaled_);
}

void set_text(QLabel* label, const QString& text) {
    if (label->text() != text) label->setText(text);
}

void set_shown(QWidget* widget, bool shown) {
    // isHidden() tells the widget's own state, whatever its parents do. isVisible() would be false
    // for a shown child of a hidden page, and the comparison would go wrong.
    if (widget->isHidden() != shown) return;
    // Focus is released while the widget is still shown; otherwise Qt would itself pass it on to
    // another widget when hiding this one.
    if (!shown) kit::release_focus(widget);
    widget->setVisible(shown);
}

// Style sheet rules that select on a property are not looked up again when it changes. Removing
// and reapplying the style makes them match the new value.
void set_style_property(QWidget* widget, const char* name, const QVariant& value) {
    if (widget->property(name) == value) return;
    widget->setProperty(name, value);
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

PageHeader::PageHeader() : title_(label({}, kit::rem(1.5), 700)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kit::rem(0.25));
    title_->setObjectName(QStringLiteral("page-title"));
    layout->addWidget(title_);
}

void PageHeader::set(const QString& title, const std::optional<QString>& subtitle) {
    set_text(title_, title);
    // The subtitle label is made when a subtitle first arrives, and is hidden, not deleted, when a
    // later call has none. A header that never has one keeps no empty label or spacing.
    if (subtitle && !subtitle_) {
        subtitle_ = label({}, kit::rem(0.875), 400, palette::muted);
        subtitle_->setObjectName(QStringLiteral("page-subtitle"));
        subtitle_->setWordWrap(true);
        layout()->addWidget(subtitle_);
    }
    if (subtitle_) {
        set_text(subtitle_, subtitle.value_or(QString()));
        set_shown(subtitle_, subtitle.has_value());
    }
}

PageHeader* page_header(const QString& title, const std::optional<QString>& subtitle) {
    auto* header = new PageHeader;
    header->set(title, subtitle);
    return header;
}

// QString::toUpper applies Unicode's full case mapping ("ß" gives "SS").
QLabel* caption(const QString& text) { return label(text.toUpper(), kit::rem(0.75), 600, palette::muted); }

// Captions must be changed through here: set_text alone would show the text without the capitals
// that caption() gives it.
void set_caption(QLabel* caption, const QString& text) { set_text(caption, text.toUpper()); }

QWidget* icon(const QString& name) { return kit::icon_widget(name); }

StatusBanner::StatusBanner(const Notice& notice)
    : icon_(kit::icon_widget(notice_icon(notice.kind), kit::icon_size::small, notice_color(notice.kind).css())),
      message_(label({}, kit::rem(0.875), 400)) {
    setObjectName(QStringLiteral("status-banner"));
    auto* row = new QHBoxLayout(this);
    // Padding 0.5 rem × 0.75 rem inside the 1 px border.
    row->setContentsMargins(kit::rem(0.75) + 1, kit::rem(0.5) + 1, kit::rem(0.75) + 1, kit::rem(0.5) + 1);
    row->setSpacing(kit::rem(0.5));
    row->addWidget(icon_, 0, Qt::AlignVCenter);

    // The message shrinks and wraps with the row instead of pushing the icon out.
    // Only the frame and the icon take the kind's colour; the text keeps the
    // surrounding one.
    message_->setObjectName(QStringLiteral("status-message"));
    message_->setWordWrap(true);
    message_->setMinimumWidth(0);
    message_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(message_, 1, Qt::AlignVCenter);
    set_notice(notice);
}

// The text is compared on its own, so a new message of the same kind leaves frame and icon alone.
// When the kind changes, the style sheet and the icon are set from the same colour.
void StatusBanner::set_notice(const Notice& notice) {
    set_text(message_, notice.message.text());
    if (kind_ == notice.kind) return;
    kind_ = notice.kind;
    const Color color = notice_color(notice.kind);
    // The selector names the banner because QLabel is itself a QFrame: a bare QFrame rule would
    // also draw the fill and border around the message.
    setStyleSheet(QStringLiteral("QFrame#status-banner { background: %1; border: 1px solid %2; border-radius: 8px; }")
                      .arg(color.with_alpha(0.12f).css(), color.with_alpha(0.35f).css()));
    kit::set_icon(icon_, notice_icon(notice.kind), color.css());
}

StatusBanner* status_banner(const Notice& notice) { return new StatusBanner(notice); }

// Texts on the left, one control on the right. Both labels start empty and are filled by set_texts
// at the end, so the first showing and later changes of language take the same path.
SettingRow::SettingRow(const QString& label, const std::optional<QString>& description, QWidget* control)
    : label_(ui::label({}, kit::rem(0.875), 500)), description_(ui::label({}, kit::rem(0.75), 400, palette::muted)) {
    auto* row = new QHBoxLayout(this);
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
    label_->setObjectName(QStringLiteral("setting-label"));
    label_->setWordWrap(true);
    column->addWidget(label_);
    description_->setObjectName(QStringLiteral("setting-description"));
    description_->setWordWrap(true);
    column->addWidget(description_);
    row->addWidget(left, 1, Qt::AlignVCenter);

    auto* holder = new QWidget;
    holder->setObjectName(QStringLiteral("setting-control"));
    holder->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    auto* holder_layout = new QHBoxLayout(holder);
    holder_layout->setContentsMargins(0, 0, 0, 0);
    // The holder's minimum follows the control's, so a narrow row takes the space from the texts
    // and not from the control.
    holder_layout->setSizeConstraint(QLayout::SetMinimumSize);
    // The layout makes the control a child of the holder. A null control leaves the holder empty.
    if (control) holder_layout->addWidget(control);
    row->addWidget(holder, 0, Qt::AlignVCenter);
    set_texts(label, description);
}

void SettingRow::set_texts(const QString& label, const std::optional<QString>& description) {
    set_text(label_, label);
    set_text(description_, description.value_or(QString()));
    // Without a description the label is hidden, so the column keeps no gap for it.
    set_shown(description_, description.has_value());
}

SettingRow* setting_row(const QString& label, const std::optional<QString>& description, QWidget* control) {
    return new SettingRow(label, description, control);
}

// One button per option, with the current one in the primary style. Element ids count positions
// from 0, while on_pick receives the option's value, so the two may differ.
OptionGroup::OptionGroup(const char* group_id, const Options& options, std::uint8_t current,
                         std::function<void(std::uint8_t)> on_pick) {
    setObjectName(QStringLiteral("option-group"));
    setStyleSheet(QStringLiteral("QFrame#option-group { background: %1; border-radius: 10px; }")
                      .arg(palette::white.with_alpha(0.05f).css()));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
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
        // The callback and the value are copied into the handler, since the parameter and the loop
        // variables are gone when a click comes. The handler only reports the pick; set_current
        // moves the highlight.
        QPushButton* button = kit::button(spec, [on_pick, value = value] {
            if (on_pick) on_pick(value);
        });
        buttons_.emplace_back(value, button);
        row->addWidget(button, 0, Qt::AlignVCenter);
    }
}

// Options are matched to buttons by position and their values are not read, so they must come in
// the constructor's order. Surplus options or buttons are left alone.
void OptionGroup::set_labels(const Options& options) {
    for (std::size_t i = 0; i < options.size() && i < buttons_.size(); ++i) {
        QPushButton* button = buttons_[i].second;
        if (button->text() != options[i].second) button->setText(options[i].second);
    }
}

// Restyles all buttons; a value that none of them has leaves the group with no highlight.
void OptionGroup::set_current(std::uint8_t current) {
    for (const auto& [value, button] : buttons_) {
        kit::ButtonSpec spec;
        // The spec describes the whole button, so the present label is read back to keep it.
        spec.label = button->text();
        spec.size = kit::ButtonSize::Small;
        spec.style = value == current ? kit::ButtonStyle::Primary : kit::ButtonStyle::Ghost;
        kit::set_button(button, spec);
    }
}

OptionGroup* option_group(const char* group_id, const OptionGroup::Options& options, std::uint8_t current,
                          std::function<void(std::uint8_t)> on_pick) {
    return new OptionGroup(group_id, options, current, std::move(on_pick));
}

ProfileIcon::ProfileIcon(int size, double opacity) : size_(size), opacity_(opacity) {
    setFixedSize(size, size);
    setProperty("imageSource", QString());
}

// Picks the picture in order: the embedded logo for a server without a logo URL, then the loaded
// image, then the embedded logo after a failed load, and an empty place while neither result is
// there. Call it again when the images change, as it does not watch the state.
void ProfileIcon::show_for(const api::GameServer& server, const AppState& state) {
    static const QString logo_path = QStringLiteral("images/logo.png");
    if (!server.logo_url) return show_image(fallback_logo(), logo_path);
    const std::string& url = *server.logo_url;
    // A loaded image wins over an earlier failure of the same URL.
    if (auto it = state.images.find(url); it != state.images.end())
        return show_image(it->second, QString::fromStdString(url));
    if (state.failed_images.contains(url)) return show_image(fallback_logo(), logo_path);
    // Not here yet: keep the place until the image arrives.
    show_image(QImage(), QString());
}

void ProfileIcon::show_image(const QImage& image, const QString& source) {
    // Set before the early return, so the source stays right even when the picture itself is
    // unchanged.
    setProperty("imageSource", source);
    // Null images all count as key 0, so repeated calls while waiting for an image do nothing.
    const qint64 key = image.isNull() ? 0 : image.cacheKey();
    if (key == shown_key_) return;
    shown_key_ = key;
    if (image.isNull()) {
        clear();
        return;
    }
    // Scaled once here, not at every paint.
    const qreal ratio = devicePixelRatioF();
    // Device pixels, rounded: size 32 at ratio 1.5 gives 48. The ratio set on the pixmap below
    // brings it back to 32 logical pixels.
    const int side = static_cast<int>(size_ * ratio + 0.5);
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setOpacity(opacity_);
        // The picture is fitted to the full square, so one that is not square is stretched.
        painter.drawImage(QRect(0, 0, side, side), image);
    }
    pixmap.setDevicePixelRatio(ratio);
    setPixmap(pixmap);
}

ProfileIcon* profile_icon(const api::GameServer& server, const AppState& state, int size) {
    auto* icon = new ProfileIcon(size);
    icon->show_for(server, state);
    return icon;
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

namespace {

// A page's content. Where its rows' height follows its width (wrapped
// texts), the scroll area asks them for the height at the page's width, and
// that alone is the page's height: Qt would also keep the page as high as
// its rows' minimum, taken where every wrapped text is a column of single
// words, and the page would scroll far past its last row.
class PageContent : public QWidget {
public:
    QSize minimumSizeHint() const override {
        QLayout* rows = layout();
        if (!rows) return QWidget::minimumSizeHint();
        const QSize minimum = rows->totalMinimumSize();
        // Rows whose height does not depend on the width keep their minimum, so a low window
        // scrolls them instead of squeezing them.
        return {minimum.width(), rows->hasHeightForWidth() ? 0 : minimum.height()};
    }
};

}  // namespace

QScrollArea* scroll_area(const QString& id) {
    auto* scroll = new QScrollArea;
    scroll->setObjectName(id);
    // The page takes the viewport's width, and there is no horizontal bar, so wide content has to
    // wrap or shrink.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A click on the page takes the focus there (the keys then scroll it);
    // Tab goes from control to control, not to the page.
    scroll->setFocusPolicy(Qt::ClickFocus);
    return scroll;
}

// Fills the view with a scroll area and returns the column to which the caller adds its rows. The
// view must not have a layout yet, because the outer one is installed on it here. Padding and gap
// are in rem.
QVBoxLayout* scrolling_page(QWidget* view, const QString& scroll_id, double padding_rem, double gap_rem,
                            ScrollBar bar) {
    auto* outer = new QVBoxLayout(view);
    outer->setContentsMargins(0, 0, 0, 0);
    QScrollArea* scroll = scroll_area(scroll_id);
    // The view's own background shows through (the sign-in page's gradient).
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    if (bar == ScrollBar::Reserved) {
        // The bar's room is kept while there is nothing to scroll, so the page
        // does not move sideways when its content grows past the window.
        QScrollBar* vertical = scroll->verticalScrollBar();
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        // Marked idle at once, since rangeChanged comes only when the range changes. Equal ends of
        // the range mean that the whole page fits.
        set_style_property(vertical, "kitIdle", true);
        QObject::connect(vertical, &QScrollBar::rangeChanged, vertical, [vertical](int minimum, int maximum) {
            set_style_property(vertical, "kitIdle", minimum == maximum);
        });
    }
    outer->addWidget(scroll);

    auto* page = new PageContent;
    page->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    auto* column = new QVBoxLayout(page);
    const int padding = kit::rem(padding_rem);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(kit::rem(gap_rem));
    // Done after the page has its layout, as QScrollArea requires; rows added to the column later
    // still resize the page.
    scroll->setWidget(page);
    return column;
}

}  // namespace larkeno::app::ui
