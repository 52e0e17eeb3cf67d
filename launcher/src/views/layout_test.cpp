// The whole window measured as a player sees it, at the default size and at
// the smallest one, in English and in French: no text cut, nothing drawn over
// something else (text over a picture included), nothing cut off by a frame,
// no page scrolling past its content, text in its role's colour, sizes that
// hold while the state changes, and the keyboard: Tab reaches every control
// in reading order, marks each one within its shape, and Space and Enter
// press it. With LARKENO_SCREENSHOT_DIR set (the test command runs these
// tests under Xvfb and under Windows' platform plugin with it), each case is
// also saved there as a PNG, with a second picture of one control focused
// from the keyboard.
#include "i18n.h"
#include "launch_stage.h"
#include "testing/app_fixture.h"
#include "testing/layout_check.h"
#include "testing/picture.h"
#include "testing/theme_scope.h"
#include "testing/widgets.h"
#include "theme.h"
#include "views/root_view.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainterPath>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace larkeno::app {
namespace {

using testing::AppFixture;

// A signed-in account with four servers of four profiles, news with
// pictures, and a profile whose description runs over two lines.
void sign_in_with_content(AppState& state) {
    state.session = session::SignedIn{"token", api::User{"u1", "Alexandrine_Delacroix", "uuid", {}, std::nullopt}};
    std::vector<api::GameServer> list;
    int seed = 0;
    for (int i = 0; i < 4; ++i) {
        api::GameServer server;
        server.id = "s" + std::to_string(i);
        server.name = i == 0 ? "Survie Larkeno" : "Server " + std::to_string(i + 1);
        server.logo_url = "https://cdn.larkeno.example/logos/" + server.id + ".png";
        state.images[*server.logo_url] = testing::gradient_picture(256, 256, ++seed);
        for (int j = 0; j < 4; ++j) {
            api::Profile profile;
            profile.id = server.id + "-p" + std::to_string(j);
            profile.name = j == 0 ? "Survie 1.21" : "Profile " + std::to_string(j + 1);
            profile.channel = j == 0 ? "release" : j == 1 ? "beta" : j == 2 ? "dev" : "event";
            profile.description =
                "A world for the whole community, with weekly events, a shop and a market run by the players. "
                "Reset planned for spring.";
            profile.minecraft.version = "1.21.1";
            profile.loader.version = "0.16.9";
            profile.image_url = "https://cdn.larkeno.example/images/" + profile.id + ".jpg";
            state.images[*profile.image_url] = testing::gradient_picture(1280, 720, ++seed);
            server.profiles.push_back(profile);
        }
        list.push_back(server);
    }
    state.servers = servers::Loaded{list};
    std::vector<api::NewsItem> items;
    for (int i = 0; i < 4; ++i) {
        api::NewsItem item;
        item.id = "n" + std::to_string(i);
        item.title = "Patch notes " + std::to_string(i + 1) + ": new dungeons and a faster spawn for everyone";
        item.excerpt = "What changes this week on the server, and what is planned for the next community event.";
        // The second card links nowhere a browser opens: it is shown, not clickable.
        item.url = i == 1 ? "mailto:team@larkeno.example" : "https://larkeno.example/news/" + item.id;
        item.image_url = "https://cdn.larkeno.example/news/" + item.id + ".jpg";
        item.published_at = std::chrono::sys_days{std::chrono::year{2025} / 3 / (i + 1)};
        state.images[*item.image_url] = testing::gradient_picture(800, 450, ++seed);
        items.push_back(item);
    }
    state.news["s0"] = news::Loaded{items};
}

struct Scene {
    const char* name;
    std::function<void(AppState&)> set;
    // The control shown focused in the second screenshot of the scene.
    const char* focus_shot;
};

const std::vector<Scene>& scenes() {
    static const std::vector<Scene> all = {
        {"login-code",
         [](AppState& s) {
             api::DeviceAuthorization code;
             code.user_code = "WDJBMJHT";
             code.verification_uri = "https://larkeno.example/device";
             s.session = session::AwaitingAuthorization{code};
         },
         "reopen"},
        {"login-signed-out", [](AppState& s) { s.session = session::SignedOut{Message("error.network"), true}; },
         "sign-in"},
        {"home-launch",
         [](AppState& s) {
             sign_in_with_content(s);
             s.remote_config.maintenance = api::Maintenance{true, "Back at 18:00 after the weekly restart."};
             s.launch_state = launch::Preparing{false, {52'000'000, 180'000'000, stage_number(LaunchStage::Mods)}};
         },
         "cancel-launch"},
        {"home-error",
         [](AppState& s) {
             sign_in_with_content(s);
             s.remote_config.min_launcher_version = "9.0.0";
             s.launch_state = launch::Failed{Message("error.integrity")};
         },
         "open-logs"},
        {"home-idle", [](AppState& s) { sign_in_with_content(s); }, "play"},
        {"home-running",
         [](AppState& s) {
             sign_in_with_content(s);
             s.launch_state = launch::Running{"Survie 1.21"};
         },
         "news-0"},
        {"home-servers-failed",
         [](AppState& s) {
             s.session = session::SignedIn{"token", api::User{"u1", "Alex", "uuid", {}, std::nullopt}};
             s.servers = servers::Failed{Message("error.network")};
         },
         "retry-profiles"},
        {"skin",
         [](AppState& s) {
             sign_in_with_content(s);
             s.page = Page::Skin;
         },
         "skin-model-0"},
        {"settings",
         [](AppState& s) {
             sign_in_with_content(s);
             s.page = Page::Settings;
             s.settings.jvm_args = "-Dname=\"open";
             s.launch_notice = Notice{Message("launch.verified"), NoticeKind::Success};
             s.update_status = UpdateStatus{UpdateStatusKind::Available, "0.2.0"};
         },
         "fullscreen"},
    };
    return all;
}

struct Case {
    QSize size;
    Locale locale;
};

constexpr Case cases[] = {{{1120, 720}, Locale::English},
                          {{1120, 720}, Locale::French},
                          {{980, 640}, Locale::English},
                          {{980, 640}, Locale::French}};

std::string case_name(const Scene& scene, const Case& c) {
    return std::string(scene.name) + "-" + std::to_string(c.size.width()) + "x" + std::to_string(c.size.height()) +
           (c.locale == Locale::English ? "-en" : "-fr");
}

// One case on screen: the window as Windows shows it (the launcher's own
// header and frame), active, at the case's size.
struct Shown {
    AppFixture fx;
    std::unique_ptr<AppState> state;
    std::unique_ptr<RootView> window;

