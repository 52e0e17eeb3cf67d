/*
 * Checks the theme where it ends up: in the pixels of real kit buttons, in the application
 * palette, in the Theme fields and in the text made for style sheets. The button tests build a
 * button, put it into a state, grab its picture without showing a window and compare one
 * background pixel. Expected colours are written as literals and not taken from the palette
 * constants, so a change to a constant fails here until it is confirmed.
 */
#include "theme.h"

#include "testing/theme_scope.h"
#include "views/kit.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <gtest/gtest.h>

namespace larkeno::app {
namespace {

// GoogleTest makes a new fixture object for each test, so the theme is applied before the test
// body and the former look is restored after it.
class ThemeTest : public ::testing::Test {
    testing::ThemeScope theme_;
};

// fromRgb ignores the top byte and gives an opaque colour, so a plain 0xrrggbb compares equal to
// an opaque pixel.
QColor rgb(std::uint32_t value) { return QColor::fromRgb(value); }

// The pointer over the button, as Qt would report it.
void hover(QPushButton* button) {
    // No real pointer is over the button, so the attribute from which Qt derives the hover state
    // is set by hand.
    button->setAttribute(Qt::WA_UnderMouse, true);
    const QPointF centre = QRectF(button->rect()).center();
    QMouseEvent move(QEvent::MouseMove, centre, button->mapToGlobal(centre), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    // sendEvent delivers at once, so the hover is in place when this function returns.
    QApplication::sendEvent(button, &move);
}

// A pixel inside the button's padding, clear of its label and rounded corners.
QColor fill_of(QPushButton* button) {
    // grab paints the widget into a pixmap even though it was never shown.
    const QImage image = button->grab().toImage();
    // For a 120 by 36 button this is the pixel at (4, 18). The small size pads its label by 6 px,
    // so x = 4 is still left of the text, and the middle row misses the rounded corners.
    return image.pixelColor(4, image.height() / 2);
}

// The states add up: the button is still hovered when it is pressed, so the last check also shows
// that the pressed rule wins over the hover rule.
TEST_F(ThemeTest, PrimaryButtonInEveryState) {
    kit::ButtonSpec spec;
    spec.id = "play";
    spec.label = "Play";
    spec.style = kit::ButtonStyle::Primary;
    std::unique_ptr<QPushButton> button(kit::button(spec, {}));
    button->resize(120, 36);
    // A widget that was never shown has not been polished yet, and polishing is what brings the
    // sheet's text colour into the button's palette, read below.
    button->ensurePolished();

    EXPECT_EQ(fill_of(button.get()), rgb(0xfb2c36));
    EXPECT_EQ(button->palette().color(QPalette::ButtonText), rgb(0xfef2f2));

    hover(button.get());
    EXPECT_EQ(fill_of(button.get()), rgb(0xff4d55));

    // setDown changes the look without a mouse press and without emitting clicked.
    button->setDown(true);
    EXPECT_EQ(fill_of(button.get()), rgb(0xe01f29));
}

// The spec names no style, so this also pins which look a button gets by default.
TEST_F(ThemeTest, DefaultButtonUsesTheSecondaryColours) {
    kit::ButtonSpec spec;
    spec.id = "retry";
    spec.label = "Retry";
    std::unique_ptr<QPushButton> button(kit::button(spec, {}));
    button->resize(120, 36);
    EXPECT_EQ(fill_of(button.get()), rgb(0x27272a));
    hover(button.get());
    EXPECT_EQ(fill_of(button.get()), rgb(0x323236));
    button->setDown(true);
    EXPECT_EQ(fill_of(button.get()), rgb(0x3a3a3f));
}

// The accent meant here is the theme's grey field, 0x27272a, not the red of the palette.
TEST_F(ThemeTest, SelectedGhostButtonShowsTheAccentBackground) {
    kit::ButtonSpec spec;
    spec.id = "open-settings";
    spec.label = "Settings";
    spec.style = kit::ButtonStyle::Ghost;
    spec.size = kit::ButtonSize::Small;
    std::unique_ptr<QPushButton> button(kit::button(spec, {}));
    button->resize(120, 32);
    button->setCheckable(true);
    const QColor plain = fill_of(button.get());
    // An unselected ghost button is transparent and shows whatever lies beneath it, so the test
    // asks only that it differs from the selected colour.
    EXPECT_NE(plain, rgb(0x27272a));
    button->setChecked(true);
    EXPECT_EQ(fill_of(button.get()), rgb(0x27272a));
}

TEST_F(ThemeTest, ApplicationPalette) {
    const QPalette p = QApplication::palette();
    EXPECT_EQ(p.color(QPalette::Window), rgb(0x09090b));
    EXPECT_EQ(p.color(QPalette::WindowText), rgb(0xfafafa));
    EXPECT_EQ(p.color(QPalette::Text), rgb(0xfafafa));
    EXPECT_EQ(p.color(QPalette::PlaceholderText), rgb(0x9f9fa9));
    EXPECT_EQ(p.color(QPalette::Link), rgb(0xff4d55));
    EXPECT_EQ(p.color(QPalette::ToolTipBase), rgb(0x18181b));
    const QColor selection = p.color(QPalette::Highlight);
    // rgb() leaves the alpha out, so the colour is compared exactly and the alpha separately, with
    // a tolerance for its rounding.
    EXPECT_EQ(selection.rgb(), rgb(0xfb2c36).rgb());
    EXPECT_NEAR(selection.alphaF(), 0.35, 0.01);
    EXPECT_EQ(QApplication::font().pixelSize(), 16);
}

// A field added to Theme needs a row here, as nothing else notices that it is missing from the
// table.
TEST_F(ThemeTest, EveryRoleOfThePalette) {
    const Theme& t = current_theme();
    const struct {
        const char* role;
        Color actual;
        std::uint32_t rgb;
        float alpha;
    } roles[] = {
        {"accent", t.accent, 0x27272a, 1},
        {"accent foreground", t.accent_foreground, 0xfafafa, 1},
        {"background", t.background, 0x09090b, 1},
        {"border", t.border, 0xffffff, 0.10f},
        {"button primary", t.button_primary, 0xfb2c36, 1},
        {"button primary active", t.button_primary_active, 0xe01f29, 1},
        {"button primary foreground", t.button_primary_foreground, 0xfef2f2, 1},
        {"button primary hover", t.button_primary_hover, 0xff4d55, 1},
        {"caret", t.caret, 0xfafafa, 1},
        {"foreground", t.foreground, 0xfafafa, 1},
        {"input", t.input, 0xffffff, 0.15f},
        {"link", t.link, 0xff4d55, 1},
        {"muted", t.muted, 0x27272a, 1},
        {"muted foreground", t.muted_foreground, 0x9f9fa9, 1},
        {"popover", t.popover, 0x18181b, 1},
        {"popover foreground", t.popover_foreground, 0xfafafa, 1},
        {"primary", t.primary, 0xfb2c36, 1},
        {"primary active", t.primary_active, 0xe01f29, 1},
        {"primary foreground", t.primary_foreground, 0xfef2f2, 1},
        {"primary hover", t.primary_hover, 0xff4d55, 1},
        {"progress bar", t.progress_bar, 0xfb2c36, 1},
        {"ring", t.ring, 0xfb2c36, 1},
        {"secondary", t.secondary, 0x27272a, 1},
        {"secondary active", t.secondary_active, 0x3a3a3f, 1},
        {"secondary foreground", t.secondary_foreground, 0xfafafa, 1},
        {"secondary hover", t.secondary_hover, 0x323236, 1},
        {"selection", t.selection, 0xfb2c36, 0.35f},
        {"sidebar", t.sidebar, 0x18181b, 1},
        {"sidebar border", t.sidebar_border, 0xffffff, 0.08f},
        {"sidebar foreground", t.sidebar_foreground, 0xfafafa, 1},
        {"slider bar", t.slider_bar, 0xfb2c36, 1},
        {"slider thumb", t.slider_thumb, 0xfafafa, 1},
        {"success", t.success, 0x22c55e, 1},
        {"switch track", t.switch_track, 0xffffff, 0.18f},
        {"title bar", t.title_bar, 0x09090b, 1},
        {"title bar border", t.title_bar_border, 0xffffff, 0.06f},
        {"warning", t.warning, 0xf59e0b, 1},
    };
    for (const auto& r : roles) {
        EXPECT_EQ(r.actual.rgb, r.rgb) << r.role;
        // The role is printed on failure, since the loop gives the same source line for each row.
        EXPECT_FLOAT_EQ(r.actual.alpha, r.alpha) << r.role;
    }
    EXPECT_EQ(t.radius, 8);
    EXPECT_EQ(t.radius_large, 12);
}

// Needs no fixture: both conversions depend on the colour value alone, not on the applied theme.
TEST(Color, StyleSheetText) {
    EXPECT_EQ(palette::accent.css(), "#fb2c36");
    EXPECT_EQ(palette::accent.with_alpha(0.35f).css(), "rgba(251, 44, 54, 0.35)");
    EXPECT_EQ(palette::white.with_alpha(0.06f).css(), "rgba(255, 255, 255, 0.06)");
    const QColor c = palette::border.qcolor();
    EXPECT_EQ(c.rgb(), QColor(255, 255, 255).rgb());
    EXPECT_NEAR(c.alphaF(), 0.10, 0.005);
}

}  // namespace
}  // namespace larkeno::app
