#include "views/settings_view.h"

#include "i18n.h"
#include "lib.h"
#include "settings.h"
#include "utf8.h"
#include "views/kit.h"
#include "views/ui.h"

#include <QAbstractButton>
#include <QDesktopServices>
#include <QFile>
#include <QFontInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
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

constexpr const char* kMuted = "#9f9fa9";

int px(double rems, int rem) { return int(std::lround(rems * rem)); }

QLabel* text(const QString& value, double size_rem, int rem, int weight = 400, const char* color = nullptr) {
    auto* label = new QLabel(value);
    QFont font = label->font();
    font.setPixelSize(px(size_rem, rem));
    font.setWeight(QFont::Weight(weight));
    label->setFont(font);
    if (color) label->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(color)));
    return label;
}

QString qstring_of(const std::filesystem::path& path) {
#ifdef _WIN32
    return QString::fromStdWString(path.native());
#else
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
#endif
}

// A vertical place in the fixed frame whose content a render replaces.
QVBoxLayout* make_slot(QLayout* into, int spacing) {
    auto* holder = new QWidget;
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    into->addWidget(holder);
    return layout;
}

// Replaces a slot's content. The old widgets leave the tree at once (so only
// the new ones are found) and are deleted once the event that led here, such
// as a click on one of them, has returned. An empty slot takes no room.
void fill(QVBoxLayout* slot, const std::vector<QWidget*>& widgets) {
    while (QLayoutItem* item = slot->takeAt(0)) {
        if (QWidget* old = item->widget()) {
            old->hide();
            old->setParent(nullptr);
            old->deleteLater();
        }
        delete item;
    }
    for (QWidget* w : widgets) slot->addWidget(w);
    slot->parentWidget()->setVisible(!widgets.empty());
}

QFrame* card(const char* id, int rem) {
    auto* frame = new QFrame;
    frame->setObjectName(QLatin1String(id));
    frame->setStyleSheet(QStringLiteral("#%1 { background: #18181b; border: 1px solid rgba(255, 255, 255, 0.08);"
                                        " border-radius: 12px; }")
                             .arg(QLatin1String(id)));
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(px(1.25, rem), px(1.25, rem), px(1.25, rem), px(1.25, rem));
    column->setSpacing(px(1, rem));
    return frame;
}

// A plain container around controls laid out in a row.
QWidget* control_row(const std::vector<QWidget*>& controls, int rem) {
    auto* w = new QWidget;
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(px(0.5, rem));
    row->setAlignment(Qt::AlignVCenter);
    for (QWidget* c : controls) row->addWidget(c);
    return w;
}

kit::ButtonSpec small_button(const char* id, const QString& label, kit::ButtonStyle style, const char* icon = nullptr) {
    kit::ButtonSpec spec;
    spec.id = QLatin1String(id);
    spec.label = label;
    spec.style = style;
    spec.size = kit::ButtonSize::Small;
    if (icon) spec.icon = QLatin1String(icon);
    return spec;
}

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

int slider_value(std::uint32_t mib) { return int(std::min<std::uint32_t>(mib, INT_MAX)); }

std::uint32_t slider_mib(int value) { return value < 0 ? 0 : std::uint32_t(value); }

}  // namespace

std::optional<std::uint32_t> parse_dimension(const QString& input) {
    const std::string utf8_text = input.toStdString();
    std::string_view digits = utf8::trim(utf8_text);
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + std::uint64_t(c - '0');
        if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    }
    return std::uint32_t(value);
}

