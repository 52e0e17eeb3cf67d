#pragma once
// The widget kit the views are built from: buttons in four styles and sizes,
// switches, sliders, text inputs, spinners and progress bars, all drawn in
// the launcher palette. Element ids are object names: a name ("play"), or a
// name and a number ("language-1").
//
// Kit buttons expose their look to code and style sheet as dynamic
// properties: kitStyle ("default", "primary", "ghost", "link"), kitSize
// ("xs", "sm", "md", "lg") and kitLoading (true while the spinner turns).
// Kit icons expose kitIcon (the icon name) and kitIconColor (the colour
// asked for, empty for the surrounding text colour).
// Complete types, so that callers can place what the kit returns in layouts.
#include <QAbstractButton>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QString>
#include <QWidget>
#include <functional>
#include <string_view>

class QColor;
class QPixmap;

namespace larkeno::app::kit {

// The root text size: 1 rem of the views.
inline constexpr int rem_px = 16;
constexpr int rem(double r) { return static_cast<int>(r * rem_px + 0.5); }

// Icon sizes in px; icon_widget and ui::icon default to medium.
namespace icon_size {
inline constexpr int xsmall = 12;
inline constexpr int small = 14;  // 0.875 rem
inline constexpr int medium = 16;
inline constexpr int large = 24;
}  // namespace icon_size

enum class ButtonStyle { Default, Primary, Ghost, Link };
enum class ButtonSize { XSmall, Small, Medium, Large };

struct ButtonSpec {
    QString id;
    QString label;
    ButtonStyle style = ButtonStyle::Default;
    ButtonSize size = ButtonSize::Medium;
    QString icon;  // an icon name ("folder-open"), or empty
    bool disabled = false;
    bool loading = false;  // shows a spinner and ignores clicks
};

// An element id made of a name and a number.
QString element_id(std::string_view name, int index);

QPushButton* button(const ButtonSpec& spec, std::function<void()> on_click, QWidget* parent = nullptr);
// Gives a kit button the look of `spec` (its id aside), changing only what
// differs: a button whose state stays the same costs nothing.
void set_button(QPushButton* button, const ButtonSpec& spec);
// A switch; `on_change` receives the new checked state after a click or a
// key press (not after setChecked from code).
QAbstractButton* toggle(const QString& id, bool checked, std::function<void(bool)> on_change, QWidget* parent = nullptr);
QSlider* slider(const QString& id, int minimum, int maximum, int step, int value, QWidget* parent = nullptr);
QLineEdit* text_input(const QString& id, const QString& placeholder, const QString& text, QWidget* parent = nullptr);
QWidget* spinner(int size, QWidget* parent = nullptr);
// A progress bar; `fraction` in [0, 1], or negative for an indeterminate bar.
QProgressBar* progress_bar(const QString& id, double fraction, QWidget* parent = nullptr);
void set_progress(QProgressBar* bar, double fraction);
// The icon "icons/<name>.svg", drawn from its rasters at `size` px in
// `color` ("#rrggbb", "#aarrggbb" or "rgba(r, g, b, a)"); without a colour
// it takes the widget's text colour, so a parent's style sheet colours it.
QWidget* icon_widget(const QString& name, int size = icon_size::medium, const QString& color = {},
                     QWidget* parent = nullptr);
// Shows another icon or colour in a widget made by icon_widget.
void set_icon(QWidget* icon, const QString& name, const QString& color = {});
// The same icon as a pixmap for the screen's pixel ratio (for QIcon, QLabel);
// a transparent pixmap when the icon does not exist.
QPixmap icon_pixmap(const QString& name, int size, const QColor& color);

// Before `leaving` is hidden or disabled: when the keyboard focus is in it,
// hands the focus to its nearest ancestor that takes focus, or clears it.
// Qt would otherwise move it to the next widget in the tab order, as if the
// user had pressed Tab, and ring it there.
void release_focus(QWidget* leaving);

// Makes a control work from the keyboard as every control of the views does:
// while it holds focus that came from the keyboard, a mark is drawn inside
// its rounded shape (corner radius `radius` px, declared as kitRadius) over
// its content, in the focus ring's colour, or in the colour of the text on a
// control filled with the accent (kitStyle "primary", or kitOnAccent); a
// button is pressed by Enter and Return as by Space. Kit buttons, switches
// and sliders have it already.
void keyboard_control(QWidget* control, int radius);

// The widget Tab (`forward`) or Shift+Tab moves to from `from` within
// `window`: the next one that takes Tab in the order of the layouts, which is
// the order in which the page reads; wraps around; null when there is none.
QWidget* next_in_reading_order(QWidget* window, QWidget* from, bool forward);
// Scrolls every page that holds `widget` so that it shows.
void show_in_page(QWidget* widget);

// Enables a widget that reacts to clicks, with the pointing-hand cursor, or
// disables it, handing its focus on (release_focus) and dropping the cursor.
void set_clickable(QWidget* widget, bool clickable);

}  // namespace larkeno::app::kit
