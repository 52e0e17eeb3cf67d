#pragma once
// Small element builders every page shares. Each returns a widget built once
// by its view and kept: the setters below give it new values in place, so a
// change of the state never rebuilds it. Sizes follow a 16 px rem (kit::rem);
// colours come from theme.h's palette.
#include "state.h"
#include "theme.h"

#include <QFrame>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QScrollArea;
class QVBoxLayout;

namespace larkeno::app::ui {

// A plain-text label in a text size (px), weight and colour; without a
// colour it takes the surrounding text colour.
QLabel* label(const QString& text, int px, int weight = 400, const std::optional<Color>& color = std::nullopt);
// Draws the label's text in `color`, enabled or not.
void set_label_color(QLabel* label, const Color& color);
// Sets a label's text; an unchanged text costs nothing.
void set_text(QLabel* label, const QString& text);
// Shows or hides a widget; a widget losing the keyboard focus hands it to
// its page instead of the next widget in the tab order (kit::release_focus).
void set_shown(QWidget* widget, bool shown);

// Shows the first `count` of a list's widgets, each given its entry by
// `set(widget, i)`, and hides the rest; widgets still missing are made by
// `make(index)`, which also places them. The widgets thus stay from one
// change of the list to the next.
template <class W, class Make, class Set>
void fill_list(std::vector<W*>& widgets, std::size_t count, Make make, Set set) {
    while (widgets.size() < count) widgets.push_back(make(static_cast<int>(widgets.size())));
    for (std::size_t i = 0; i < widgets.size(); ++i) {
        if (i < count) set(*widgets[i], i);
        set_shown(widgets[i], i < count);
    }
}
// Sets a dynamic property that a style sheet selects on, and has the widget
// styled again only when the value changes.
void set_style_property(QWidget* widget, const char* name, const QVariant& value);

// A one-line label that cuts its text with "…" instead of growing. Its
// property "elides" tells layout checks that the cut is meant.
class ElidedLabel : public QLabel {
public:
    explicit ElidedLabel(const QString& text = {});

protected:
    // The colour the text is drawn in.
    virtual QColor pen() const;
    void paintEvent(QPaintEvent* event) override;
};

// A wrapped text shown in the whole lines its height holds, the last one cut
// with "…" when text is left over: with `max_lines`, as high as its text
// needs up to that many lines (the news' titles and excerpts); with 0, as
// high as its layout makes it (the profile's description, which takes what
// its fixed card has left). Its property "elides" tells layout checks that
// the cut is meant. Left-aligned.
class ClampedLabel : public QLabel {
public:
    explicit ClampedLabel(int max_lines = 0);
    bool hasHeightForWidth() const override { return max_lines_ > 0; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Where each line starts and how long it is, wrapped at `width`.
    std::vector<std::pair<int, int>> lines(int width) const;

    int max_lines_;
};

// A button whose content is the layout of its child widgets (a card, a tile,
// a chip): sized by that layout rather than by a button text. The pointer
// passes through the children, so the button itself is under it: its hover
// style shows wherever the pointer is on it.
class LayoutButton : public QPushButton {
public:
    LayoutButton();
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    bool event(QEvent* event) override;
};

// An image drawn with "object fit cover": scaled to fill, centred, cropped,
// and clipped to rounded corners (the top ones only when `top_only`). The
// scaled picture is made once per size, not at every paint.
class CoverImage : public QWidget {
public:
    CoverImage(int radius, bool top_only);
    void set_image(const QImage& image);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QImage image_;
    QPixmap scaled_;
    int radius_;
    bool top_only_;
};

// A title and an optional muted subtitle under it.
class PageHeader : public QWidget {
public:
    PageHeader();
    void set(const QString& title, const std::optional<QString>& subtitle);

private:
    QLabel* title_;
    QLabel* subtitle_ = nullptr;  // made the first time a subtitle is given
};
PageHeader* page_header(const QString& title, const std::optional<QString>& subtitle);

// The text in upper case (full Unicode case mapping), small and muted.
QLabel* caption(const QString& text);
void set_caption(QLabel* caption, const QString& text);

// The icon "icons/<name>.svg" at the kit's default size and colour.
QWidget* icon(const QString& name);

// A message line in the notice's colour with its icon ("circle-check" or
// "circle-alert"); the frame's object name is "status-banner".
class StatusBanner : public QFrame {
public:
    explicit StatusBanner(const Notice& notice);
    void set_notice(const Notice& notice);

private:
    std::optional<NoticeKind> kind_;
    QWidget* icon_;
    QLabel* message_;
};
StatusBanner* status_banner(const Notice& notice);

// Label and optional description on the left ("setting-text"), which wrap
// and shrink; the control on the right ("setting-control") at its natural width.
class SettingRow : public QWidget {
public:
    SettingRow(const QString& label, const std::optional<QString>& description, QWidget* control);
    void set_texts(const QString& label, const std::optional<QString>& description);

private:
    QLabel* label_;
    QLabel* description_;
};
SettingRow* setting_row(const QString& label, const std::optional<QString>& description, QWidget* control);

// A segmented selector; the option whose value is the current one is
// primary, the others ghost. Each button's id is the group id and the
// option's number.
class OptionGroup : public QFrame {
public:
    using Options = std::vector<std::pair<std::uint8_t, QString>>;
    OptionGroup(const char* group_id, const Options& options, std::uint8_t current,
                std::function<void(std::uint8_t)> on_pick);
    // The same options, with their labels in the current language.
    void set_labels(const Options& options);
    void set_current(std::uint8_t current);

private:
    std::vector<std::pair<std::uint8_t, QPushButton*>> buttons_;
};
OptionGroup* option_group(const char* group_id, const OptionGroup::Options& options, std::uint8_t current,
                          std::function<void(std::uint8_t)> on_pick);

// The server's logo as a size × size square: the embedded logo when the
// server has no logo URL or its image failed, the loaded image when there is
// one (looked up first), else an empty square until it arrives. The
// property "imageSource" names what is shown ("images/logo.png", the URL,
// or empty).
class ProfileIcon : public QLabel {
public:
    // `opacity` is drawn into the picture: the logo over the profile card is
    // slightly transparent.
    explicit ProfileIcon(int size, double opacity = 1.0);
    void show_for(const api::GameServer& server, const AppState& state);

private:
    void show_image(const QImage& image, const QString& source);

    int size_;
    double opacity_;
    qint64 shown_key_ = -1;  // the cache key of the image drawn, 0 for none
};
ProfileIcon* profile_icon(const api::GameServer& server, const AppState& state, int size);

QWidget* separator();

// A vertically scrolling area of the views, without frame or horizontal bar;
// Tab passes over it to the controls inside.
QScrollArea* scroll_area(const QString& id);

// Whether a page keeps the room of its scroll bar while there is nothing to
// scroll (the shell's pages, whose content grows and shrinks), or only makes
// room while the bar shows (a page meant to fit, centred in the window).
enum class ScrollBar { Reserved, AsNeeded };

// Fills `view` with a page that scrolls vertically and returns the column of
// that page (padding and gap in rem). The page is as high as its rows need at
// its width: it scrolls rather than squeeze them, and not past the last one.
QVBoxLayout* scrolling_page(QWidget* view, const QString& scroll_id, double padding_rem, double gap_rem,
                            ScrollBar bar = ScrollBar::Reserved);

}  // namespace larkeno::app::ui
