/*
 * Builds the shared page elements one at a time, outside the main window, and checks what can be
 * observed from outside: label texts, object names, geometry, rendered pixels and dynamic
 * properties such as "kitIcon" and "kitStyle". A unique_ptr owns the outermost widget of a case
 * and deletes its children with it, so pointers found inside it are valid only as long as that
 * owner. The profile icon tests share a fixture with an AppState, whose image tables they fill by
 * hand instead of downloading anything.
 */
#include "views/ui.h"

#include "testing/app_fixture.h"
#include "views/kit.h"

#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <gtest/gtest.h>
#include <memory>

namespace larkeno::app::ui {
namespace {

using testing::AppFixture;

// The texts of the labels below `w` that are not hidden.
QStringList label_texts(QWidget* w) {
    QStringList out;
    // isVisibleTo asks whether a label would show if `w` did; isVisible would be false for every
    // label of a window that was never shown, as in several tests here. The search goes through
    // all levels, and labels of one parent come in the order they were added, so callers can
    // compare whole lists.
    for (auto* label : w->findChildren<QLabel*>())
        if (label->isVisibleTo(w)) out.push_back(label->text());
    return out;
}

// Both columns are decoded from UTF-8 first, so that "é" is one character with an upper case and
// not two bytes without one.
TEST(UiCaption, UpperCasesTheWholeText) {
    const struct {
        const char* text;
        const char* shown;
    } cases[] = {
        {"Game", "GAME"},
        {"Jeu", "JEU"},
        {"éléments", "ÉLÉMENTS"},
        {"mémoire vive", "MÉMOIRE VIVE"},
        {"ça", "ÇA"},
        {"straße", "STRASSE"},  // full mapping: one letter becomes two
        {"", ""},
    };
    for (const auto& c : cases) {
        std::unique_ptr<QWidget> w(caption(QString::fromUtf8(c.text)));
        auto* label = qobject_cast<QLabel*>(w.get());
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), QString::fromUtf8(c.shown)) << c.text;
    }
}

TEST(UiPageHeader, SubtitleOnlyWhenGiven) {
    std::unique_ptr<QWidget> bare(page_header("Settings", std::nullopt));
    // The layout count catches what label_texts skips: a subtitle label that was made but hidden
    // would leave the texts right and still take a place in the layout.
    EXPECT_EQ(bare->layout()->count(), 1);
    EXPECT_EQ(label_texts(bare.get()), QStringList{"Settings"});

    std::unique_ptr<QWidget> full(page_header("Settings", QString("Memory, Java")));
    EXPECT_EQ(full->layout()->count(), 2);
    EXPECT_EQ(label_texts(full.get()), QStringList({"Settings", "Memory, Java"}));
}

TEST(UiSettingRow, DescriptionOnlyWhenGiven) {
    std::unique_ptr<QWidget> bare(setting_row("Fullscreen", std::nullopt, kit::toggle("fullscreen", false, {})));
    auto* text = bare->findChild<QWidget*>("setting-text");
    ASSERT_NE(text, nullptr);
    // The search starts at "setting-text", so labels inside the control could not be mistaken for
    // a description.
    EXPECT_EQ(label_texts(text), QStringList{"Fullscreen"});
    // Finding the toggle below the row shows that the row has become its parent and will delete
    // it; the test keeps no owner of its own.
    EXPECT_NE(bare->findChild<QAbstractButton*>("fullscreen"), nullptr);

    std::unique_ptr<QWidget> full(setting_row("Memory", QString("For the game"), new QWidget));
    EXPECT_EQ(label_texts(full->findChild<QWidget*>("setting-text")), QStringList({"Memory", "For the game"}));
}

// The label has 540 characters and the description 270, far more than fits on one line of a 360 px
// row, so the layout has to take the missing width from the texts and not from the button.
TEST(UiSettingRow, ControlKeepsItsWidthBesideALongLabel) {
    kit::ButtonSpec spec;
    spec.id = "check-updates";
    spec.label = "Check for updates";
    QPushButton* control = kit::button(spec, {});
    const int natural = control->sizeHint().width();
    std::unique_ptr<QWidget> row(setting_row(QString("A very long label ").repeated(30), QString("and more ").repeated(30),
                                             control));
    row->resize(360, 400);
    // Showing the row is what runs its layout; before that the button would still have the size it
    // was created with.
    row->show();
    EXPECT_EQ(control->width(), natural);
    // The mapped point lies just past the button's last column, so exactly 360 still means that it
    // ends inside the row.
    EXPECT_LE(control->mapTo(row.get(), QPoint(control->width(), 0)).x(), 360);
}

