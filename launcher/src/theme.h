#pragma once
// The launcher's one look: a dark theme with a red accent. The colours live
// here once, as named constants the views use too; `apply_theme` hands them
// to Qt as the application palette and style sheet.
#include <QColor>
#include <QString>
#include <cstdint>

class QApplication;

namespace larkeno::app {

// An sRGB colour with an alpha between 0 and 1.
struct Color {
    std::uint32_t rgb = 0;  // 0xrrggbb
    float alpha = 1.0f;

    constexpr Color with_alpha(float a) const { return Color{rgb, a}; }
    constexpr int red() const { return static_cast<int>((rgb >> 16) & 0xff); }
    constexpr int green() const { return static_cast<int>((rgb >> 8) & 0xff); }
    constexpr int blue() const { return static_cast<int>(rgb & 0xff); }
    QColor qcolor() const;
    // For style sheets: "#rrggbb" when opaque, "rgba(r, g, b, a)" otherwise.
    QString css() const;
    constexpr bool operator==(const Color&) const = default;
};

namespace palette {

inline constexpr Color white{0xffffff};
inline constexpr Color background{0x09090b};  // window
inline constexpr Color surface{0x18181b};     // sidebar, popovers, cards
inline constexpr Color raised{0x27272a};      // secondary and muted backgrounds
inline constexpr Color raised_hover{0x323236};
inline constexpr Color raised_pressed{0x3a3a3f};
inline constexpr Color text{0xfafafa};
inline constexpr Color muted{0x9f9fa9};
inline constexpr Color accent{0xfb2c36};
inline constexpr Color accent_hover{0xff4d55};
inline constexpr Color accent_pressed{0xe01f29};
inline constexpr Color on_accent{0xfef2f2};
inline constexpr Color success{0x22c55e};
inline constexpr Color warning{0xf59e0b};
inline constexpr Color black{0x000000};
inline constexpr Color channel_dev{0x8b5cf6};  // the "dev" profile channel
// The dark red glows of the pages' gradients and the plain surface under them.
inline constexpr Color login_glow{0x2a0a0d};  // the top of the sign-in page
inline constexpr Color card_glow{0x4a0d12};   // the profile card, from its upper left
inline constexpr Color card_base{0x121215};
inline constexpr Color image_glow{0x3a0c10};  // a news card's image place

inline constexpr Color border = white.with_alpha(0.10f);
inline constexpr Color input_border = white.with_alpha(0.15f);
inline constexpr Color switch_track = white.with_alpha(0.18f);
inline constexpr Color sidebar_border = white.with_alpha(0.08f);
inline constexpr Color title_bar_border = white.with_alpha(0.06f);
inline constexpr Color selection = accent.with_alpha(0.35f);

// Corner radii in px.
inline constexpr int radius = 8;
inline constexpr int radius_large = 12;

}  // namespace palette

// The named colours every kit widget is drawn with.
struct Theme {
    Color accent;
    Color accent_foreground;
    Color background;
    Color border;
    Color button_primary;
    Color button_primary_active;
    Color button_primary_foreground;
    Color button_primary_hover;
    Color caret;
    Color foreground;
    Color input;
    Color link;
    Color muted;
    Color muted_foreground;
    Color popover;
    Color popover_foreground;
    Color primary;
    Color primary_active;
    Color primary_foreground;
    Color primary_hover;
    Color progress_bar;
    Color ring;
    Color secondary;
    Color secondary_active;
    Color secondary_foreground;
    Color secondary_hover;
    Color selection;
    Color sidebar;
    Color sidebar_border;
    Color sidebar_foreground;
    Color slider_bar;
    Color slider_thumb;
    Color success;
    Color switch_track;
    Color title_bar;
    Color title_bar_border;
    Color warning;
    int radius = 6;
    int radius_large = 10;

    // The kit's own dark theme, before the launcher palette is laid over it.
    static Theme kit_dark();
};

// The theme the kit draws with now: the kit's dark theme until `apply_theme`.
const Theme& current_theme();

// The application style sheet for `theme`.
QString style_sheet(const Theme& theme);

// Lays the launcher palette over the kit's dark theme and applies it to the
// whole application (palette, style sheet, 16 px root font); every window
// redraws.
void apply_theme(QApplication& app);

}  // namespace larkeno::app
