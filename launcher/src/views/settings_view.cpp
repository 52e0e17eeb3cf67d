/*
 * Builds the settings page once with mostly empty texts, then fills and refreshes it from the
 * application state, topic by topic. The constructor creates the sliders and text inputs before
 * the two card builders, which lay them out, and connects their signals last. An edit leaves
 * through a handler that copies the whole settings, changes its own fields and hands the copy to
 * update_settings; buttons, toggles and option groups call the state directly. In the other
 * direction, refresh() picks which part to redraw from the changed topics. What the page shows,
 * such as the labels, the banners and the slider positions, is therefore derived from the stored
 * state and not from the widget just touched.
 */
#include "views/settings_view.h"

#include "i18n.h"
#include "lib.h"
#include "settings.h"
#include "theme.h"
#include "utf8.h"
#include "views/kit.h"
#include "views/ui.h"

#include <QAbstractButton>
#include <QDesktopServices>
#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QUrl>
#include <QVBoxLayout>
#include <climits>
#include <cmath>
#include <filesystem>
#include <limits>
#include <vector>

namespace larkeno::app {

namespace {

using kit::rem;

// Goes through the path's native form on each platform: wide characters on Windows, bytes in the
// file name encoding elsewhere. A detour through a narrow string on Windows could lose characters
// that the code page lacks.
QString qstring_of(const std::filesystem::path& path) {
#ifdef _WIN32
    return QString::fromStdWString(path.native());
#else
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
#endif
}

// The returned frame has a QVBoxLayout as its layout, and both card builders static_cast to that
// type, so the layout class can't change here alone.
QFrame* card(const char* id) {
    auto* frame = new QFrame;
    frame->setObjectName(QLatin1String(id));
    // The "#id" selector limits the rule to this frame. Without it the background and border would
    // cascade to the widgets placed inside the card.
    frame->setStyleSheet(QStringLiteral("#%1 { background: %2; border: 1px solid %3; border-radius: 12px; }")
                             .arg(QLatin1String(id), palette::surface.css(), palette::white.with_alpha(0.08f).css()));
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(rem(1.25), rem(1.25), rem(1.25), rem(1.25));
    column->setSpacing(rem(1));
    return frame;
}

// A column of a row and what goes under it (a slider, the JVM input).
QVBoxLayout* group(QLayout* into) {
    auto* holder = new QWidget;
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    // Half the card's own spacing of 1 rem, so that a row and its slider or input read as one item
    // among the rows.
    column->setSpacing(rem(0.5));
    into->addWidget(holder);
    return column;
}

// A plain container around controls laid out in a row.
QWidget* control_row(const std::vector<QWidget*>& controls) {
    auto* w = new QWidget;
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(rem(0.5));
    row->setAlignment(Qt::AlignVCenter);
    for (QWidget* c : controls) row->addWidget(c);
    return w;
}

// The label is often empty when a button is built. Later updates pass a new spec through
// kit::set_button, so they must repeat the style and the icon given at construction.
kit::ButtonSpec small_button(const QString& label, kit::ButtonStyle style, const char* icon = nullptr,
                             const char* id = "") {
    kit::ButtonSpec spec;
    spec.id = QLatin1String(id);
    spec.label = label;
    spec.style = style;
    spec.size = kit::ButtonSize::Small;
    if (icon) spec.icon = QLatin1String(icon);
    return spec;
}

// None means that the version row has nothing to say under its title, which is the case while
// idle. The return after the switch covers a value that matches no enumerator.
std::optional<QString> update_line(const UpdateStatus& status) {
    switch (status.kind) {
        case UpdateStatusKind::Disabled: return t("update.disabled");
        case UpdateStatusKind::Idle: return std::nullopt;
        case UpdateStatusKind::Checking: return t("update.checking");
        case UpdateStatusKind::UpToDate: return t("update.up_to_date");
        case UpdateStatusKind::Available: return t_args("update.available", {{"version", status.version}});
        case UpdateStatusKind::Installing: return t("update.installing");
        case UpdateStatusKind::Failed: return t("update.failed");
    }
    return std::nullopt;
}

// Called at construction and again by retranslate() for new labels, so the values must stay the
// same between calls. The value of the chosen entry is cast straight back to Language. The two
// language names are not translated, so they read the same whatever language is active.
ui::OptionGroup::Options language_options() {
    return {{std::uint8_t(Language::Auto), t("settings.language_auto")},
            {std::uint8_t(Language::Fr), QStringLiteral("Français")},
            {std::uint8_t(Language::En), QStringLiteral("English")}};
}

// Works like language_options(): the values are cast back to AfterLaunch when one is chosen, and
// only the labels vary with the language.
ui::OptionGroup::Options after_launch_options() {
    return {{std::uint8_t(AfterLaunch::KeepOpen), t("settings.after_launch_keep")},
            {std::uint8_t(AfterLaunch::Minimize), t("settings.after_launch_minimize")},
            {std::uint8_t(AfterLaunch::Close), t("settings.after_launch_close")}};
}

// Qt sliders work in int, so a stored size above INT_MAX is capped instead of turning negative in
// the conversion.
int slider_value(std::uint32_t mib) { return int(std::min<std::uint32_t>(mib, INT_MAX)); }

// The way back from a slider position. A negative position becomes 0, where a plain cast would
// wrap to a huge size.
std::uint32_t slider_mib(int value) { return value < 0 ? 0 : std::uint32_t(value); }

}  // namespace

// Accepts " +854 " as 854 and "0" as 0. Text such as "", "+", "-5", "85x" or "8 5" gives none,
// since after the trim and one optional sign each character must be an ASCII digit.
std::optional<std::uint32_t> parse_dimension(const QString& input) {
    const std::string utf8_text = input.toStdString();
    std::string_view digits = utf8::trim(utf8_text);
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + std::uint64_t(c - '0');
        // Testing after each digit also protects the 64-bit sum: it enters every step at
        // 4294967295 or less, so times ten plus nine still fits, however long the input.
        // 4294967295 is accepted and 4294967296 is not.
        if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    }
    return std::uint32_t(value);
}