    Shown(const Scene& scene, const Case& c) {
        state = fx.make_state();
        state->session_task.reset();
        set_current_locale(c.locale);
        scene.set(*state);
        window = std::make_unique<RootView>(state.get(), RootView::Frame::Own);
        window->resize(c.size);
        window->show();
        // The window takes the keyboard as the system's active window.
        // Without a window manager (Xvfb, Wine's virtual display) the system
        // may not make it active: Qt is told directly.
        window->activateWindow();
        QApplication::setActiveWindow(window.get());
        state->notify();
        testing::settle();
    }
    void change(const std::function<void(AppState&)>& edit) {
        edit(*state);
        state->notify();
        testing::settle();
    }
};

// Qt's offscreen platform on Windows has no fonts: every glyph is a box as
// wide as it is high, so no measure of text means anything there.
bool without_fonts() {
#ifdef _WIN32
    return QGuiApplication::platformName() == QLatin1String("offscreen");
#else
    return false;
#endif
}

QString screenshot_dir() {
    const QString dir = qEnvironmentVariable("LARKENO_SCREENSHOT_DIR");
    if (!dir.isEmpty()) QDir().mkpath(dir);
    return dir;
}

// Each test runs in the launcher's look with fonts to measure, and gives
// the language back; `each_case` shows every scene at both sizes in both
// languages.
class LayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (without_fonts()) GTEST_SKIP() << "no fonts on this platform";
        theme_.emplace();
    }
    void TearDown() override { set_current_locale(saved_); }

    void each_case(const std::function<void(const Scene&, const std::string& name, Shown&)>& body) {
        for (const Scene& scene : scenes()) {
            for (const Case& c : cases) {
                const std::string name = case_name(scene, c);
                SCOPED_TRACE(name);
                Shown shown(scene, c);
                ASSERT_EQ(shown.window->size(), c.size);
                body(scene, name, shown);
            }
        }
    }

    const QString screenshots = screenshot_dir();