QString gigabytes_label(std::uint32_t mib) {
    const float gib = float(mib) / 1024.0f;
    QString value;
    if (gib == std::floor(gib)) {
        value = QString::number(double(gib), 'f', 0);
    } else {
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
    const float rounded = std::floor(float(*total_memory_mb) / 256.0f) * 256.0f;
    return int(std::min(std::max(rounded, 2048.0f), float(INT_MAX - 255)));
}

SettingsView::SettingsView(AppState* state, QWidget* parent) : QWidget(parent), state_(state) {
    const Settings settings = state->settings;
    const int slider_max = memory_slider_maximum(state->total_memory_mb);
    const int rem = QFontInfo(font()).pixelSize();

    memory_max_ = kit::slider(QStringLiteral("memory-max"), 1024, slider_max, 256, slider_value(settings.memory_max_mb));
    memory_min_ = kit::slider(QStringLiteral("memory-min"), 512, slider_max, 256, slider_value(settings.memory_min_mb));
    jvm_args_ = kit::text_input(QStringLiteral("jvm-args"), QStringLiteral("-XX:+UseZGC"),
                                QString::fromStdString(settings.jvm_args));
    auto side = [](const std::optional<std::uint32_t>& v) { return v ? QString::number(*v) : QString(); };
    width_ = kit::text_input(QStringLiteral("resolution-width"), QStringLiteral("854"), side(settings.resolution_width));
    height_ = kit::text_input(QStringLiteral("resolution-height"), QStringLiteral("480"),
                              side(settings.resolution_height));

    // The fixed frame: a scrolling column with the header and two cards.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("settings-scroll"));
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll_);

    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(px(2, rem), px(2, rem), px(2, rem), px(2, rem));
    column->setSpacing(px(1.5, rem));
    header_slot_ = make_slot(column, 0);

    QFrame* game = card("settings-game-card", rem);
    auto* rows = static_cast<QVBoxLayout*>(game->layout());
    game_caption_slot_ = make_slot(rows, 0);
    for (auto [slot, slider] : {std::pair{&memory_max_row_slot_, memory_max_}, std::pair{&memory_min_row_slot_, memory_min_}}) {
        auto* group = new QWidget;
        auto* group_column = new QVBoxLayout(group);
        group_column->setContentsMargins(0, 0, 0, 0);
        group_column->setSpacing(px(0.5, rem));
        *slot = make_slot(group_column, 0);
        group_column->addWidget(slider);
        rows->addWidget(group);
    }
    rows->addWidget(ui::separator());
    {
        auto* group = new QWidget;
        auto* group_column = new QVBoxLayout(group);
        group_column->setContentsMargins(0, 0, 0, 0);
        group_column->setSpacing(px(0.5, rem));
        jvm_row_slot_ = make_slot(group_column, 0);
        group_column->addWidget(jvm_args_);
        jvm_banner_slot_ = make_slot(group_column, 0);
        rows->addWidget(group);
    }
    rows->addWidget(ui::separator());
    game_rest_slot_ = make_slot(rows, 0);
    rows->addWidget(ui::separator());
    resolution_slot_ = make_slot(rows, 0);
    switches_slot_ = make_slot(rows, px(1, rem));
    column->addWidget(game);

    launcher_slot_ = make_slot(column, 0);
    column->addStretch(1);
    scroll_->setWidget(page);

    resolution_inputs_ = new QWidget;
    {
        auto* row = new QHBoxLayout(resolution_inputs_);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(px(0.5, rem));
        for (QLineEdit* input : {width_, height_}) {
            // The kit's small size: the height of its small buttons.
            input->setFixedHeight(32);
            auto* box = new QWidget;
            box->setFixedWidth(84);
            auto* inner = new QHBoxLayout(box);
            inner->setContentsMargins(0, 0, 0, 0);
            inner->addWidget(input);
            row->addWidget(box);
            if (input == width_) row->addWidget(text(QStringLiteral("×"), 0.875, rem, 400, kMuted));
        }
    }

    connect(state, &AppState::changed, this, &SettingsView::render);
    connect(memory_max_, &QSlider::valueChanged, this, &SettingsView::on_memory_max_changed);
    connect(memory_min_, &QSlider::valueChanged, this, &SettingsView::on_memory_min_changed);
    connect(jvm_args_, &QLineEdit::textChanged, this, &SettingsView::on_jvm_args_changed);
    connect(width_, &QLineEdit::textChanged, this, &SettingsView::on_resolution_changed);
    connect(height_, &QLineEdit::textChanged, this, &SettingsView::on_resolution_changed);
    render();
}

void SettingsView::on_memory_max_changed(int value) {
    if (!state_) return;
    Settings edited = state_->settings;
    edited.memory_max_mb = slider_mib(value);
    state_->update_settings(std::move(edited));
    sync_sliders();
}

void SettingsView::on_memory_min_changed(int value) {
    if (!state_) return;
    Settings edited = state_->settings;
    edited.memory_min_mb = slider_mib(value);
    state_->update_settings(std::move(edited));
    sync_sliders();
}

