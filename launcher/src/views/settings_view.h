#pragma once
// The settings page: a game card (memory, JVM arguments, Java, window size,
// fullscreen, automatic join) and a launcher card (language, after launch,
// game files, version and update check).
//
// The two sliders and three text inputs keep what the user drags or types, so
// they are built once and never moved: a render rebuilds the rows around
// them, and only the slider re-synchronisation after a memory edit sets them
// from code. Everything else is rebuilt from AppState on every render.
#include "state.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <optional>

class QLineEdit;
class QScrollArea;
class QSlider;
class QVBoxLayout;

namespace larkeno::app {

// Reads a window side typed by the user: white space around, an optional
// "+", then decimal digits fitting in 32 bits; anything else is none.
std::optional<std::uint32_t> parse_dimension(const QString& text);
// "settings.gigabytes" for a size in MiB: 4096 → "4 GB", 1536 → "1.5 GB".
QString gigabytes_label(std::uint32_t mib);
// The sliders' upper end: the machine's memory rounded down to 256 MiB, at
// least 2048; 16384 when unknown.
int memory_slider_maximum(std::optional<std::uint64_t> total_memory_mb);

class SettingsView : public QWidget {
    Q_OBJECT
public:
    explicit SettingsView(AppState* state, QWidget* parent = nullptr);

private:
    void render();
    void on_memory_max_changed(int value);
    void on_memory_min_changed(int value);
    void on_jvm_args_changed(const QString& text);
    void on_resolution_changed();
    // Sets the sliders to the stored values without reporting a change.
    void sync_sliders();

    QWidget* launcher_card();

    QPointer<AppState> state_;

    // Widget states owned for the view's lifetime.
    QSlider* memory_max_ = nullptr;
    QSlider* memory_min_ = nullptr;
    QLineEdit* jvm_args_ = nullptr;
    QLineEdit* width_ = nullptr;
    QLineEdit* height_ = nullptr;

    // The fixed frame and the places a render fills anew.
    QScrollArea* scroll_ = nullptr;
    QVBoxLayout* header_slot_ = nullptr;
    QVBoxLayout* game_caption_slot_ = nullptr;
    QVBoxLayout* memory_max_row_slot_ = nullptr;
    QVBoxLayout* memory_min_row_slot_ = nullptr;
    QVBoxLayout* jvm_row_slot_ = nullptr;
    QVBoxLayout* jvm_banner_slot_ = nullptr;
    QVBoxLayout* game_rest_slot_ = nullptr;  // Java row
    QVBoxLayout* resolution_slot_ = nullptr;
    QVBoxLayout* switches_slot_ = nullptr;
    QVBoxLayout* launcher_slot_ = nullptr;
    // The window-size row holds the inputs: it is rebuilt only when its texts change.
    QWidget* resolution_inputs_ = nullptr;
    QString resolution_texts_;
};

}  // namespace larkeno::app