private:
    std::optional<testing::ThemeScope> theme_;
    const Locale saved_ = current_locale();
};

// The colour the palette of the views gives a text of this role, when the
// label has one of the roles whose colour depends on the state around it.
std::optional<Color> role_color(const QLabel* label) {
    const QString id = label->objectName();
    if (id == "news-date" || id == "news-excerpt" || id == "setting-description" || id == "page-subtitle")
        return palette::muted;
    if (id == "news-title" || id == "profile-name" || id == "setting-label") return palette::text;
    if (id == "chip-name") {
        const bool selected = label->parentWidget()->property("chip").toString() == "selected";
        return selected ? palette::text : palette::white.with_alpha(0.75f);
    }
    if (id == "play-label") return palette::on_accent;
    if (id == "launch-running" || id == "launch-percent") return palette::white.with_alpha(0.7f);
    if (id == "profile-version") return palette::white.with_alpha(0.65f);
    if (id == "profile-description") return palette::white.with_alpha(0.8f);
    return std::nullopt;
}

std::string color_text(const QColor& c) {
    return c.name(QColor::HexRgb).toStdString() + " at alpha " + std::to_string(c.alphaF()).substr(0, 4);
}

// Labels whose drawing colour (the palette group of their state, as Qt
// paints a label) is not their role's.
std::vector<std::string> color_faults(const QWidget* window) {
    std::vector<std::string> faults;
    for (const QLabel* label : window->findChildren<QLabel*>()) {
        if (!label->isVisible() || label->text().isEmpty()) continue;
        const std::optional<Color> expected = role_color(label);
        if (!expected) continue;
        const QColor drawn = label->palette().color(label->foregroundRole());
        if (drawn != expected->qcolor())
            faults.push_back(label->objectName().toStdString() + " \"" + label->text().left(30).toStdString() +
                             "\": drawn in " + color_text(drawn) + ", its role's colour is " +
                             color_text(expected->qcolor()));
    }
    return faults;
}

TEST_F(LayoutTest, NoTextCutAndNothingOverlapsAtBothSizesInBothLanguages) {
    each_case([&](const Scene&, const std::string& name, Shown& shown) {
        RootView& window = *shown.window;

        for (const std::string& fault : testing::layout_faults(&window)) ADD_FAILURE() << fault;
        for (const std::string& fault : color_faults(&window)) ADD_FAILURE() << fault;

        // The profile card is 300 px high whatever it holds.
        if (auto* hero = testing::shown_child(&window, "hero")) {
            EXPECT_EQ(hero->height(), 300);
        }

        // The sign-in code: whole, at its full height, and on screen; the
        // sign-in page fits the window without scrolling, its three
        // actions on one row.
        if (auto* code = testing::shown_child<QLabel>(&window, "code")) {
            EXPECT_GE(code->height(), code->sizeHint().height());
            EXPECT_EQ(code->visibleRegion().boundingRect(), code->rect());
            const QWidget* reopen = testing::shown_child(&window, "reopen");
            const QWidget* cancel = testing::shown_child(&window, "cancel");
            ASSERT_TRUE(reopen && cancel);
            EXPECT_EQ(cancel->y(), reopen->y()) << "\"cancel\" is not on the row of the other actions";
        }
        if (auto* login = testing::shown_child<QScrollArea>(&window, "login-scroll")) {
            EXPECT_EQ(login->verticalScrollBar()->maximum(), 0) << "the sign-in page scrolls";
        }
        if (!screenshots.isEmpty()) {
            EXPECT_TRUE(window.grab().save(screenshots + "/" + QString::fromStdString(name) + ".png"));
        }
    });
}