// The stored values may differ from the dragged one after normalisation: the
// maximum is capped by the machine, and the minimum follows the maximum.
void SettingsView::sync_sliders() {
    if (!state_) return;
    const int max = slider_value(state_->settings.memory_max_mb);
    const int min = slider_value(state_->settings.memory_min_mb);
    if (memory_max_->value() != max) {
        const QSignalBlocker quiet(memory_max_);
        memory_max_->setValue(max);
    }
    if (memory_min_->value() != min) {
        const QSignalBlocker quiet(memory_min_);
        memory_min_->setValue(min);
    }
}

void SettingsView::on_jvm_args_changed(const QString& value) {
    if (!state_) return;
    Settings edited = state_->settings;
    edited.jvm_args = value.toStdString();
    state_->update_settings(std::move(edited));
}

void SettingsView::on_resolution_changed() {
    if (!state_) return;
    Settings edited = state_->settings;
    edited.resolution_width = parse_dimension(width_->text());
    edited.resolution_height = parse_dimension(height_->text());
    state_->update_settings(std::move(edited));
}

void SettingsView::render() {
    if (!state_) return;
    const AppState& s = *state_;
    const Settings& settings = s.settings;
    const int rem = QFontInfo(font()).pixelSize();
    QPointer<AppState> handle = state_;

    fill(header_slot_, {ui::page_header(t("settings.title"), std::nullopt)});
    fill(game_caption_slot_, {ui::caption(t("settings.game"))});

    const QString total = s.total_memory_mb
                              ? gigabytes_label(std::uint32_t(std::min<std::uint64_t>(*s.total_memory_mb, UINT32_MAX)))
                              : QStringLiteral("?");
    fill(memory_max_row_slot_, {ui::setting_row(t("settings.memory_max"),
                                                t_args("settings.memory_hint", {{"total", total}}),
                                                text(gigabytes_label(settings.memory_max_mb), 0.875, rem, 600))});
    fill(memory_min_row_slot_, {ui::setting_row(t("settings.memory_min"), std::nullopt,
                                                text(gigabytes_label(settings.memory_min_mb), 0.875, rem, 600))});

    fill(jvm_row_slot_, {ui::setting_row(t("settings.jvm_args"), t("settings.jvm_args_hint"), new QWidget)});
    std::vector<QWidget*> jvm_banner;
    if (!split_jvm_args(settings.jvm_args))
        jvm_banner.push_back(ui::status_banner(Notice{t("settings.jvm_args_invalid"), NoticeKind::Error}));
    fill(jvm_banner_slot_, jvm_banner);

    // Java row.
    const api::Profile* profile = s.selected_profile();
    const std::uint32_t java_version =
        profile && profile->java ? profile->java->major_version : s.core.config.java.major_version;
    std::vector<QWidget*> java_buttons;
    if (settings.java_path) {
        java_buttons.push_back(kit::button(small_button("reset-java", t("settings.java_reset"), kit::ButtonStyle::Ghost),
                                           [handle] {
                                               if (handle) handle->reset_java_path();
                                           }));
    }
    java_buttons.push_back(kit::button(small_button("choose-java", t("settings.java_choose"), kit::ButtonStyle::Default),
                                       [handle] {
                                           if (handle) handle->choose_java();
                                       }));
    const QString java_description =
        settings.java_path ? QString::fromStdString(path_display(*settings.java_path))
                           : t_args("settings.java_managed", {{"version", QString::number(java_version)}});
    fill(game_rest_slot_, {ui::setting_row(t("settings.java"), java_description, control_row(java_buttons, rem))});

    // Window size: its row holds the inputs, so it is rebuilt only for new texts.
    const QString resolution_label = t("settings.resolution");
    const QString resolution_hint = t("settings.resolution_hint");
    if (resolution_texts_ != resolution_label + '\n' + resolution_hint || resolution_slot_->count() == 0) {
        resolution_texts_ = resolution_label + '\n' + resolution_hint;
        fill(resolution_slot_, {ui::setting_row(resolution_label, resolution_hint, resolution_inputs_)});
    }

    fill(switches_slot_,
         {ui::setting_row(t("settings.fullscreen"), std::nullopt,
                          kit::toggle(QStringLiteral("fullscreen"), settings.fullscreen,
                                      [handle](bool on) {
                                          if (handle) handle->set_fullscreen(on);
                                      })),
          ui::setting_row(t("settings.auto_connect"), t("settings.auto_connect_hint"),
                          kit::toggle(QStringLiteral("auto-connect"), settings.auto_connect, [handle](bool on) {
                              if (handle) handle->set_auto_connect(on);
                          }))});

    fill(launcher_slot_, {launcher_card()});
}

