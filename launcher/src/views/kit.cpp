/*
 * Builds the launcher's controls as Qt widgets and keeps their look in step with the state callers
 * hand over. Factories such as button() and toggle() create a widget, attach the keyboard mark and
 * leave the look in dynamic properties, which set_button() later compares with a new spec to
 * decide what to redo. Icons come from stored rasters that tinted() recolours; the painting
 * widgets cache the result until its colour or pixel ratio changes. The focus functions depend on
 * one another: set_clickable() calls release_focus() before it disables a widget, and
 * next_in_reading_order() walks layouts instead of Qt's tab chain.
 */
#include "views/kit.h"

#include "assets.h"
#include "log.h"
#include "theme.h"

#include <QAbstractButton>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>
#include <vector>

namespace larkeno::app::kit {
namespace {

// ---- Icons ----------------------------------------------------------------

const IconRasters* icon_art(const QString& name) {
    const IconRasters* icon = IconRasters::find(name);
    if (!icon) log::warn("larkeno_launcher::kit", "missing icon", {{"icon", name.toStdString()}});
    return icon;
}

// Without a GUI application object the cast gives null and the ratio falls back to 1.
qreal screen_ratio() {
    const auto* app = qobject_cast<const QGuiApplication*>(QCoreApplication::instance());
    return app ? app->devicePixelRatio() : 1.0;
}

// The icon at size × size logical px for a screen of `ratio`, painted over in
// `color`: the raster keeps only its coverage.
QPixmap tinted(const IconRasters& icon, int size, const QColor& color, qreal ratio) {
    // Rounded up so the raster is never smaller than the area it covers: size 14 at ratio 1.25 is
    // 17.5, so 18 device pixels are asked for. The floor of 1 keeps the image from being empty.
    QImage image = icon.image(std::max(1, static_cast<int>(std::ceil(size * ratio))));
    {
        // The inner scope ends the painter before the image is moved from; a painter must not
        // outlive the use of its device.
        QPainter painter(&image);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), color);
    }
    QPixmap pixmap = QPixmap::fromImage(std::move(image));
    // With the ratio set, the pixmap measures in logical pixels again, so callers draw it at (0,
    // 0) without scaling.
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

// "#rgb", "#rrggbb", "#aarrggbb", colour names and "rgba(r, g, b, a)".
QColor parse_color(const QString& text) {
    // Static, so the pattern is compiled once and shared by later calls.
    static const QRegularExpression rgba(
        QStringLiteral(R"(^\s*rgba?\(\s*(\d+)\s*,\s*(\d+)\s*,\s*(\d+)\s*(?:,\s*([0-9.]+)\s*)?\)\s*$)"));
    if (auto m = rgba.match(text); m.hasMatch()) {
        QColor c(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
        // The pattern admits any run of digits and dots as alpha, so the number is clamped: 1.7
        // counts as 1, and text that is no number, such as "1.2.3", reads as 0. With no fourth
        // value the colour stays opaque.
        if (!m.captured(4).isEmpty()) c.setAlphaF(std::clamp(m.captured(4).toDouble(), 0.0, 1.0));
        return c;
    }
    // Empty or unknown text gives an invalid QColor, which IconWidget takes as the wish for the
    // palette's text colour.
    return QColor::fromString(text);
}

class IconWidget : public QWidget {
public:
    IconWidget(const QString& name, int size, const QString& color, QWidget* parent) : QWidget(parent), size_(size) {
        setObjectName(QString());
        setFixedSize(size, size);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        set(name, color);
    }

    // The two properties double as the record of what is shown, so repeating the same name and
    // colour costs no lookup or repaint. A first call with both empty also stops here, as unset
    // properties read as empty strings; art_ then stays null and nothing is painted.
    void set(const QString& name, const QString& color) {
        if (property("kitIcon").toString() == name && property("kitIconColor").toString() == color) return;
        setProperty("kitIcon", name);
        setProperty("kitIconColor", color);
        art_ = icon_art(name);
        color_ = parse_color(color);
        // paintEvent compares only colour and ratio with the cache, so a change of icon has to
        // drop it here or the old picture would stay.
        cache_ = QPixmap();
        update();
    }

    QSize sizeHint() const override { return QSize(size_, size_); }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!art_) return;
        // Looked up at each paint, not stored, so a new palette or style sheet colour on the
        // widget or its parents shows at the next paint.
        const QColor color = color_.isValid() ? color_ : palette().color(foregroundRole());
        const qreal ratio = devicePixelRatioF();
        // A window moved to a screen with another ratio gets a fresh raster here in place of a
        // scaled one.
        if (cache_.isNull() || cache_color_ != color || cache_.devicePixelRatio() != ratio) {
            cache_ = tinted(*art_, size_, color, ratio);
            cache_color_ = color;
        }
        QPainter(this).drawPixmap(0, 0, cache_);
    }

private:
    const IconRasters* art_ = nullptr;  // null: no such icon
    int size_;
    QColor color_;  // invalid: the text colour
    QPixmap cache_;
    QColor cache_color_;
};