// ---- The keyboard ------------------------------------------------------

void press(QWidget* target, int key) {
    const QString text = key == Qt::Key_Space ? QStringLiteral(" ") : key == Qt::Key_Return ? QStringLiteral("\r") : QString();
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &event);
}

// Where a widget is within the column it belongs to (the sidebar, the page
// area, the sign-in page), counted as if nothing were scrolled.
struct Place {
    const QWidget* column = nullptr;
    QRect rect;
};

Place place_of(const QWidget* widget, const QWidget* window) {
    const QWidget* column = window;
    for (const QWidget* up = widget; up && up != window; up = up->parentWidget()) {
        const QWidget* parent = up->parentWidget();
        if (up->objectName() == "login-page" || (parent && parent->objectName() == "shell")) {
            column = up;
            break;
        }
    }
    QPoint at = widget->mapTo(column, QPoint(0, 0));
    for (const QWidget* up = widget->parentWidget(); up && up != column; up = up->parentWidget())
        if (const auto* area = qobject_cast<const QAbstractScrollArea*>(up)) at.ry() += area->verticalScrollBar()->value();
    return {column, QRect(at, widget->size())};
}

// The pixels that change when the control loses the keyboard focus: its
// focus mark. There must be enough of them to be seen, each must lie within
// the control's rounded shape (the radius it declares as kitRadius), and, but
// in a text input (whose caret comes with the focus), along its edge: a mark
// that follows the shape, not a box within it.
std::vector<std::string> mark_faults(QWidget* window, QWidget* control) {
    std::vector<std::string> faults;
    const std::string who = control->objectName().isEmpty() ? control->metaObject()->className()
                                                            : control->objectName().toStdString();
    constexpr int margin = 6;
    const QRect area(control->mapTo(window, QPoint(-margin, -margin)), control->size() + QSize(2 * margin, 2 * margin));
    const QImage focused = window->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
    control->clearFocus();
    const QImage plain = window->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
    control->setFocus(Qt::TabFocusReason);
    if (focused.size() != plain.size()) return {who + ": the window changed size"};

    const QVariant declared = control->property("kitRadius");
    if (!declared.isValid()) faults.push_back(who + ": declares no shape (kitRadius) for its focus mark");
    const qreal radius = declared.toReal();
    QPainterPath shape;
    shape.addRoundedRect(QRectF(margin, margin, control->width(), control->height()), radius, radius);
    constexpr qreal band = 6;
    QPainterPath within;
    within.addRoundedRect(QRectF(margin + band, margin + band, control->width() - 2 * band, control->height() - 2 * band),
                          std::max<qreal>(0, radius - band), std::max<qreal>(0, radius - band));
    const bool edge_only = !qobject_cast<QLineEdit*>(control);
    const qreal ratio = focused.devicePixelRatio();
    int changed = 0;
    int outside = 0;
    int inner = 0;
    for (int y = 0; y < focused.height(); ++y) {
        const auto* a = reinterpret_cast<const QRgb*>(focused.constScanLine(y));
        const auto* b = reinterpret_cast<const QRgb*>(plain.constScanLine(y));
        for (int x = 0; x < focused.width(); ++x) {
            const int delta = std::max({std::abs(qRed(a[x]) - qRed(b[x])), std::abs(qGreen(a[x]) - qGreen(b[x])),
                                        std::abs(qBlue(a[x]) - qBlue(b[x]))});
            // Any change belongs to the mark; a strong one makes it seen.
            if (delta < 12) continue;
            if (delta >= 48) ++changed;
            // A pixel counts as outside when none of its corners is inside.
            const qreal l = x / ratio, t = y / ratio, r = (x + 1) / ratio, d = (y + 1) / ratio;
            if (!shape.contains(QPointF(l, t)) && !shape.contains(QPointF(r, t)) && !shape.contains(QPointF(l, d)) &&
                !shape.contains(QPointF(r, d)))
                ++outside;
            else if (edge_only && within.contains(QPointF(l, t)) && within.contains(QPointF(r, t)) &&
                     within.contains(QPointF(l, d)) && within.contains(QPointF(r, d)))
                ++inner;
        }
    }
    const int needed = static_cast<int>((control->width() + control->height()) * ratio * ratio);
    if (changed < needed)
        faults.push_back(who + ": no visible focus mark (" + std::to_string(changed) + " px change, at least " +
                         std::to_string(needed) + " wanted)");
    if (outside > 0)
        faults.push_back(who + ": " + std::to_string(outside) + " px of its focus mark lie outside its rounded shape");
    if (inner > 0)
        faults.push_back(who + ": " + std::to_string(inner) + " px of its focus mark lie inside, away from its edge");
    return faults;
}