QString gigabytes_label(std::uint32_t mib) {
    const float gib = float(mib) / 1024.0f;
    QString value;
    if (gib == std::floor(gib)) {
        // Whole sizes get no decimals and skip the trimming of zeros below, which would turn "10"
        // into "1".
        value = QString::number(double(gib), 'f', 0);
    } else {
        // Two decimals guarantee a point in the text, so the loop stops there at the latest: 1536
        // MiB gives "1.50", then "1.5".
        value = QString::number(double(gib), 'f', 2);
        while (value.endsWith('0')) value.chop(1);
        // A value that rounds to a whole number (16383 MiB gives "16.00")
        // would otherwise keep a dangling point.
        if (value.endsWith('.')) value.chop(1);
    }
    return t_args("settings.gigabytes", {{"value", value}});
}

int memory_slider_maximum(std::optional<std::uint64_t> total_memory_mb) {
    if (!total_memory_mb) return 16384;
    // 16000 gives 62.5 steps, rounded down to 62, so 15872. A machine with 1500 rounds to 1280 and
    // is then raised to 2048, which keeps the upper end above the lower ends of both sliders.
    const float rounded = std::floor(float(*total_memory_mb) / 256.0f) * 256.0f;
    // The cap is INT_MAX - 255 because that number is exact as a float. INT_MAX itself would round
    // up to 2147483648, which no longer fits in an int when cast back.
    return int(std::min(std::max(rounded, 2048.0f), float(INT_MAX - 255)));
}