// One turn of the loader icon every 0.8 s.
QVariantAnimation* turning(QObject* owner) {
    // Reports the angle in degrees through valueChanged and loops until stopped or deleted. It is
    // returned idle: the caller connects to it first and then starts it. The owner deletes it.
    auto* animation = new QVariantAnimation(owner);
    animation->setStartValue(0.0);
    animation->setEndValue(360.0);
    animation->setDuration(800);
    animation->setLoopCount(-1);
    return animation;
}

QPixmap rotated(const QPixmap& source, qreal degrees) {
    QPixmap out(source.size());
    // Set before the painter opens, so that the painter's coordinates are logical pixels like the
    // size used for the centre below.
    out.setDevicePixelRatio(source.devicePixelRatio());
    // A new pixmap's contents are undefined, and the turned source does not cover the corners.
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSizeF logical = source.deviceIndependentSize();
    // Moves the origin to the centre, turns, and moves it back, so the picture spins in place. The
    // output keeps the source's size, so whatever turns past the edges is cut off.
    painter.translate(logical.width() / 2, logical.height() / 2);
    painter.rotate(degrees);
    painter.translate(-logical.width() / 2, -logical.height() / 2);
    painter.drawPixmap(0, 0, source);
    return out;
}

class Spinner : public QWidget {
public:
    Spinner(int size, QWidget* parent) : QWidget(parent), art_(icon_art(QStringLiteral("loader"))), size_(size) {
        setObjectName(QStringLiteral("spinner"));
        setFixedSize(size, size);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        animation_ = turning(this);
        // Each tick only stores the angle and asks for a repaint; the drawing itself is left to
        // paintEvent.
        QObject::connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            angle_ = v.toReal();
            update();
        });
    }

    QSize sizeHint() const override { return QSize(size_, size_); }

protected:
    // Only a visible spinner turns.
    void showEvent(QShowEvent*) override { animation_->start(); }
    void hideEvent(QHideEvent*) override { animation_->stop(); }

    void paintEvent(QPaintEvent*) override {
        if (!art_) return;
        const QColor color = palette().color(foregroundRole());
        // The angle is no part of the cache check: one upright raster serves every frame and the
        // painter turns it, so a tick does not tint again.
        if (cache_.isNull() || cache_color_ != color || cache_.devicePixelRatio() != devicePixelRatioF()) {
            cache_ = tinted(*art_, size_, color, devicePixelRatioF());
            cache_color_ = color;
        }
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.translate(size_ / 2.0, size_ / 2.0);
        painter.rotate(angle_);
        painter.translate(-size_ / 2.0, -size_ / 2.0);
        painter.drawPixmap(0, 0, cache_);
    }

private:
    const IconRasters* art_;  // null: no such icon
    int size_;
    qreal angle_ = 0;
    QVariantAnimation* animation_ = nullptr;
    QPixmap cache_;
    QColor cache_color_;
};