QWidget* SettingsView::launcher_card() {
    const AppState& s = *state_;
    const Settings& settings = s.settings;
    const int rem = QFontInfo(font()).pixelSize();
    QPointer<AppState> handle = state_;

    QFrame* frame = card("settings-launcher-card", rem);
    auto* rows = static_cast<QVBoxLayout*>(frame->layout());
    rows->addWidget(ui::caption(t("settings.launcher")));

    rows->addWidget(ui::setting_row(
        t("settings.language"), std::nullopt,
        ui::option_group("language",
                         {{std::uint8_t(Language::Auto), t("settings.language_auto")},
                          {std::uint8_t(Language::Fr), QStringLiteral("Français")},
                          {std::uint8_t(Language::En), QStringLiteral("English")}},
                         std::uint8_t(settings.language), [handle](std::uint8_t value) {
                             if (handle) handle->set_language(Language(value));
                         })));
    rows->addWidget(ui::setting_row(
        t("settings.after_launch"), std::nullopt,
        ui::option_group("after-launch",
                         {{std::uint8_t(AfterLaunch::KeepOpen), t("settings.after_launch_keep")},
                          {std::uint8_t(AfterLaunch::Minimize), t("settings.after_launch_minimize")},
                          {std::uint8_t(AfterLaunch::Close), t("settings.after_launch_close")}},
                         std::uint8_t(settings.after_launch), [handle](std::uint8_t value) {
                             if (handle) handle->set_after_launch(AfterLaunch(value));
                         })));
    rows->addWidget(ui::separator());

    // Game files: the profile's folder and the verification.
    const api::Profile* profile = s.selected_profile();
    std::optional<std::filesystem::path> instance;
    if (profile) instance = s.core.data_dir.instance_dir(profile->id);
    const std::filesystem::path root = s.core.data_dir.root;
    auto* open_folder = kit::button(small_button("open-folder", t("settings.open_folder"), kit::ButtonStyle::Default,
                                                 "folder-open"),
                                    [instance, root] {
                                        std::error_code ec;
                                        const bool has_instance = instance && std::filesystem::is_directory(*instance, ec);
                                        QDesktopServices::openUrl(QUrl::fromLocalFile(qstring_of(has_instance ? *instance : root)));
                                    });
    const auto* preparing = std::get_if<launch::Preparing>(&s.launch_state);
    const bool busy = preparing || std::holds_alternative<launch::Running>(s.launch_state);
    kit::ButtonSpec verify = small_button("verify-files", t("settings.verify"), kit::ButtonStyle::Default, "shield-check");
    verify.disabled = busy || !profile;
    verify.loading = preparing && preparing->verify_only;
    auto* verify_button = kit::button(verify, [handle] {
        if (handle) handle->launch(LaunchMode::Verify);
    });
    rows->addWidget(ui::setting_row(t("settings.files"), t("settings.files_hint"),
                                    control_row({open_folder, verify_button}, rem)));
    if (s.launch_notice) rows->addWidget(ui::status_banner(*s.launch_notice));
    rows->addWidget(ui::separator());

    // Version and update check.
    kit::ButtonSpec check = small_button("check-updates", t("settings.check_updates"), kit::ButtonStyle::Default,
                                         "refresh-cw");
    const UpdateStatusKind status = s.update_status.kind;
    check.disabled = status == UpdateStatusKind::Disabled || status == UpdateStatusKind::Checking ||
                     status == UpdateStatusKind::Installing;
    rows->addWidget(ui::setting_row(t_args("settings.version", {{"version", QLatin1String(launcher_version)}}),
                                    update_line(s.update_status), kit::button(check, [handle] {
                                        if (handle) handle->check_for_update(true);
                                    })));
    return frame;
}

}  // namespace larkeno::app