TEST(UiStatusBanner, IconAndColourByKindEvenWithoutText) {
    const struct {
        NoticeKind kind;
        const char* icon;
        QColor color;
    } cases[] = {
        {NoticeKind::Success, "circle-check", QColor(0x22, 0xc5, 0x5e)},
        {NoticeKind::Error, "circle-alert", QColor(0xfb, 0x2c, 0x36)},
    };
    for (const auto& c : cases) {
        for (const QString message : {"", "Skin uploaded."}) {
            std::unique_ptr<QWidget> banner(status_banner(Notice{Message::plain(message), c.kind}));
            banner->resize(320, banner->sizeHint().height());
            QWidget* icon = nullptr;
            // The icon is recognised by its "kitIcon" property, the message further down by its
            // object name.
            for (auto* child : banner->findChildren<QWidget*>()) {
                if (child->property("kitIcon").isValid()) icon = child;
            }
            ASSERT_NE(icon, nullptr) << c.icon;
            EXPECT_EQ(icon->property("kitIcon").toString(), c.icon);
            EXPECT_EQ(icon->size(), QSize(kit::icon_size::small, kit::icon_size::small));
            EXPECT_EQ(QColor::fromString(icon->property("kitIconColor").toString()), c.color);
            // For the empty message this looks for a label that is not hidden and has the text "":
            // the banner must not drop its label when there are no words.
            EXPECT_TRUE(label_texts(banner.get()).contains(message));
            // The message keeps the surrounding text colour.
            auto* text = banner->findChild<QLabel*>("status-message");
            ASSERT_NE(text, nullptr);
            // Style sheet colours reach the palette when a widget is polished, which otherwise
            // waits until it is shown, and this banner never is.
            text->ensurePolished();
            EXPECT_EQ(text->palette().color(QPalette::WindowText), banner->palette().color(QPalette::WindowText));

            // The border is drawn in the kind's colour: its dominant channel shows through.
            const QImage image = banner->grab().toImage();
            // The middle of the top row is clear of the corners. Comparing two channels instead of
            // the exact colour still works when the border is blended with a neutral background:
            // success has green 197 against red 34, error has red 251 against green 44.
            const QColor border = image.pixelColor(image.width() / 2, 0);
            if (c.kind == NoticeKind::Success) {
                EXPECT_GT(border.green(), border.red()) << message.toStdString();
            } else {
                EXPECT_GT(border.red(), border.green()) << message.toStdString();
            }
        }
    }
}

// The message is 1000 characters in a banner 300 px wide. Both edges of every descendant must stay
// within 0 to 300, and the icon must also keep its full width, since a squeezed icon would pass
// the edge checks.
TEST(UiStatusBanner, LongMessageDoesNotPushTheIconOut) {
    std::unique_ptr<QWidget> banner(
        status_banner(Notice{Message::plain(QString("word ").repeated(200)), NoticeKind::Error}));
    banner->resize(300, 400);
    banner->show();
    for (auto* child : banner->findChildren<QWidget*>()) {
        EXPECT_LE(child->mapTo(banner.get(), QPoint(child->width(), 0)).x(), 300);
        EXPECT_GE(child->mapTo(banner.get(), QPoint(0, 0)).x(), 0);
        if (child->property("kitIcon").isValid()) {
            EXPECT_EQ(child->width(), kit::icon_size::small);
        }
    }
}

// Values and positions coincide here, so the button with number i also stands for the value i.
std::vector<std::pair<std::uint8_t, QString>> languages() { return {{0, "Auto"}, {1, "Français"}, {2, "English"}}; }