// ---- Keyboard -------------------------------------------------------------

// The keyboard side of a control: while it holds focus that came from the
// keyboard (Tab, not a click or a window opening) it is marked by kitFocusRing
// and a ring drawn inside its rounded shape, over its content; on a button,
// Enter and Return press it as Space does.
class FocusMark : public QWidget {
public:
    // A child of the control, so it is deleted with it, and transparent to the mouse, so clicks
    // reach the control below. It starts hidden and learns of focus and size changes through the
    // event filter.
    FocusMark(QWidget* control, int radius) : QWidget(control), control_(control), radius_(radius) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        hide();
        control->setProperty("kitRadius", radius);
        control->installEventFilter(this);
    }

    static bool shown(const QWidget* control) { return control->property("kitFocusRing").toBool(); }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
            case QEvent::FocusIn:
            case QEvent::FocusOut: {
                const auto reason = static_cast<QFocusEvent*>(event)->reason();
                // FocusOut, whatever its reason, clears the mark; FocusIn shows it only for Tab
                // and Shift+Tab. Focus given with OtherFocusReason, as release_focus does,
                // therefore draws no ring.
                show_mark(event->type() == QEvent::FocusIn &&
                          (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason));
                break;
            }
            case QEvent::Resize: setGeometry(control_->rect()); break;
            case QEvent::KeyPress:
            case QEvent::KeyRelease: {
                auto* key = static_cast<QKeyEvent*>(event);
                // Press and release are both translated, since a button clicks on the release of
                // Space after its press. The Space event passes through this same filter, but its
                // key does not match here, so it goes on to the button without looping.
                if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
                    qobject_cast<QAbstractButton*>(control_)) {
                    QKeyEvent space(event->type(), Qt::Key_Space, key->modifiers(), QStringLiteral(" "),
                                    key->isAutoRepeat());
                    QCoreApplication::sendEvent(control_, &space);
                    // Swallows the original Enter, so the control handles only the Space sent in
                    // its place.
                    return true;
                }
                break;
            }
            default: break;
        }
        return false;
    }

    void paintEvent(QPaintEvent*) override {
        const Theme& theme = current_theme();
        // On a control filled with the accent, a ring of the accent would not
        // show: there it takes the colour of the control's text, further in.
        const bool on_accent =
            control_->property("kitStyle").toString() == QLatin1String("primary") ||
            control_->property("kitOnAccent").toBool();
        const qreal width = 2;
        // The pen is centred on its path: an inset of 1 keeps the 2 px stroke just inside the
        // edge, while 3 puts it between 2 and 4 px from the edge, leaving a band of accent around
        // it.
        const qreal inset = on_accent ? 3 : width / 2;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen((on_accent ? theme.primary_foreground : theme.ring).qcolor(), width));
        painter.setBrush(Qt::NoBrush);
        // Reduced by the inset so the ring's curve stays concentric with the control's: radius 10
        // with inset 3 gives 7. Small radii stop at 0, a square corner.
        const qreal r = std::max<qreal>(0, radius_ - inset);
        painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), r, r);
    }

private:
    void show_mark(bool on) {
        // Written only on a change, as each write sends the control a property change event.
        if (shown(control_) != on) control_->setProperty("kitFocusRing", on);
        if (on) {
            setGeometry(control_->rect());
            raise();  // over children added since
        }
        setVisible(on);
    }

    QWidget* control_;
    int radius_;
};

// ---- Buttons --------------------------------------------------------------

struct SizeMetrics {
    const char* name;
    int height;
    int icon;
};

SizeMetrics metrics(ButtonSize size) {
    switch (size) {
        case ButtonSize::XSmall: return {"xs", 24, icon_size::xsmall};
        case ButtonSize::Small: return {"sm", 32, icon_size::small};
        case ButtonSize::Medium: return {"md", 36, icon_size::medium};
        case ButtonSize::Large: return {"lg", 40, 18};
    }
    // Reached only for a value outside the enum, which is treated as Medium.
    return {"md", 36, icon_size::medium};
}