// Space and Enter each press a focused button (the press alone: no click
// follows, so nothing is started).
std::vector<std::string> key_faults(QAbstractButton* button) {
    std::vector<std::string> faults;
    for (int key : {Qt::Key_Space, Qt::Key_Return}) {
        int pressed = 0;
        const auto connection = QObject::connect(button, &QAbstractButton::pressed, [&] { ++pressed; });
        press(button, key);
        QObject::disconnect(connection);
        button->setDown(false);
        if (pressed != 1)
            faults.push_back(button->objectName().toStdString() + ": " + (key == Qt::Key_Space ? "Space" : "Enter") +
                             " does not press it");
    }
    return faults;
}

// What the keyboard can work: buttons, inputs and sliders the player sees.
// (Scroll bars are worked through their page.)
bool is_control(const QWidget* widget) {
    return qobject_cast<const QAbstractButton*>(widget) || qobject_cast<const QLineEdit*>(widget) ||
           (qobject_cast<const QAbstractSlider*>(widget) && !qobject_cast<const QScrollBar*>(widget));
}

TEST_F(LayoutTest, TabReachesEveryControlInReadingOrderWithAMarkInItsShape) {
    each_case([&](const Scene& scene, const std::string& name, Shown& shown) {
        RootView& window = *shown.window;
        ASSERT_TRUE(window.isActiveWindow());
        if (QWidget* focused = window.focusWidget()) focused->clearFocus();

        std::vector<QWidget*> stops;
        std::vector<Place> places;
        for (int i = 0; i < 200; ++i) {
            QWidget* from = window.focusWidget();
            press(from ? from : &window, Qt::Key_Tab);
            testing::settle();
            QWidget* now = window.focusWidget();
            if (!now || (!stops.empty() && now == stops.front())) break;
            if (std::find(stops.begin(), stops.end(), now) != stops.end()) {
                ADD_FAILURE() << "Tab comes back to " << now->objectName().toStdString() << " before the first stop";
                break;
            }
            const std::string who = now->objectName().toStdString();
            if (!now->isVisible() || !is_control(now)) ADD_FAILURE() << "a tab stop that is no control: " << who
                                                                     << " (" << now->metaObject()->className() << ")";
            if (now->visibleRegion().isEmpty()) ADD_FAILURE() << who << ": focused but not on screen";
            for (const std::string& fault : mark_faults(&window, now)) ADD_FAILURE() << fault;
            if (auto* button = qobject_cast<QAbstractButton*>(now))
                for (const std::string& fault : key_faults(button)) ADD_FAILURE() << fault;

            // Reading order: within a column Tab never goes back up to a
            // control wholly above the last one; columns go left to right.
            const Place place = place_of(now, &window);
            if (!places.empty()) {
                const Place& last = places.back();
                if (place.column == last.column && place.rect.bottom() < last.rect.top())
                    ADD_FAILURE() << "Tab goes up from " << stops.back()->objectName().toStdString() << " to " << who;
                if (place.column != last.column &&
                    place.column->mapTo(&window, QPoint(0, 0)).x() < last.column->mapTo(&window, QPoint(0, 0)).x())
                    ADD_FAILURE() << "Tab goes back left from " << stops.back()->objectName().toStdString() << " to "
                                  << who;
            }
            if (!screenshots.isEmpty() && now->objectName() == QLatin1String(scene.focus_shot)) {
                EXPECT_TRUE(window.grab().save(screenshots + "/" + QString::fromStdString(name) + "-focus.png"));
            }
            stops.push_back(now);
            places.push_back(place);
        }
        ASSERT_FALSE(stops.empty());
        if (std::string(scene.name) == "login-signed-out") {
            EXPECT_EQ(stops.front()->objectName(), "sign-in") << "the first Tab goes elsewhere";
        }

        // Every control the player sees is a stop; the window's own
        // controls in the header are the system's (its window menu).
        for (QWidget* widget : window.findChildren<QWidget*>()) {
            if (!is_control(widget) || !widget->isVisible() || !widget->isEnabled()) continue;
            if (widget->objectName().startsWith("window-")) continue;
            if (std::find(stops.begin(), stops.end(), widget) == stops.end())
                ADD_FAILURE() << widget->objectName().toStdString() << " (" << widget->metaObject()->className()
                              << "): Tab never reaches it";
        }
    });
}