TEST(UiOptionGroup, StylesFollowTheCurrentValue) {
    const struct {
        std::uint8_t current;
        QStringList styles;
    } cases[] = {
        {0, {"primary", "ghost", "ghost"}},
        {2, {"ghost", "ghost", "primary"}},
        {7, {"ghost", "ghost", "ghost"}},  // no option matches
    };
    for (const auto& c : cases) {
        std::unique_ptr<QWidget> group(option_group("language", languages(), c.current, {}));
        QStringList styles;
        for (int i = 0; i < 3; ++i) {
            auto* b = group->findChild<QPushButton*>(kit::element_id("language", i));
            ASSERT_NE(b, nullptr) << i;
            EXPECT_EQ(b->text(), languages()[static_cast<std::size_t>(i)].second);
            EXPECT_EQ(b->property("kitSize").toString(), "sm");
            styles.push_back(b->property("kitStyle").toString());
        }
        EXPECT_EQ(styles, c.styles) << int(c.current);
        // The loop finds its three buttons by id; this count rules out any further one.
        EXPECT_EQ(group->findChildren<QPushButton*>().size(), 3);
    }
}

TEST(UiOptionGroup, ClickHandsTheOptionValue) {
    // Declared before the group because the callback keeps a reference to it: locals are destroyed
    // in reverse order, so the group goes first.
    std::vector<std::uint8_t> picks;
    std::unique_ptr<QWidget> group(option_group("after-launch", {{0, "Keep open"}, {1, "Minimise"}, {2, "Close"}}, 0,
                                                [&picks](std::uint8_t v) { picks.push_back(v); }));
    group->findChild<QPushButton*>("after-launch-2")->click();
    // 0 is the value the group was built with, and picking it must still reach the callback.
    group->findChild<QPushButton*>("after-launch-0")->click();
    group->findChild<QPushButton*>("after-launch-2")->click();
    EXPECT_EQ(picks, (std::vector<std::uint8_t>{2, 0, 2}));
}

class UiProfileIcon : public ::testing::Test {
protected:
    static api::GameServer server(std::optional<std::string> logo) {
        api::GameServer s;
        s.id = "srv";
        s.name = "Server";
        s.logo_url = std::move(logo);
        return s;
    }
    // At 40 × 40 the image is smaller than both sizes asked for below, so it has to be scaled up;
    // being one colour, it keeps that colour at its centre.
    static QImage solid(QColor color) {
        QImage image(40, 40, QImage::Format_ARGB32);
        image.fill(color);
        return image;
    }

    // The order matters: `state` is made from `fx`, so it must be initialised after it and
    // destroyed before it.
    AppFixture fx;
    std::unique_ptr<AppState> state = fx.make_state();
};

TEST_F(UiProfileIcon, SourceByTheRules) {
    const std::string loaded = "https://cdn.example/loaded.png";
    const std::string failed = "https://cdn.example/failed.png";
    const std::string both = "https://cdn.example/both.png";
    const std::string pending = "https://cdn.example/pending.png";
    state->images[loaded] = solid(Qt::blue);
    state->images[both] = solid(Qt::green);
    state->failed_images.insert(failed);
    state->failed_images.insert(both);
    // Requested but neither loaded nor failed gives the empty square, the same as a URL that was
    // never requested.
    state->requested_images.insert(pending);

    const struct {
        std::optional<std::string> logo;
        QString source;
    } cases[] = {
        {std::nullopt, "images/logo.png"},
        {loaded, QString::fromStdString(loaded)},
        {failed, "images/logo.png"},
        {both, QString::fromStdString(both)},  // a loaded image is always shown
        {pending, ""},
        {"https://cdn.example/never-asked.png", ""},
        // The URL text exactly as written: no normalisation.
        {"https://CDN.example/loaded.png", ""},
    };
    for (const auto& c : cases) {
        // The square has to keep its size for every source, including the empty one, so that a
        // late image does not move its surroundings.
        for (int size : {64, 132}) {
            std::unique_ptr<QWidget> w(profile_icon(server(c.logo), *state, size));
            EXPECT_EQ(w->size(), QSize(size, size));
            EXPECT_EQ(w->property("imageSource").toString(), c.source) << c.logo.value_or("(none)");
        }
    }
}