const char* style_name(ButtonStyle style) {
    switch (style) {
        case ButtonStyle::Default: return "default";
        case ButtonStyle::Primary: return "primary";
        case ButtonStyle::Ghost: return "ghost";
        case ButtonStyle::Link: return "link";
    }
    return "default";
}

// The text colour of a style, which its icon takes too.
Color text_color(ButtonStyle style) {
    const Theme& theme = current_theme();
    switch (style) {
        case ButtonStyle::Default: return theme.secondary_foreground;
        case ButtonStyle::Primary: return theme.button_primary_foreground;
        case ButtonStyle::Ghost: return theme.foreground;
        case ButtonStyle::Link: return theme.link;
    }
    return theme.foreground;
}

// Giving the disabled picture explicitly keeps Qt from deriving its own greyed version of the
// normal one.
QIcon two_mode_icon(const QPixmap& normal, const QPixmap& disabled) {
    QIcon icon;
    icon.addPixmap(normal, QIcon::Normal);
    icon.addPixmap(disabled, QIcon::Disabled);
    return icon;
}

// While loading, the icon place holds the loader, turned frame by frame.
void start_loading(QPushButton* button, int icon, const Color& color) {
    const IconRasters* loader = icon_art(QStringLiteral("loader"));
    if (!loader) return;
    // Half alpha matches the disabled icon in set_button, as a loading button is disabled. This
    // upright picture is captured by the handler below, and each frame is turned from it and not
    // from the frame before, so resampling blur does not build up.
    const QPixmap base = tinted(*loader, icon, color.with_alpha(color.alpha * 0.5f).qcolor(), screen_ratio());
    button->setIcon(two_mode_icon(base, base));
    auto* animation = turning(button);
    // set_button finds the animation by this name to remove it; the two strings must stay equal.
    animation->setObjectName(QStringLiteral("kit-loading"));
    QObject::connect(animation, &QVariantAnimation::valueChanged, button, [button, base](const QVariant& v) {
        const QPixmap frame = rotated(base, v.toReal());
        button->setIcon(two_mode_icon(frame, frame));
    });
    animation->start();
}

// ---- Switch ---------------------------------------------------------------

class Switch : public QAbstractButton {
public:
    explicit Switch(QWidget* parent) : QAbstractButton(parent) {
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        // Half of the 20 px height, the same rounding as the track painted below.
        keyboard_control(this, 10);
        slide_ = new QVariantAnimation(this);
        slide_->setDuration(120);
        QObject::connect(slide_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            position_ = v.toReal();
            update();
        });
        QObject::connect(this, &QAbstractButton::toggled, this, [this](bool on) {
            setProperty("kitOnAccent", on);  // the track is red while on
            // Ends a slide still under way, so that it cannot go on writing position_ against the
            // new state.
            slide_->stop();
            // Unseen switches jump straight to the end position, so none is caught sliding when
            // its page appears.
            if (!isVisible()) {
                position_ = on ? 1.0 : 0.0;
                return;
            }
            // Starts from where the knob is now, not from the opposite end: a second click halfway
            // through turns it back without a jump.
            slide_->setStartValue(position_);
            slide_->setEndValue(on ? 1.0 : 0.0);
            slide_->start();
        });
    }

    void set_initial(bool on) {
        // toggled fires only on a change, so an initial "off" would run no handler. The accent
        // property and position are therefore set directly, which also makes sure a new switch
        // appears at rest.
        setChecked(on);
        setProperty("kitOnAccent", on);
        position_ = on ? 1.0 : 0.0;
    }

    QSize sizeHint() const override { return QSize(36, 20); }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        const Theme& theme = current_theme();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (!isEnabled()) painter.setOpacity(0.5);
        // The 36 × 20 track is centred, so a widget given more room does not stretch it.
        const QRectF track = QRectF(0, 0, 36, 20).translated((width() - 36) / 2.0, (height() - 20) / 2.0);
        const QColor off = theme.switch_track.qcolor();
        const QColor on = theme.primary.qcolor();
        // Blends each channel, alpha included, by the knob's position: at 0.5 the track is halfway
        // between its two colours.
        const QColor fill = QColor::fromRgbF(
            static_cast<float>(off.redF() + (on.redF() - off.redF()) * position_),
            static_cast<float>(off.greenF() + (on.greenF() - off.greenF()) * position_),
            static_cast<float>(off.blueF() + (on.blueF() - off.blueF()) * position_),
            static_cast<float>(off.alphaF() + (on.alphaF() - off.alphaF()) * position_));
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(track, 10, 10);
        // The 16 px knob travels from 2 to 18 px, so its right edge ends at 34 and the 2 px gap is
        // the same on both sides.
        const qreal x = track.left() + 2 + position_ * 16;
        painter.setBrush(theme.foreground.qcolor());
        painter.drawEllipse(QRectF(x, track.top() + 2, 16, 16));
    }