// The topics given to the base class are the five that refresh() tests; a part that depends on a
// new topic needs it in both places. The state must not be null here, as the constructor and the
// card builders read it without a check.
SettingsView::SettingsView(AppState* state, QWidget* parent)
    : StateView(state, Topic::Settings | Topic::Servers | Topic::Launch | Topic::Update | Topic::Language, parent) {
    const Settings& settings = state->settings;
    const int slider_max = memory_slider_maximum(state->total_memory_mb);
    // The sliders and inputs have to exist before build_game_card() runs, because it adds them to
    // its layouts and compares against width_.
    memory_max_ = kit::slider(QStringLiteral("memory-max"), 1024, slider_max, 256, slider_value(settings.memory_max_mb));
    memory_min_ = kit::slider(QStringLiteral("memory-min"), 512, slider_max, 256, slider_value(settings.memory_min_mb));
    jvm_args_ = kit::text_input(QStringLiteral("jvm-args"), QStringLiteral("-XX:+UseZGC"),
                                QString::fromStdString(settings.jvm_args));
    // An unset side becomes an empty text, which parse_dimension() reads back as none, so the
    // unset state survives a round trip through the input.
    auto side = [](const std::optional<std::uint32_t>& v) { return v ? QString::number(*v) : QString(); };
    width_ = kit::text_input(QStringLiteral("resolution-width"), QStringLiteral("854"), side(settings.resolution_width));
    height_ = kit::text_input(QStringLiteral("resolution-height"), QStringLiteral("480"),
                              side(settings.resolution_height));

    QVBoxLayout* column = ui::scrolling_page(this, QStringLiteral("settings-scroll"), 2, 1.5);
    header_ = ui::page_header({}, std::nullopt);
    column->addWidget(header_);
    column->addWidget(build_game_card());
    column->addWidget(build_launcher_card());
    column->addStretch(1);

    // Connected only after the widgets hold their initial values, so that building the page is not
    // reported as an edit.
    connect(memory_max_, &QSlider::valueChanged, this, &SettingsView::on_memory_max_changed);
    connect(memory_min_, &QSlider::valueChanged, this, &SettingsView::on_memory_min_changed);
    connect(jvm_args_, &QLineEdit::textChanged, this, &SettingsView::on_jvm_args_changed);
    connect(width_, &QLineEdit::textChanged, this, &SettingsView::on_resolution_changed);
    connect(height_, &QLineEdit::textChanged, this, &SettingsView::on_resolution_changed);
}

// Captions, titles and most labels are left empty here; retranslate() and show_settings() supply
// them. The rows follow the order of the addWidget calls.
QWidget* SettingsView::build_game_card() {
    QFrame* game = card("settings-game-card");
    auto* rows = static_cast<QVBoxLayout*>(game->layout());
    game_caption_ = ui::caption({});
    rows->addWidget(game_caption_);

    memory_max_value_ = ui::label({}, rem(0.875), 600);
    memory_max_row_ = ui::setting_row({}, QString(), memory_max_value_);
    QVBoxLayout* max_group = group(rows);
    max_group->addWidget(memory_max_row_);
    max_group->addWidget(memory_max_);
    memory_min_value_ = ui::label({}, rem(0.875), 600);
    memory_min_row_ = ui::setting_row({}, std::nullopt, memory_min_value_);
    QVBoxLayout* min_group = group(rows);
    min_group->addWidget(memory_min_row_);
    min_group->addWidget(memory_min_);
    rows->addWidget(ui::separator());

    // The row's control slot gets an empty widget because the JVM input sits below the row, in the
    // same group, where it can use the full width.
    jvm_row_ = ui::setting_row({}, QString(), new QWidget);
    QVBoxLayout* jvm_group = group(rows);
    jvm_group->addWidget(jvm_row_);
    jvm_group->addWidget(jvm_args_);
    jvm_invalid_ = ui::status_banner(Notice{{}, NoticeKind::Error});
    // Stays hidden until show_settings() finds stored arguments that can't be split.
    jvm_invalid_->hide();
    jvm_group->addWidget(jvm_invalid_);
    rows->addWidget(ui::separator());

    reset_java_ = kit::button(small_button({}, kit::ButtonStyle::Ghost, nullptr, "reset-java"), [this] {
        if (state_) state_->reset_java_path();
    });
    // Shown only while a custom Java path is stored. The row's layout leaves no room for a hidden
    // button, so the other one doesn't shift around a gap.
    reset_java_->hide();
    choose_java_ = kit::button(small_button({}, kit::ButtonStyle::Default, nullptr, "choose-java"), [this] {
        if (state_) state_->choose_java();
    });
    java_row_ = ui::setting_row({}, QString(), control_row({reset_java_, choose_java_}));
    rows->addWidget(java_row_);
    rows->addWidget(ui::separator());

    auto* inputs = new QWidget;
    auto* inputs_row = new QHBoxLayout(inputs);
    inputs_row->setContentsMargins(0, 0, 0, 0);
    inputs_row->setSpacing(rem(0.5));
    // Both inputs get the same box, and the sign is added after the first one only, which gives
    // width × height.
    for (QLineEdit* input : {width_, height_}) {
        // The kit's small size: the height of its small buttons.
        input->setFixedHeight(32);
        auto* box = new QWidget;
        // The box fixes the width, and the input fills it through a layout without margins.
        box->setFixedWidth(84);
        auto* inner = new QHBoxLayout(box);
        inner->setContentsMargins(0, 0, 0, 0);
        inner->addWidget(input);
        inputs_row->addWidget(box);
        if (input == width_) inputs_row->addWidget(ui::label(QStringLiteral("×"), rem(0.875), 400, palette::muted));
    }
    resolution_row_ = ui::setting_row({}, QString(), inputs);
    rows->addWidget(resolution_row_);

    // The callback reports the new position to the state; show_settings() handles the opposite
    // direction.
    fullscreen_ = kit::toggle(QStringLiteral("fullscreen"), state_->settings.fullscreen, [this](bool on) {
        if (state_) state_->set_fullscreen(on);
    });
    fullscreen_row_ = ui::setting_row({}, std::nullopt, fullscreen_);
    rows->addWidget(fullscreen_row_);
    auto_connect_ = kit::toggle(QStringLiteral("auto-connect"), state_->settings.auto_connect, [this](bool on) {
        if (state_) state_->set_auto_connect(on);
    });
    auto_connect_row_ = ui::setting_row({}, QString(), auto_connect_);
    rows->addWidget(auto_connect_row_);
    return game;
}

