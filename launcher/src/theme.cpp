/*
 * Builds the launcher's look and hands it to Qt in three forms: a QPalette, a style sheet text and
 * a root font. apply_theme drives it: it resets the one shared Theme to the kit's values, lays the
 * launcher palette over them, and derives the other forms from the result. Code that paints for
 * itself reads the same Theme through current_theme, so the colours agree. Palette and sheet are
 * snapshots: a change to the Theme reaches them only when apply_theme runs again.
 */
#include "theme.h"

#include <QApplication>
#include <QFont>
#include <QPalette>
#include <QStyleFactory>

namespace larkeno::app {

// The three-channel constructor gives an opaque colour, so the alpha has to be set afterwards.
// QColor stores it as an integer, so reading it back gives nearly, not exactly, the float that
// went in.
QColor Color::qcolor() const {
    QColor c(red(), green(), blue());
    c.setAlphaF(alpha);
    return c;
}

// Three significant digits hide the noise of widening a float to double: 0.35f is slightly below
// 0.35 as a double, yet the accent at that alpha comes out as "rgba(251, 44, 54, 0.35)".
QString Color::css() const {
    // HexRgb has no place for an alpha, so this short form is kept for opaque colours: the accent
    // gives "#fb2c36".
    if (alpha >= 1.0f) return QColor(red(), green(), blue()).name(QColor::HexRgb);
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(red())
        .arg(green())
        .arg(blue())
        .arg(static_cast<double>(alpha), 0, 'g', 3);
}

// These values show only until apply_theme runs, because lay_launcher_palette then overwrites each
// field. A field added to Theme needs a value in both functions, or the launcher shows the kit's
// colour, or a black default, in that place.
Theme Theme::kit_dark() {
    Theme t;
    t.accent = Color{0x262626};
    t.accent_foreground = Color{0xfafafa};
    t.background = Color{0x0a0a0a};
    t.border = Color{0x262626};
    t.button_primary = Color{0xfafafa};
    t.button_primary_active = Color{0xd4d4d4};
    t.button_primary_foreground = Color{0x171717};
    t.button_primary_hover = Color{0xe5e5e5};
    t.caret = Color{0xfafafa};
    t.foreground = Color{0xfafafa};
    t.input = Color{0x262626};
    t.link = Color{0x60a5fa};
    t.muted = Color{0x262626};
    t.muted_foreground = Color{0xa3a3a3};
    t.popover = Color{0x0a0a0a};
    t.popover_foreground = Color{0xfafafa};
    t.primary = Color{0xfafafa};
    t.primary_active = Color{0xd4d4d4};
    t.primary_foreground = Color{0x171717};
    t.primary_hover = Color{0xe5e5e5};
    t.progress_bar = Color{0xfafafa};
    t.ring = Color{0xd4d4d4};
    t.secondary = Color{0x262626};
    t.secondary_active = Color{0x404040};
    t.secondary_foreground = Color{0xfafafa};
    t.secondary_hover = Color{0x333333};
    t.selection = Color{0x3b82f6, 0.3f};
    t.sidebar = Color{0x171717};
    t.sidebar_border = Color{0x262626};
    t.sidebar_foreground = Color{0xfafafa};
    t.slider_bar = Color{0xfafafa};
    t.slider_thumb = Color{0xfafafa};
    t.success = Color{0x22c55e};
    t.switch_track = Color{0x404040};
    t.title_bar = Color{0x0a0a0a};
    t.title_bar_border = Color{0x262626};
    t.warning = Color{0xeab308};
    t.radius = 6;
    t.radius_large = 10;
    return t;
}

namespace {

// The one Theme of the process, built on first use, so no static initialisation order matters. It
// is handed out by reference: apply_theme writes into it and current_theme reads from it.
Theme& theme_slot() {
    static Theme theme = Theme::kit_dark();
    return theme;
}

// The launcher palette written into the kit's named colours.
void lay_launcher_palette(Theme& t) {
    using namespace palette;
    // The bare names on the right are the palette constants, and some mean something else than the
    // field of the same name. The theme's accent is the grey behind hovered and selected items
    // (0x27272a), while the palette's accent is the red, which goes to the primary, ring, progress
    // and slider fields.
    t.accent = raised;
    t.accent_foreground = text;
    t.background = background;
    t.border = border;
    t.button_primary = accent;
    t.button_primary_active = accent_pressed;
    t.button_primary_foreground = on_accent;
    t.button_primary_hover = accent_hover;
    t.caret = text;
    t.foreground = text;
    t.input = input_border;
    // Links rest in the lighter hover red, 0xff4d55, not in the accent itself.
    t.link = accent_hover;
    t.muted = raised;
    t.muted_foreground = muted;
    t.popover = surface;
    t.popover_foreground = text;
    t.primary = accent;
    t.primary_active = accent_pressed;
    t.primary_foreground = on_accent;
    t.primary_hover = accent_hover;
    t.progress_bar = accent;
    t.ring = accent;
    t.secondary = raised;
    t.secondary_active = raised_pressed;
    t.secondary_foreground = text;
    t.secondary_hover = raised_hover;
    // Already translucent in the palette (accent at alpha 0.35), so selected text stays readable
    // over it.
    t.selection = selection;
    t.sidebar = surface;
    t.sidebar_border = sidebar_border;
    t.sidebar_foreground = text;
    t.slider_bar = accent;
    t.slider_thumb = text;
    t.success = success;
    t.switch_track = switch_track;
    t.title_bar = background;
    t.title_bar_border = title_bar_border;
    t.warning = warning;
    t.radius = palette::radius;
    t.radius_large = palette::radius_large;
}

// Maps the theme to Qt's colour roles, for whatever the style sheet leaves to the Fusion style.
// The text roles are set for normal use first and then corrected for disabled widgets.
QPalette qt_palette(const Theme& t) {
    QPalette p;
    // Without a colour group, setColor writes the active, inactive and disabled groups at once.
    auto set = [&p](QPalette::ColorRole role, const Color& c) { p.setColor(role, c.qcolor()); };
    set(QPalette::Window, t.background);
    set(QPalette::WindowText, t.foreground);
    set(QPalette::Base, t.background);
    set(QPalette::AlternateBase, t.muted);
    set(QPalette::Text, t.foreground);
    set(QPalette::PlaceholderText, t.muted_foreground);
    set(QPalette::Button, t.secondary);
    set(QPalette::ButtonText, t.secondary_foreground);
    set(QPalette::BrightText, palette::white);
    set(QPalette::Light, t.secondary_hover);
    set(QPalette::Midlight, t.secondary_active);
    set(QPalette::Mid, t.secondary);
    set(QPalette::Dark, t.background);
    set(QPalette::Shadow, Color{0x000000});
    set(QPalette::Highlight, t.selection);
    set(QPalette::HighlightedText, t.foreground);
    set(QPalette::Link, t.link);
    set(QPalette::LinkVisited, t.link);
    set(QPalette::ToolTipBase, t.popover);
    set(QPalette::ToolTipText, t.popover_foreground);
    // This has to follow the calls above, which also fill the disabled group and would otherwise
    // undo the muted text.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, t.muted_foreground.qcolor());
    return p;
}

}  // namespace

// The reference stays valid for the life of the process, and its holder sees the new values after
// apply_theme. Copy the Theme to keep the old ones.
const Theme& current_theme() { return theme_slot(); }

// Writes the sheet as a template with @names and then replaces each name by its value. The result
// follows the given theme, except for the social and scroll colours, which come straight from the
// palette constants. Where two rules are equally specific the later one wins, so :pressed stands
// after :hover and :disabled comes last.
QString style_sheet(const Theme& t) {
    // Kit buttons carry kitButton and their style and size as the properties
    // kitStyle and kitSize (views/kit.cpp); heights are fixed there, colours
    // live here. The kit draws the focus mark of every control in its shape:
    // the styles' own focus rectangles are off.
    QString css = QStringLiteral(R"(
QToolTip { background: @popover; color: @popover_fg; border: 1px solid @border; padding: 4px 8px; }
QMenu { background: @popover; color: @popover_fg; border: 1px solid @border; }
QMenu::item:selected { background: @accent; color: @accent_fg; }

QAbstractButton, QSlider { outline: none; }
QPushButton[kitButton="true"] { border: 1px solid transparent; border-radius: @radius; padding: 0 16px; font-size: 14px; font-weight: 500; }
QPushButton[kitSize="xs"] { padding: 0 8px; font-size: 12px; border-radius: @radius_small; }
QPushButton[kitSize="sm"] { padding: 0 6px; font-size: 13px; }
QPushButton[kitSize="md"] { padding: 0 16px; font-size: 14px; }
QPushButton[kitSize="lg"] { padding: 0 24px; font-size: 16px; }

QPushButton[kitStyle="default"] { background: @secondary; color: @secondary_fg; border-color: @border; }
QPushButton[kitStyle="default"]:hover { background: @secondary_hover; }
QPushButton[kitStyle="default"]:pressed { background: @secondary_active; }
QPushButton[kitStyle="default"]:disabled { background: @secondary_dim; color: @secondary_fg_dim; }

QPushButton[kitStyle="primary"] { background: @button_primary; color: @button_primary_fg; }
QPushButton[kitStyle="primary"]:hover { background: @button_primary_hover; }
QPushButton[kitStyle="primary"]:pressed { background: @button_primary_active; }
QPushButton[kitStyle="primary"]:disabled { background: @button_primary_dim; color: @button_primary_fg_dim; }

QPushButton[kitStyle="ghost"] { background: transparent; color: @fg; }
QPushButton[kitStyle="ghost"]:hover { background: @accent; color: @accent_fg; }
QPushButton[kitStyle="ghost"]:pressed { background: @secondary_active; }
QPushButton[kitStyle="ghost"]:checked { background: @accent; color: @accent_fg; }
QPushButton[kitStyle="ghost"]:disabled { color: @fg_dim; }

QPushButton[kitStyle="link"] { background: transparent; color: @link; border: none; padding: 0; }
QPushButton[kitStyle="link"]:hover { text-decoration: underline; }
QPushButton[kitStyle="link"]:disabled { color: @link_dim; }

QPushButton[kitLinkButton="true"] { border: none; border-radius: @radius; background: @social; }
QPushButton[kitLinkButton="true"]:hover { background: @social_hover; }

QLineEdit, QPlainTextEdit, QTextEdit {
  background: transparent; color: @fg; border: 1px solid @input; border-radius: @radius;
  padding: 0 12px; font-size: 14px; selection-background-color: @selection; selection-color: @fg;
}
QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus { border-color: @ring; }
QLineEdit:disabled { color: @muted_fg; }

QProgressBar { background: @muted; border: none; border-radius: 4px; }
QProgressBar::chunk { background: @progress_bar; border-radius: 4px; }

QSlider::groove:horizontal { height: 6px; background: @muted; border-radius: 3px; }
QSlider::sub-page:horizontal { height: 6px; background: @slider_bar; border-radius: 3px; }
QSlider::handle:horizontal {
  background: @slider_thumb; border: 2px solid @slider_bar; width: 14px; height: 14px;
  margin: -6px 0; border-radius: 9px;
}
QSlider::handle:horizontal:disabled { border-color: @muted_fg; }

QScrollArea { background: transparent; border: none; }
QScrollBar:vertical { background: transparent; width: 10px; margin: 0; }
QScrollBar:horizontal { background: transparent; height: 10px; margin: 0; }
QScrollBar::handle:vertical { background: @scroll; border-radius: 3px; min-height: 32px; margin: 2px; }
QScrollBar::handle:horizontal { background: @scroll; border-radius: 3px; min-width: 32px; margin: 2px; }
QScrollBar::handle:hover { background: @scroll_hover; }
QScrollBar[kitIdle="true"]::handle { background: transparent; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }
QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }
)");
    // Disabled controls get half of the colour's own alpha: an opaque red becomes "rgba(251, 44,
    // 54, 0.5)", and a colour at 0.3 would go to 0.15.
    auto dim = [](const Color& c) { return c.with_alpha(c.alpha * 0.5f).css(); };
    // If @accent were replaced before @accent_fg, the sheet would be left with "#27272a_fg", which
    // is no colour. A name used in the template needs a row here, or it stays in the sheet as
    // plain text. The small radius is 2 px less than the normal one and stops at zero: 8 gives
    // "6px", and 1 gives "0px".
    const std::pair<const char*, QString> values[] = {
        // Longer names first, so that no name replaces the start of another.
        {"@button_primary_active", t.button_primary_active.css()},
        {"@button_primary_hover", t.button_primary_hover.css()},
        {"@button_primary_fg_dim", dim(t.button_primary_foreground)},
        {"@button_primary_fg", t.button_primary_foreground.css()},
        {"@button_primary_dim", dim(t.button_primary)},
        {"@button_primary", t.button_primary.css()},
        {"@secondary_active", t.secondary_active.css()},
        {"@secondary_hover", t.secondary_hover.css()},
        {"@secondary_fg_dim", dim(t.secondary_foreground)},
        {"@secondary_fg", t.secondary_foreground.css()},
        {"@secondary_dim", dim(t.secondary)},
        {"@secondary", t.secondary.css()},
        {"@popover_fg", t.popover_foreground.css()},
        {"@popover", t.popover.css()},
        {"@accent_fg", t.accent_foreground.css()},
        {"@accent", t.accent.css()},
        {"@progress_bar", t.progress_bar.css()},
        {"@slider_thumb", t.slider_thumb.css()},
        {"@slider_bar", t.slider_bar.css()},
        {"@selection", t.selection.css()},
        {"@social_hover", palette::accent.with_alpha(0.18f).css()},
        {"@social", palette::white.with_alpha(0.05f).css()},
        {"@scroll_hover", palette::white.with_alpha(0.25f).css()},
        {"@scroll", palette::white.with_alpha(0.15f).css()},
        {"@muted_fg", t.muted_foreground.css()},
        {"@muted", t.muted.css()},
        {"@border", t.border.css()},
        {"@input", t.input.css()},
        {"@ring", t.ring.css()},
        {"@link_dim", dim(t.link)},
        {"@link", t.link.css()},
        {"@fg_dim", dim(t.foreground)},
        {"@fg", t.foreground.css()},
        {"@radius_small", QString::number(std::max(0, t.radius - 2)) + "px"},
        {"@radius", QString::number(t.radius) + "px"},
    };
    // Each pass replaces every occurrence of one name, in the order of the table. The values hold
    // no @, so a later pass can't match text that an earlier one put in.
    for (const auto& [name, value] : values) css.replace(QLatin1String(name), value);
    return css;
}

// The style goes first, since a style can bring a standard palette of its own; font, palette and
// sheet then settle on top of it. If Fusion can't be created, the current style stays and the rest
// is still applied. QApplication takes ownership of the new style.
void apply_theme(QApplication& app) {
    // Fusion follows the palette fully on every platform; the kit builds on it.
    if (auto* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) QApplication::setStyle(fusion);

    // The Theme is rebuilt in place from the kit's values, so a repeated call ends in the same
    // state as the first, and references from current_theme stay valid.
    Theme& theme = theme_slot();
    theme = Theme::kit_dark();
    lay_launcher_palette(theme);

    // The root text size: every rem of the views is 16 px.
    QFont font = QApplication::font();
    // Starting from the application's font keeps its family and weight; the pixel size replaces a
    // point size, so the text doesn't scale with the screen's DPI setting.
    font.setPixelSize(16);
    QApplication::setFont(font);
    QApplication::setPalette(qt_palette(theme));
    // The colours are written into the text at this moment, so the sheet is made after the Theme
    // is complete.
    app.setStyleSheet(style_sheet(theme));
}

}  // namespace larkeno::app