private:
    QVariantAnimation* slide_ = nullptr;
    qreal position_ = 0;  // 0 off, 1 on
};

}  // namespace

QString element_id(std::string_view name, int index) {
    // The length is passed along because a string_view need not end in a null byte.
    return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())) + "-" + QString::number(index);
}

QPixmap icon_pixmap(const QString& name, int size, const QColor& color) {
    if (const IconRasters* icon = icon_art(name)) return tinted(*icon, size, color, screen_ratio());
    QPixmap empty(size, size);
    empty.fill(Qt::transparent);
    return empty;
}

QPushButton* button(const ButtonSpec& spec, std::function<void()> on_click, QWidget* parent) {
    auto* b = new QPushButton(parent);
    b->setObjectName(spec.id);
    b->setProperty("kitButton", true);
    b->setFocusPolicy(Qt::TabFocus);
    // The smallest buttons get corners 2 px tighter, never below 0.
    keyboard_control(b, spec.size == ButtonSize::XSmall ? std::max(0, current_theme().radius - 2) : current_theme().radius);
    // Called after kitButton is set: the first set_button always polishes the widget, and
    // selectors on that property can match then.
    set_button(b, spec);
    // An empty function is left unconnected, since calling it would throw. The lambda also drops
    // the checked flag that clicked carries.
    if (on_click) QObject::connect(b, &QPushButton::clicked, b, [fn = std::move(on_click)] { fn(); });
    return b;
}

void set_button(QPushButton* b, const ButtonSpec& spec) {
    if (b->text() != spec.label) b->setText(spec.label);
    const SizeMetrics size = metrics(spec.size);
    const QString style = QString::fromLatin1(style_name(spec.style));
    const QString size_name = QString::fromLatin1(size.name);
    // On a new button both properties are unset and equal to no style or size name, so the first
    // call applies everything.
    const bool restyle = b->property("kitStyle").toString() != style || b->property("kitSize").toString() != size_name;
    // A change of style or size also remakes the icon, whose colour comes from the style and whose
    // pixels come from the size.
    const bool reicon = restyle || b->property("kitLoading").toBool() != spec.loading ||
                        b->property("kitIconName").toString() != spec.icon;
    if (restyle) {
        b->setProperty("kitStyle", style);
        b->setProperty("kitSize", size_name);
        // Links take their height from their text. Both limits are reset because an earlier style
        // may have fixed the height.
        if (spec.style == ButtonStyle::Link) {
            b->setMinimumHeight(0);
            b->setMaximumHeight(QWIDGETSIZE_MAX);
        } else {
            b->setFixedHeight(size.height);
        }
        b->setIconSize(QSize(size.icon, size.icon));
        // Property selectors are matched when the style polishes the widget.
        b->style()->unpolish(b);
        b->style()->polish(b);
        b->update();
    }
    if (reicon) {
        b->setProperty("kitLoading", spec.loading);
        b->setProperty("kitIconName", spec.icon);
        // Has to go before a new icon is set: a running loader would overwrite it at its next
        // frame. Deleting null, when nothing was loading, does nothing.
        delete b->findChild<QVariantAnimation*>(QStringLiteral("kit-loading"), Qt::FindDirectChildrenOnly);
        // Cleared first, so that a spec without an icon, or with a name that is not found, leaves
        // none of the old picture.
        b->setIcon(QIcon());
        const Color color = text_color(spec.style);
        if (spec.loading) {
            start_loading(b, size.icon, color);
        } else if (!spec.icon.isEmpty()) {
            if (const IconRasters* icon = icon_art(spec.icon)) {
                const qreal ratio = screen_ratio();
                b->setIcon(two_mode_icon(tinted(*icon, size.icon, color.qcolor(), ratio),
                                         tinted(*icon, size.icon, color.with_alpha(color.alpha * 0.5f).qcolor(), ratio)));
            }
        }
    }

    // A loading button ignores clicks like a disabled one.
    const bool enabled = !spec.disabled && !spec.loading;
    set_clickable(b, enabled);
}