// Same pattern as the game card: widgets and callbacks are created here, while the texts and the
// enabled states come from retranslate(), show_game_files() and show_update().
QWidget* SettingsView::build_launcher_card() {
    QFrame* frame = card("settings-launcher-card");
    auto* rows = static_cast<QVBoxLayout*>(frame->layout());
    launcher_caption_ = ui::caption({});
    rows->addWidget(launcher_caption_);

    // Option groups carry plain 8-bit values, so the enum is cast on the way in and again in the
    // callback.
    language_ = ui::option_group("language", language_options(), std::uint8_t(state_->settings.language),
                                 [this](std::uint8_t value) {
                                     if (state_) state_->set_language(Language(value));
                                 });
    language_row_ = ui::setting_row({}, std::nullopt, language_);
    rows->addWidget(language_row_);
    after_launch_ = ui::option_group("after-launch", after_launch_options(),
                                     std::uint8_t(state_->settings.after_launch), [this](std::uint8_t value) {
                                         if (state_) state_->set_after_launch(AfterLaunch(value));
                                     });
    after_launch_row_ = ui::setting_row({}, std::nullopt, after_launch_);
    rows->addWidget(after_launch_row_);
    rows->addWidget(ui::separator());

    // Game files: the profile's folder and the verification. The folder is
    // the selected profile's at the time of the click.
    open_folder_ = kit::button(small_button({}, kit::ButtonStyle::Default, "folder-open", "open-folder"), [this] {
        if (!state_) return;
        const std::filesystem::path root = state_->core.data_dir.root;
        // Stays empty when no profile is selected, and the click then opens the data root.
        std::optional<std::filesystem::path> instance;
        if (const api::Profile* profile = state_->selected_profile())
            instance = state_->core.data_dir.instance_dir(profile->id);
        // With an error code, is_directory returns false on failure instead of throwing out of the
        // click handler. A profile whose folder doesn't exist yet, or can't be examined, therefore
        // opens the data root too.
        std::error_code ec;
        const bool has_instance = instance && std::filesystem::is_directory(*instance, ec);
        QDesktopServices::openUrl(QUrl::fromLocalFile(qstring_of(has_instance ? *instance : root)));
    });
    // Verification runs through the same launch call as a game start, with its own mode, which is
    // why show_game_files() derives this button's state from launch_state.
    verify_ = kit::button(small_button({}, kit::ButtonStyle::Default, "shield-check", "verify-files"), [this] {
        if (state_) state_->launch(LaunchMode::Verify);
    });
    files_row_ = ui::setting_row({}, QString(), control_row({open_folder_, verify_}));
    rows->addWidget(files_row_);
    launch_notice_ = ui::status_banner(Notice{});
    launch_notice_->hide();
    rows->addWidget(launch_notice_);
    rows->addWidget(ui::separator());

    check_updates_ = kit::button(small_button({}, kit::ButtonStyle::Default, "refresh-cw", "check-updates"), [this] {
        if (state_) state_->check_for_update(true);
    });
    version_row_ = ui::setting_row({}, std::nullopt, check_updates_);
    rows->addWidget(version_row_);
    return frame;
}

