#include "views/kit.h"

#include "testing/app_fixture.h"
#include "testing/theme_scope.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>
#include <QWidget>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace larkeno::app::kit {
namespace {

// Whether some pixel of the widget is close to `color` (antialiased edges aside).
bool shows_color(QWidget* widget, const QColor& color) {
    const QImage image = widget->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - color.red()) + std::abs(c.green() - color.green()) +
                    std::abs(c.blue() - color.blue()) <= 12 && c.alpha() > 200)
                return true;
        }
    }
    return false;
}

ButtonSpec spec_of(const QString& id, const QString& label, const QString& icon = {}) {
    ButtonSpec spec;
    spec.id = id;
    spec.label = label;
    spec.icon = icon;
    return spec;
}

TEST(KitButton, StyleSizeAndStateProperties) {
    const struct {
        ButtonStyle style;
        ButtonSize size;
        const char* style_name;
        const char* size_name;
    } cases[] = {
        {ButtonStyle::Default, ButtonSize::Medium, "default", "md"},
        {ButtonStyle::Primary, ButtonSize::Large, "primary", "lg"},
        {ButtonStyle::Ghost, ButtonSize::Small, "ghost", "sm"},
        {ButtonStyle::Link, ButtonSize::XSmall, "link", "xs"},
    };
    for (const auto& c : cases) {
        ButtonSpec spec;
        spec.id = "b";
        spec.label = "Label";
        spec.style = c.style;
        spec.size = c.size;
        spec.icon = "folder-open";
        std::unique_ptr<QPushButton> b(button(spec, {}));
        EXPECT_EQ(b->objectName(), "b");
        EXPECT_EQ(b->text(), "Label");
        EXPECT_EQ(b->property("kitStyle").toString(), c.style_name);
        EXPECT_EQ(b->property("kitSize").toString(), c.size_name);
        EXPECT_FALSE(b->property("kitLoading").toBool());
        EXPECT_FALSE(b->icon().isNull()) << c.style_name;
        EXPECT_TRUE(b->isEnabled());
    }
}

TEST(KitButton, ClicksReachTheListenerOnlyWhenEnabledAndNotLoading) {
    const struct {
        bool disabled;
        bool loading;
        int clicks;
    } cases[] = {{false, false, 1}, {true, false, 0}, {false, true, 0}, {true, true, 0}};
    for (const auto& c : cases) {
        ButtonSpec spec;
        spec.id = "verify-files";
        spec.label = "Verify";
        spec.disabled = c.disabled;
        spec.loading = c.loading;
        int clicks = 0;
        std::unique_ptr<QPushButton> b(button(spec, [&clicks] { ++clicks; }));
        b->click();
        EXPECT_EQ(clicks, c.clicks) << c.disabled << c.loading;
        EXPECT_EQ(b->property("kitLoading").toBool(), c.loading);
        // The spinner takes the icon's place, also on a button without an icon.
        EXPECT_EQ(!b->icon().isNull(), c.loading);
    }
}

TEST(KitButton, ListenerRunsOnEveryClick) {
    int clicks = 0;
    std::unique_ptr<QPushButton> b(button(spec_of("play", "Play"), [&clicks] { ++clicks; }));
    b->click();
    b->click();
    EXPECT_EQ(clicks, 2);
    // Without a listener a click does nothing.
    std::unique_ptr<QPushButton> quiet(button(spec_of("quiet", "Quiet"), {}));
    quiet->click();
}

TEST(KitButton, UnknownIconLeavesTheButtonWithout) {
    std::unique_ptr<QPushButton> b(button(spec_of("b", "B", "no-such-icon"), {}));
    EXPECT_TRUE(b->icon().isNull());
}

// The focus ring shows for focus from the keyboard only, not for the focus a
// window hands its first widget when it opens.
TEST(KitButton, FocusRingForKeyboardFocusOnly) {
    testing::ThemeScope theme;
    std::unique_ptr<QPushButton> b(button(spec_of("retry", "Retry"), {}));
    b->resize(120, 36);
    auto top_edge = [&] { return b->grab().toImage().pixelColor(60, 0); };
    const QColor ring(0xfb, 0x2c, 0x36);

    const struct {
        QEvent::Type type;
        Qt::FocusReason reason;
        bool ring;
    } steps[] = {
        {QEvent::FocusIn, Qt::ActiveWindowFocusReason, false},
        {QEvent::FocusIn, Qt::TabFocusReason, true},
        {QEvent::FocusOut, Qt::MouseFocusReason, false},
        {QEvent::FocusIn, Qt::BacktabFocusReason, true},
        {QEvent::FocusOut, Qt::TabFocusReason, false},
    };
    for (const auto& step : steps) {
        QFocusEvent event(step.type, step.reason);
        QApplication::sendEvent(b.get(), &event);
        EXPECT_EQ(b->property("kitFocusRing").toBool(), step.ring) << step.reason;
        EXPECT_EQ(top_edge() == ring, step.ring) << step.reason;
    }
}

