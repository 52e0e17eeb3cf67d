#pragma once
// The settings page: a game card (memory, JVM arguments, Java, window size,
// fullscreen, automatic join) and a launcher card (language, after launch,
// game files, version and update check).
//
// Every widget is built once. The two sliders and three text inputs keep
// what the user drags or types: the view never rewrites the inputs' texts,
// and sets a slider only to the value the settings hold after an edit.
#include "state.h"
#include "views/state_view.h"

#include <QString>
#include <cstdint>
#include <optional>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;

namespace larkeno::app {

namespace ui {
class OptionGroup;
class PageHeader;
class SettingRow;
class StatusBanner;
}  // namespace ui

// Reads a window side typed by the user: white space around, an optional
// "+", then decimal digits fitting in 32 bits; anything else is none.
std::optional<std::uint32_t> parse_dimension(const QString& text);
// "settings.gigabytes" for a size in MiB: 4096 → "4 GB", 1536 → "1.5 GB".
QString gigabytes_label(std::uint32_t mib);
// The sliders' upper end: the machine's memory rounded down to 256 MiB, at
// least 2048; 16384 when unknown.
int memory_slider_maximum(std::optional<std::uint64_t> total_memory_mb);

class SettingsView : public StateView {
    Q_OBJECT
public:
    explicit SettingsView(AppState* state, QWidget* parent = nullptr);

protected:
    void refresh(Topics changed) override;

private:
    QWidget* build_game_card();
    QWidget* build_launcher_card();
    void retranslate();
    void show_settings();
    void show_game_files();
    void show_update();

    void on_memory_max_changed(int value);
    void on_memory_min_changed(int value);
    void on_jvm_args_changed(const QString& text);
    void on_resolution_changed();
    // Sets the sliders to the stored values without reporting a change.
    void sync_sliders();

    // Widget states owned for the view's lifetime.
    QSlider* memory_max_ = nullptr;
    QSlider* memory_min_ = nullptr;
    QLineEdit* jvm_args_ = nullptr;
    QLineEdit* width_ = nullptr;
    QLineEdit* height_ = nullptr;

    ui::PageHeader* header_ = nullptr;
    QLabel* game_caption_ = nullptr;
    ui::SettingRow* memory_max_row_ = nullptr;
    QLabel* memory_max_value_ = nullptr;
    ui::SettingRow* memory_min_row_ = nullptr;
    QLabel* memory_min_value_ = nullptr;
    ui::SettingRow* jvm_row_ = nullptr;
    ui::StatusBanner* jvm_invalid_ = nullptr;
    ui::SettingRow* java_row_ = nullptr;
    QPushButton* reset_java_ = nullptr;
    QPushButton* choose_java_ = nullptr;
    ui::SettingRow* resolution_row_ = nullptr;
    ui::SettingRow* fullscreen_row_ = nullptr;
    QAbstractButton* fullscreen_ = nullptr;
    ui::SettingRow* auto_connect_row_ = nullptr;
    QAbstractButton* auto_connect_ = nullptr;

    QLabel* launcher_caption_ = nullptr;
    ui::SettingRow* language_row_ = nullptr;
    ui::OptionGroup* language_ = nullptr;
    ui::SettingRow* after_launch_row_ = nullptr;
    ui::OptionGroup* after_launch_ = nullptr;
    ui::SettingRow* files_row_ = nullptr;
    QPushButton* open_folder_ = nullptr;
    QPushButton* verify_ = nullptr;
    ui::StatusBanner* launch_notice_ = nullptr;
    ui::SettingRow* version_row_ = nullptr;
    QPushButton* check_updates_ = nullptr;
};

}  // namespace larkeno::app