TEST_F(UiProfileIcon, DrawsTheLoadedImageAndTheEmbeddedLogo) {
    const std::string url = "https://cdn.example/logo.png";
    state->images[url] = solid(Qt::blue);
    std::unique_ptr<QWidget> w(profile_icon(server(url), *state, 64));
    auto* label = qobject_cast<QLabel*>(w.get());
    ASSERT_NE(label, nullptr);
    const QImage shown = label->pixmap().toImage();
    // The size is compared without the screen's pixel ratio: at a ratio of 2 the picture is 128
    // pixels wide and still counts as 64. The centre below is therefore taken from the real pixel
    // width.
    EXPECT_EQ(shown.deviceIndependentSize().toSize(), QSize(64, 64));
    EXPECT_EQ(shown.pixelColor(shown.width() / 2, shown.height() / 2), QColor(Qt::blue));

    // Without a logo URL the embedded logo shows, even while other images load.
    state->requested_images.insert("https://cdn.example/other.png");
    std::unique_ptr<QWidget> fallback(profile_icon(server(std::nullopt), *state, 64));
    auto* logo = qobject_cast<QLabel*>(fallback.get());
    ASSERT_NE(logo, nullptr);
    EXPECT_FALSE(logo->pixmap().isNull());
}

// The builders' widgets take new values in place: the same widget, new looks.
TEST_F(UiProfileIcon, SettersChangeTheWidgetsInPlace) {
    std::unique_ptr<StatusBanner> banner(status_banner(Notice{Message::plain("Saved"), NoticeKind::Success}));
    banner->set_notice(Notice{Message::plain("Failed"), NoticeKind::Error});
    QWidget* icon = nullptr;
    // Searched only after the change of notice, so the pointer is right even if the icon widget
    // had been replaced.
    for (auto* child : banner->findChildren<QWidget*>())
        if (child->property("kitIcon").isValid()) icon = child;
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->property("kitIcon").toString(), "circle-alert");
    EXPECT_EQ(QColor::fromString(icon->property("kitIconColor").toString()), QColor(0xfb, 0x2c, 0x36));
    EXPECT_EQ(label_texts(banner.get()), QStringList{"Failed"});

    std::unique_ptr<SettingRow> row(setting_row("Memory", QString("For the game"), new QWidget));
    row->set_texts("Mémoire", std::nullopt);
    EXPECT_EQ(label_texts(row.get()), QStringList{"Mémoire"});
    row->set_texts("Mémoire", QString("Pour le jeu"));
    EXPECT_EQ(label_texts(row.get()), QStringList({"Mémoire", "Pour le jeu"}));

    std::unique_ptr<OptionGroup> group(option_group("language", languages(), 0, {}));
    auto* first = group->findChild<QPushButton*>("language-0");
    // The value changes before the labels do, so the checks below also show that new labels leave
    // the selection alone. The unchanged pointer shows that the button was not rebuilt.
    group->set_current(2);
    group->set_labels({{0, "Automatique"}, {1, "Français"}, {2, "English"}});
    EXPECT_EQ(group->findChild<QPushButton*>("language-0"), first);
    EXPECT_EQ(first->property("kitStyle").toString(), "ghost");
    EXPECT_EQ(first->text(), "Automatique");
    EXPECT_EQ(group->findChild<QPushButton*>("language-2")->property("kitStyle").toString(), "primary");

    // A logo that arrives replaces the empty square.
    const std::string url = "https://cdn.example/late.png";
    std::unique_ptr<ProfileIcon> logo(profile_icon(server(url), *state, 64));
    EXPECT_EQ(logo->property("imageSource").toString(), "");
    EXPECT_TRUE(logo->pixmap().isNull());
    state->images[url] = solid(Qt::green);
    // The same server is shown again with a state that now holds its image, and this second lookup
    // must find it.
    logo->show_for(server(url), *state);
    EXPECT_EQ(logo->property("imageSource").toString(), QString::fromStdString(url));
    EXPECT_EQ(logo->pixmap().toImage().pixelColor(32, 32), QColor(Qt::green));
}

TEST(UiSeparator, FullWidthOnePixel) {
    std::unique_ptr<QWidget> line(separator());
    // Equal minimum and maximum heights fix the line at one pixel, whatever room a layout offers.
    EXPECT_EQ(line->maximumHeight(), 1);
    EXPECT_EQ(line->minimumHeight(), 1);
    EXPECT_EQ(line->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
}

TEST(UiIcon, NamesTheKitIcon) {
    std::unique_ptr<QWidget> w(icon("folder-open"));
    EXPECT_EQ(w->property("kitIcon").toString(), "folder-open");
    EXPECT_EQ(w->size(), QSize(kit::icon_size::medium, kit::icon_size::medium));
}

}  // namespace
}  // namespace larkeno::app::ui