void release_focus(QWidget* leaving) {
    QWidget* focused = leaving->window()->focusWidget();
    // Focus elsewhere in the window is left alone; only focus on the widget or somewhere below it
    // has to move.
    if (!focused || (focused != leaving && !leaving->isAncestorOf(focused))) return;
    for (QWidget* up = leaving->parentWidget(); up; up = up->parentWidget()) {
        if (up->focusPolicy() != Qt::NoFocus && up->isVisible() && up->isEnabled()) {
            // This reason is neither Tab nor Shift+Tab, so FocusMark draws no ring on the
            // ancestor.
            up->setFocus(Qt::OtherFocusReason);
            return;
        }
        // The window itself is still tried, but the climb does not go on into a parent window.
        if (up->isWindow()) break;
    }
    focused->clearFocus();
}

// The control owns the mark through Qt's parent link, so no pointer is kept. Each call adds
// another mark and filter, so call it once per control.
void keyboard_control(QWidget* control, int radius) { new FocusMark(control, radius); }

namespace {

// Every widget below `widget` in the order of its layouts (the order in which
// the page reads), then those placed outside a layout; hidden ones are left out.
void reading_order(QWidget* widget, std::vector<QWidget*>& out);

void reading_order(QLayout* layout, std::vector<QWidget*>& out) {
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        // Spacers are neither widget nor layout and are passed over.
        if (QWidget* widget = item->widget())
            reading_order(widget, out);
        else if (QLayout* inner = item->layout())
            reading_order(inner, out);
    }
}

void reading_order(QWidget* widget, std::vector<QWidget*>& out) {
    // Leaves out the whole subtree. isHidden is true for a widget hidden itself, not for one whose
    // parent alone is hidden.
    if (widget->isHidden()) return;
    out.push_back(widget);
    // Marks where this widget's descendants begin, for the duplicate check below. It is an index
    // because the vector may reallocate as it grows and would invalidate an iterator.
    const std::size_t first = out.size();
    // Only the page inside is walked; the viewport and scroll bars are Qt's own helpers and would
    // otherwise be listed as children.
    if (auto* area = qobject_cast<QScrollArea*>(widget)) {
        if (area->widget()) reading_order(area->widget(), out);
        return;
    }
    if (QLayout* layout = widget->layout()) reading_order(layout, out);
    // Children already listed through the layout are skipped, so each appears once. Child windows,
    // such as dialogs, have a reading order of their own.
    for (QObject* child : widget->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (w && !w->isWindow() && std::find(out.begin() + static_cast<std::ptrdiff_t>(first), out.end(), w) == out.end())
            reading_order(w, out);
    }
}