// ---- Sizes that hold while the state changes ---------------------------

struct Steadiness {
    const char* name;
    std::function<void(AppState&)> set;
    // The widgets whose place and size on screen must not change.
    std::vector<const char*> probes;
    std::vector<std::function<void(AppState&)>> changes;
};

TEST_F(LayoutTest, PlacesAndSizesHoldWhileTheStateChanges) {
    const ProgressValue progress{52'000'000, 180'000'000, stage_number(LaunchStage::Mods)};
    const std::vector<Steadiness> table = {
        // Play gives way to the progress card, then to the running game: the
        // card keeps its size and the news stay where they are.
        {"launch",
         [](AppState& s) { sign_in_with_content(s); },
         {"hero", "news-section"},
         {[&](AppState& s) { s.launch_state = launch::Preparing{false, progress}; },
          [](AppState& s) { s.launch_state = launch::Running{"Survie 1.21"}; },
          [](AppState& s) { s.launch_state = launch::Idle{}; }}},
        // The news arrive and the page grows a scroll bar: nothing moves sideways.
        {"news",
         [](AppState& s) {
             sign_in_with_content(s);
             s.news["s0"] = news::Loading{};
         },
         {"hero"},
         {[](AppState& s) { sign_in_with_content(s); }, [](AppState& s) { s.news["s0"] = news::Loaded{}; }}},
    };
    for (const Steadiness& row : table) {
        for (const Case& c : cases) {
            const Scene scene{row.name, row.set, ""};
            SCOPED_TRACE(case_name(scene, c));
            Shown shown(scene, c);
            RootView& window = *shown.window;
            // Where each probe is on screen, as "x,y widthxheight".
            auto places = [&] {
                std::vector<std::string> out;
                for (const char* id : row.probes) {
                    const QWidget* probe = testing::shown_child(&window, id);
                    const QPoint at = probe ? probe->mapTo(&window, QPoint(0, 0)) : QPoint();
                    out.push_back(probe ? std::to_string(at.x()) + "," + std::to_string(at.y()) + " " +
                                              std::to_string(probe->width()) + "x" + std::to_string(probe->height())
                                        : "not shown");
                }
                return out;
            };
            const std::vector<std::string> before = places();
            for (std::size_t step = 0; step < row.changes.size(); ++step) {
                shown.change(row.changes[step]);
                const std::vector<std::string> after = places();
                for (std::size_t i = 0; i < row.probes.size(); ++i)
                    EXPECT_EQ(after[i], before[i]) << row.probes[i] << " moved or changed size at change " << step + 1;
            }
        }
    }
}

}  // namespace
}  // namespace larkeno::app