// One call may carry several topics, and each part still runs at most once. A language change runs
// all four, since every part writes translated text; a launch change alone runs only
// show_game_files(). Server changes count for the settings and the game files because both read
// the selected profile.
void SettingsView::refresh(Topics changed) {
    if (changed.any(Topic::Language)) retranslate();
    if (changed.any(Topic::Settings | Topic::Servers | Topic::Language)) show_settings();
    if (changed.any(Topic::Settings | Topic::Servers | Topic::Launch | Topic::Language)) show_game_files();
    if (changed.any(Topic::Update | Topic::Language)) show_update();
}

// Covers only the texts that depend on nothing but the language. The memory, Java and version rows
// and the verify and update buttons are missing on purpose: their texts or states also depend on
// data, and refresh() runs the methods that set them after a language change as well.
void SettingsView::retranslate() {
    header_->set(t("settings.title"), std::nullopt);
    ui::set_caption(game_caption_, t("settings.game"));
    jvm_row_->set_texts(t("settings.jvm_args"), t("settings.jvm_args_hint"));
    jvm_invalid_->set_notice(Notice{Message("settings.jvm_args_invalid"), NoticeKind::Error});
    kit::set_button(choose_java_, small_button(t("settings.java_choose"), kit::ButtonStyle::Default));
    kit::set_button(reset_java_, small_button(t("settings.java_reset"), kit::ButtonStyle::Ghost));
    resolution_row_->set_texts(t("settings.resolution"), t("settings.resolution_hint"));
    fullscreen_row_->set_texts(t("settings.fullscreen"), std::nullopt);
    auto_connect_row_->set_texts(t("settings.auto_connect"), t("settings.auto_connect_hint"));
    ui::set_caption(launcher_caption_, t("settings.launcher"));
    language_row_->set_texts(t("settings.language"), std::nullopt);
    language_->set_labels(language_options());
    after_launch_row_->set_texts(t("settings.after_launch"), std::nullopt);
    after_launch_->set_labels(after_launch_options());
    files_row_->set_texts(t("settings.files"), t("settings.files_hint"));
    kit::set_button(open_folder_, small_button(t("settings.open_folder"), kit::ButtonStyle::Default, "folder-open"));
}

// Redraws everything that mirrors the stored settings except the three text inputs. Rewriting
// those during typing would move the cursor and erase a half-typed value.
void SettingsView::show_settings() {
    const AppState& s = *state_;
    const Settings& settings = s.settings;

    // The total is 64 bits wide and is capped before narrowing; a plain cast would turn 4294967296
    // into 0. An unknown total shows as "?".
    const QString total = s.total_memory_mb
                              ? gigabytes_label(std::uint32_t(std::min<std::uint64_t>(*s.total_memory_mb, UINT32_MAX)))
                              : QStringLiteral("?");
    memory_max_row_->set_texts(t("settings.memory_max"), t_args("settings.memory_hint", {{"total", total}}));
    ui::set_text(memory_max_value_, gigabytes_label(settings.memory_max_mb));
    memory_min_row_->set_texts(t("settings.memory_min"), std::nullopt);
    ui::set_text(memory_min_value_, gigabytes_label(settings.memory_min_mb));
    // The value labels above already use the stored sizes, and this moves the sliders to the same
    // ones, so the two agree even when the stored size differs from the dragged one.
    sync_sliders();

    // Judges the stored text, which on_jvm_args_changed() saves even when it is malformed. The
    // banner thus appears and disappears while the user types.
    ui::set_shown(jvm_invalid_, !split_jvm_args(settings.jvm_args));

    // The Java row.
    const api::Profile* profile = s.selected_profile();
    // The selected profile's own Java requirement comes first; without a profile, or when it names
    // none, the general configuration decides. The number is displayed only when no custom path is
    // set.
    const std::uint32_t java_version =
        profile && profile->java ? profile->java->major_version : s.core.config.java.major_version;
    java_row_->set_texts(t("settings.java"),
                         settings.java_path
                             ? QString::fromStdString(path_display(*settings.java_path))
                             : t_args("settings.java_managed", {{"version", QString::number(java_version)}}));
    ui::set_shown(reset_java_, settings.java_path.has_value());

    // Toggles are written only when they disagree with the settings, so a refresh for another
    // reason leaves them untouched.
    if (fullscreen_->isChecked() != settings.fullscreen) fullscreen_->setChecked(settings.fullscreen);
    if (auto_connect_->isChecked() != settings.auto_connect) auto_connect_->setChecked(settings.auto_connect);
    language_->set_current(std::uint8_t(settings.language));
    after_launch_->set_current(std::uint8_t(settings.after_launch));
}