// Space, Enter and Return each click a kit button, a switch and a button of
// the views made a keyboard control, once per press and release.
TEST(KitKeyboard, SpaceEnterAndReturnPressEveryButton) {
    std::vector<std::unique_ptr<QAbstractButton>> buttons;
    buttons.emplace_back(button(spec_of("retry", "Retry"), {}));
    buttons.emplace_back(toggle("fullscreen", false, {}));
    auto* tile = new QPushButton;
    keyboard_control(tile, 12);
    buttons.emplace_back(tile);
    for (const auto& b : buttons) {
        SCOPED_TRACE(b->metaObject()->className());
        int clicks = 0;
        QObject::connect(b.get(), &QAbstractButton::clicked, [&clicks] { ++clicks; });
        for (int key : {Qt::Key_Space, Qt::Key_Enter, Qt::Key_Return}) {
            for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
                QKeyEvent event(type, key, Qt::NoModifier);
                QApplication::sendEvent(b.get(), &event);
            }
        }
        EXPECT_EQ(clicks, 3);
    }
}

TEST(KitToggle, ReportsUserChangesOnly) {
    std::vector<bool> changes;
    std::unique_ptr<QAbstractButton> t(toggle("fullscreen", true, [&changes](bool on) { changes.push_back(on); }));
    EXPECT_EQ(t->objectName(), "fullscreen");
    EXPECT_TRUE(t->isChecked());
    t->click();
    t->click();
    EXPECT_EQ(changes, (std::vector<bool>{false, true}));
    // A state set from code is not a change of the user's.
    t->setChecked(false);
    EXPECT_EQ(changes.size(), 2u);
}

TEST(KitToggle, DrawsTheTrackInTheStateColour) {
    testing::ThemeScope theme;
    std::unique_ptr<QAbstractButton> on(toggle("on", true, {}));
    std::unique_ptr<QAbstractButton> off(toggle("off", false, {}));
    on->resize(on->sizeHint());
    off->resize(off->sizeHint());
    EXPECT_EQ(on->sizeHint(), QSize(36, 20));
    EXPECT_TRUE(shows_color(on.get(), QColor(0xfb, 0x2c, 0x36)));
    EXPECT_FALSE(shows_color(off.get(), QColor(0xfb, 0x2c, 0x36)));
}

TEST(KitSlider, RangeStepAndValue) {
    std::unique_ptr<QSlider> s(slider("memory", 1024, 16384, 512, 4096));
    EXPECT_EQ(s->objectName(), "memory");
    EXPECT_EQ(s->minimum(), 1024);
    EXPECT_EQ(s->maximum(), 16384);
    EXPECT_EQ(s->singleStep(), 512);
    EXPECT_EQ(s->value(), 4096);
    std::unique_ptr<QSlider> zero_step(slider("s", 0, 10, 0, 3));
    EXPECT_EQ(zero_step->singleStep(), 1);
}

// A drag moves the slider position; the value lands on the step grid from the minimum.
TEST(KitSlider, DraggedValuesSnapToTheStep) {
    std::unique_ptr<QSlider> s(slider("memory", 512, 16384, 256, 2048));
    std::vector<int> reported;
    QObject::connect(s.get(), &QSlider::valueChanged, [&](int v) { reported.push_back(v); });
    const std::pair<int, int> cases[] = {{3000, 3072}, {2900, 2816}, {530, 512}, {16300, 16384}, {700, 768}};
    for (const auto& [position, value] : cases) {
        s->setSliderPosition(position);
        EXPECT_EQ(s->value(), value) << position;
    }
    EXPECT_EQ(reported, (std::vector<int>{3072, 2816, 512, 16384, 768}));
}

TEST(KitTextInput, PlaceholderAndText) {
    std::unique_ptr<QLineEdit> e(text_input("jvm-args", "-Xss1M", "-XX:+UseG1GC"));
    EXPECT_EQ(e->objectName(), "jvm-args");
    EXPECT_EQ(e->placeholderText(), "-Xss1M");
    EXPECT_EQ(e->text(), "-XX:+UseG1GC");
}

