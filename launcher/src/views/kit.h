#pragma once
// The widget kit the views are built from: buttons in four styles and sizes,
// switches, sliders, text inputs, spinners and progress bars, all drawn in
// the launcher palette. Element ids are object names: a name ("play"), or a
// name and a number ("language-1").
#include <QString>
#include <functional>
#include <string_view>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSlider;
class QWidget;

namespace larkeno::app::kit {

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
// A switch; `on_change` receives the new checked state.
QAbstractButton* toggle(const QString& id, bool checked, std::function<void(bool)> on_change, QWidget* parent = nullptr);
QSlider* slider(const QString& id, int minimum, int maximum, int step, int value, QWidget* parent = nullptr);
QLineEdit* text_input(const QString& id, const QString& placeholder, const QString& text, QWidget* parent = nullptr);
QWidget* spinner(int size, QWidget* parent = nullptr);
// A progress bar; `fraction` in [0, 1], or negative for an indeterminate bar.
QProgressBar* progress_bar(const QString& id, double fraction, QWidget* parent = nullptr);
// The SVG of a named icon from the embedded assets, drawn at `size` px in `color`.
QWidget* icon_widget(const QString& name, int size, const QString& color = {}, QWidget* parent = nullptr);

}  // namespace larkeno::app::kit