bool takes_tab(const QWidget* widget) {
    // StrongFocus contains the TabFocus bit and passes too, while ClickFocus alone does not. A
    // widget with a focus proxy is refused because it would pass the focus on to another widget.
    return (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && widget->isVisible() && widget->isEnabled() &&
           !widget->focusProxy();
}

}  // namespace

QWidget* next_in_reading_order(QWidget* window, QWidget* from, bool forward) {
    std::vector<QWidget*> order;
    reading_order(window, order);
    const auto count = static_cast<std::ptrdiff_t>(order.size());
    if (count == 0) return nullptr;
    std::ptrdiff_t at = from ? std::find(order.begin(), order.end(), from) - order.begin() : 0;
    // A null or unlisted `from` starts at index 0, the window itself, so forward finds the first
    // control and backward the last.
    if (at == count) at = 0;
    // The last step comes back to the start, so a window with a single control that takes Tab
    // returns that control.
    for (std::ptrdiff_t step = 1; step <= count; ++step) {
        // The remainder of a negative number is negative in C++, hence the added count: with 5
        // entries, one step back from 0 is -1, then 4.
        QWidget* candidate = order[static_cast<std::size_t>(((at + (forward ? step : -step)) % count + count) % count)];
        if (candidate != window && takes_tab(candidate)) return candidate;
    }
    return nullptr;
}

void show_in_page(QWidget* widget) {
    // Works outward from the innermost scroll area, so nested pages all scroll; 24 px are kept
    // free above and below the widget, none at its sides.
    for (QWidget* up = widget->parentWidget(); up; up = up->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(up)) area->ensureWidgetVisible(widget, 0, kit::rem(1.5));
}

void set_clickable(QWidget* widget, bool clickable) {
    if (widget->isEnabled() != clickable) {
        // Must come before setEnabled(false), at which Qt would already have moved the focus on by
        // itself.
        if (!clickable) release_focus(widget);
        widget->setEnabled(clickable);
    }
    // Outside the check above, because a new widget is already enabled and would otherwise never
    // get its cursor.
    if (clickable && widget->cursor().shape() != Qt::PointingHandCursor) widget->setCursor(Qt::PointingHandCursor);
    // The attribute is set only when the widget has a cursor of its own, so an inherited one is
    // left alone.
    if (!clickable && widget->testAttribute(Qt::WA_SetCursor)) widget->unsetCursor();
}

QAbstractButton* toggle(const QString& id, bool checked, std::function<void(bool)> on_change, QWidget* parent) {
    auto* s = new Switch(parent);
    s->setObjectName(id);
    s->set_initial(checked);
    // clicked, not toggled: a state set from code is no change of the user's.
    if (on_change) QObject::connect(s, &QAbstractButton::clicked, s, [fn = std::move(on_change)](bool on) { fn(on); });
    return s;
}

QSlider* slider(const QString& id, int minimum, int maximum, int step, int value, QWidget* parent) {
    auto* s = new QSlider(Qt::Horizontal, parent);
    s->setObjectName(id);
    // The range comes before the value, which QSlider clamps to the range in force at that moment.
    s->setRange(minimum, maximum);
    s->setSingleStep(std::max(1, step));
    s->setPageStep(std::max(1, step));
    s->setValue(value);
    s->setFixedHeight(20);
    s->setCursor(Qt::PointingHandCursor);
    // Unlike the buttons, a click gives a slider focus too, so the arrow keys work right after a
    // drag; the ring still shows only after Tab.
    s->setFocusPolicy(Qt::StrongFocus);
    keyboard_control(s, 10);
    // A drag or click lands on the step grid counted from the minimum; the
    // position is set before the value changes, so no off-grid value is reported.
    if (step > 1) {
        // Adding half a step before the integer division rounds to the nearest grid point: from
        // minimum 10 with step 5, position 18 has offset 8, (8 + 2) / 5 * 5 is 10, and the slider
        // lands on 20. The 64-bit arithmetic keeps wide ranges from overflowing.
        QObject::connect(s, &QAbstractSlider::actionTriggered, s, [s, minimum, step](int) {
            const qint64 offset = qint64(s->sliderPosition()) - minimum;
            const qint64 snapped = minimum + (offset + step / 2) / step * step;
            // Rounding up can pass the end: from 0 to 10 by 4, position 10 snaps to 12 and is cut
            // back to 10. The maximum can thus be reached even when it is off the grid.
            s->setSliderPosition(int(std::min<qint64>(snapped, s->maximum())));
        });
    }
    return s;
}