TEST(KitProgressBar, Fractions) {
    const struct {
        double fraction;
        int maximum;
        int value;
    } cases[] = {
        {0.0, 1000, 0},
        {0.5, 1000, 500},
        {1.0, 1000, 1000},
        {1.7, 1000, 1000},
        {std::numeric_limits<double>::quiet_NaN(), 1000, 0},
        {-1.0, 0, 0},  // indeterminate
    };
    for (const auto& c : cases) {
        std::unique_ptr<QProgressBar> p(progress_bar("launch-progress", c.fraction));
        EXPECT_EQ(p->objectName(), "launch-progress");
        EXPECT_EQ(p->minimum(), 0) << c.fraction;
        EXPECT_EQ(p->maximum(), c.maximum) << c.fraction;
        if (c.maximum > 0) {
            EXPECT_EQ(p->value(), c.value) << c.fraction;
        }
    }
}

TEST(KitIcon, DrawsInTheGivenColour) {
    std::unique_ptr<QWidget> green(icon_widget("circle-check", 24, "#22c55e"));
    EXPECT_EQ(green->size(), QSize(24, 24));
    EXPECT_EQ(green->property("kitIcon").toString(), "circle-check");
    EXPECT_TRUE(shows_color(green.get(), QColor(0x22, 0xc5, 0x5e)));

    std::unique_ptr<QWidget> red(icon_widget("social/x", 24, "rgba(251, 44, 54, 1)"));
    EXPECT_TRUE(shows_color(red.get(), QColor(0xfb, 0x2c, 0x36)));
}

// At the screen's scale (the suite also runs at 2x), every drawn pixel in the
// colour asked for, its alpha included.
TEST(KitIcon, PixmapAtTheScreenScaleInTheColour) {
    const qreal ratio = qApp->devicePixelRatio();
    const struct {
        const char* name;
        int size;
        QColor color;
    } cases[] = {
        {"circle-check", 16, QColor(0x22, 0xc5, 0x5e)},
        {"loader", 12, QColor(0xfa, 0xfa, 0xfa)},
        {"social/youtube", 14, QColor(0x9f, 0x9f, 0xa9)},
        {"image-off", 24, QColor(0xfb, 0x2c, 0x36, 128)},
        {"globe", 21, QColor(0x00, 0x00, 0xff)},  // no raster of that size
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QPixmap pixmap = icon_pixmap(c.name, c.size, c.color);
        EXPECT_EQ(pixmap.devicePixelRatio(), ratio);
        const int side = static_cast<int>(std::ceil(c.size * ratio));
        ASSERT_EQ(pixmap.size(), QSize(side, side));
        const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
        int strongest = 0;
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                const QRgb p = image.pixel(x, y);
                strongest = std::max(strongest, qAlpha(p));
                if (qAlpha(p) < 32) continue;  // too faint to keep the colour exactly
                ASSERT_LE(std::abs(qRed(p) - c.color.red()) + std::abs(qGreen(p) - c.color.green()) +
                              std::abs(qBlue(p) - c.color.blue()),
                          12)
                    << x << "," << y;
            }
        }
        // Thin strokes at small sizes never cover a whole pixel.
        EXPECT_LE(strongest, c.color.alpha() + 1);
        EXPECT_GE(strongest, c.color.alpha() * 3 / 4);
    }
}

TEST(KitIcon, WithoutColourTakesTheTextColourOfItsParent) {
    QWidget parent;
    parent.setStyleSheet("color: #9f9fa9;");
    auto* layout = new QVBoxLayout(&parent);
    QWidget* icon = icon_widget("globe", 20);
    layout->addWidget(icon);
    parent.ensurePolished();
    icon->ensurePolished();
    EXPECT_TRUE(shows_color(icon, QColor(0x9f, 0x9f, 0xa9)));
}

TEST(KitIcon, UnknownIconIsAnEmptySquare) {
    std::unique_ptr<QWidget> none(icon_widget("no-such-icon", 16, "#ffffff"));
    EXPECT_EQ(none->size(), QSize(16, 16));
    EXPECT_FALSE(shows_color(none.get(), Qt::white));
    EXPECT_EQ(icon_pixmap("no-such-icon", 16, Qt::white).size(), QSize(16, 16));
}

TEST(KitSpinner, TurnsOnlyWhileShown) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    QWidget* s = spinner(20);
    layout->addWidget(s);
    EXPECT_EQ(s->size(), QSize(20, 20));
    window.show();
    const QImage first = s->grab().toImage();
    // A frame later in the cycle looks different.
    EXPECT_TRUE(testing::wait_until([&] { return s->grab().toImage() != first; }, std::chrono::seconds(2)));
}

TEST(KitElementId, NameAndNumber) {
    EXPECT_EQ(element_id("language", 0), "language-0");
    EXPECT_EQ(element_id("social", 12), "social-12");
}

}  // namespace
}  // namespace larkeno::app::kit