// The launch state holds one alternative at a time. Preparing is fetched as a pointer because its
// verify_only flag is needed below; for Running it is enough to know that it is active.
void SettingsView::show_game_files() {
    const AppState& s = *state_;
    const auto* preparing = std::get_if<launch::Preparing>(&s.launch_state);
    const bool busy = preparing || std::holds_alternative<launch::Running>(s.launch_state);
    kit::ButtonSpec verify = small_button(t("settings.verify"), kit::ButtonStyle::Default, "shield-check");
    // Blocked during preparation, while the game runs, and when there is no profile to verify.
    verify.disabled = busy || !s.selected_profile();
    // The loading look is kept for a verification. Preparing an ordinary launch disables the
    // button without it.
    verify.loading = preparing && preparing->verify_only;
    kit::set_button(verify_, verify);
    // When the notice is gone the banner keeps its last content and is merely hidden by the next
    // line.
    if (s.launch_notice) launch_notice_->set_notice(*s.launch_notice);
    ui::set_shown(launch_notice_, s.launch_notice.has_value());
}

// The row always shows the launcher version, with the line from update_line() under it when there
// is one.
void SettingsView::show_update() {
    const UpdateStatusKind status = state_->update_status.kind;
    version_row_->set_texts(t_args("settings.version", {{"version", QLatin1String(launcher_version)}}),
                            update_line(state_->update_status));
    kit::ButtonSpec check = small_button(t("settings.check_updates"), kit::ButtonStyle::Default, "refresh-cw");
    // A new check is refused when updates are disabled or one is already being checked or
    // installed. It stays possible when idle, up to date, after a failure, or with an update
    // available.
    check.disabled = status == UpdateStatusKind::Disabled || status == UpdateStatusKind::Checking ||
                     status == UpdateStatusKind::Installing;
    kit::set_button(check_updates_, check);
}

// Starts from a fresh copy of the current settings so that the other fields are passed on
// unchanged. The stored size may differ from the position given here; sync_sliders() then corrects
// the slider.
void SettingsView::on_memory_max_changed(int value) {
    if (!state_) return;
    Settings edited = state_->settings;
    edited.memory_max_mb = slider_mib(value);
    state_->update_settings(std::move(edited));
}

// Mirrors on_memory_max_changed() for the lower size. No comparison with the maximum is made here;
// the slider follows whatever the settings hold afterwards.
void SettingsView::on_memory_min_changed(int value) {
    if (!state_) return;
    Settings edited = state_->settings;
    edited.memory_min_mb = slider_mib(value);
    state_->update_settings(std::move(edited));
}

// The stored values may differ from the dragged one after normalisation: the
// maximum is capped by the machine, and the minimum follows the maximum.
void SettingsView::sync_sliders() {
    if (!state_) return;
    const int max = slider_value(state_->settings.memory_max_mb);
    const int min = slider_value(state_->settings.memory_min_mb);
    if (memory_max_->value() != max) {
        // Without the blocker, setValue would emit valueChanged and start another edit from inside
        // a refresh. It also matters for a stored size outside the slider's range: the slider
        // stops at its end, and that clamped position is not written back over the setting.
        const QSignalBlocker quiet(memory_max_);
        memory_max_->setValue(max);
    }
    if (memory_min_->value() != min) {
        const QSignalBlocker quiet(memory_min_);
        memory_min_->setValue(min);
    }
}

// Runs on each change of the text and stores it exactly as typed. Validity affects only the banner
// in show_settings().
void SettingsView::on_jvm_args_changed(const QString& value) {
    if (!state_) return;
    Settings edited = state_->settings;
    edited.jvm_args = value.toStdString();
    state_->update_settings(std::move(edited));
}

// Serves both inputs, so either edit parses both texts again. An empty or unreadable side is
// stored as none while its text stays in the input: with "85x" and "480", only the height is set.
void SettingsView::on_resolution_changed() {
    if (!state_) return;
    Settings edited = state_->settings;
    edited.resolution_width = parse_dimension(width_->text());
    edited.resolution_height = parse_dimension(height_->text());
    state_->update_settings(std::move(edited));
}

}  // namespace larkeno::app