namespace {

// A line edit whose line of text sits in the middle of its field for any
// font. Qt centres the line by the height of the text's bounding box but
// draws the text by the font's ascent; on Windows the box is the font's GDI
// cell (its Windows ascent and descent) while the ascent may be the font's
// typographic one, and for a font whose two disagree widely the text lands
// above the field and is clipped away. Placed from the top, the line is
// drawn by the ascent alone; the top margin centres that line.
class TextInput final : public QLineEdit {
public:
    TextInput(const QString& text, QWidget* parent) : QLineEdit(text, parent) {
        setAlignment(Qt::AlignLeading | Qt::AlignTop);
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLineEdit::resizeEvent(event);
        centre_line();
    }
    void changeEvent(QEvent* event) override {
        QLineEdit::changeEvent(event);
        // Either change can alter the line's height or the field's frame, and neither need cause a
        // resize.
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) centre_line();
    }

private:
    // Qt keeps this much room above a top-aligned line.
    static constexpr int line_margin = 1;

    void centre_line() {
        QStyleOptionFrame option;
        initStyleOption(&option);
        // This rectangle does not include the text margins, so setting them below does not feed
        // back into the next calculation.
        const QRect contents = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
        // With 34 px of contents and a 20 px font, half the spare room is 7, less Qt's own 1 px,
        // giving a margin of 6. A font taller than the field gets 0.
        const int top = std::max(0, (contents.height() - fontMetrics().height()) / 2 - line_margin);
        if (textMargins().top() != top) setTextMargins(0, top, 0, 0);
    }
};

}  // namespace

QLineEdit* text_input(const QString& id, const QString& placeholder, const QString& text, QWidget* parent) {
    auto* e = new TextInput(text, parent);
    e->setObjectName(id);
    e->setPlaceholderText(placeholder);
    e->setFixedHeight(36);
    // Its border shows the focus (the style sheet's :focus); this is its shape.
    e->setProperty("kitRadius", current_theme().radius);
    return e;
}

QWidget* spinner(int size, QWidget* parent) { return new Spinner(size, parent); }

QProgressBar* progress_bar(const QString& id, double fraction, QWidget* parent) {
    auto* p = new QProgressBar(parent);
    p->setObjectName(id);
    p->setTextVisible(false);
    p->setFixedHeight(8);
    set_progress(p, fraction);
    return p;
}

void set_progress(QProgressBar* p, double fraction) {
    // NaN compares false here and goes on to the determinate branch, where it counts as 0.
    if (fraction < 0) {
        if (p->maximum() != 0) p->setRange(0, 0);  // indeterminate: Qt animates it
        return;
    }
    // Thousandths give finer steps than percent, and this also ends the indeterminate state, whose
    // maximum is 0.
    if (p->maximum() != 1000) p->setRange(0, 1000);
    // NaN is caught first because clamp would let it through and lround has no defined result for
    // it.
    const double clamped = std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
    p->setValue(static_cast<int>(std::lround(clamped * 1000)));
}

QWidget* icon_widget(const QString& name, int size, const QString& color, QWidget* parent) {
    return new IconWidget(name, size, color, parent);
}

void set_icon(QWidget* icon, const QString& name, const QString& color) {
    // IconWidget has no Q_OBJECT macro, so qobject_cast cannot be used on it. A null pointer or
    // another kind of widget is ignored.
    if (auto* widget = dynamic_cast<IconWidget*>(icon)) widget->set(name, color);
}

}  // namespace larkeno::app::kit
