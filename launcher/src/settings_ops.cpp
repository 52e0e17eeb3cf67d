// Every change of the user settings, and their debounced write to
// settings.json: a burst of edits (a slider being dragged, typing) makes one
// write, `settings_save_delay` after the last edit.
#include "state.h"

#include "i18n.h"
#include "log.h"
#include "runtime.h"

#include <QApplication>
#include <QFileDialog>
#include <QPointer>
#include <QStringList>
#include <memory>
#include <stop_token>
#include <utility>

namespace larkeno::app {

namespace {

constexpr std::string_view log_target = "larkeno_launcher::state";

void warn_save_failed(const CoreError& error) {
    log::warn(log_target, "unable to save the settings", {{"error", error.message()}});
}

// The system's file dialog, one existing file, shown without blocking.
void system_file_prompt(std::function<void(std::vector<std::filesystem::path>)> answer) {
    auto* dialog = new QFileDialog(QApplication::activeWindow());
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Selection and rejection both close the dialog; answer only once.
    auto pending = std::make_shared<std::function<void(std::vector<std::filesystem::path>)>>(std::move(answer));
    auto reply = [pending](std::vector<std::filesystem::path> paths) {
        if (!*pending) return;
        auto fn = std::move(*pending);
        *pending = nullptr;
        fn(std::move(paths));
    };
    QObject::connect(dialog, &QFileDialog::filesSelected, dialog, [reply](const QStringList& files) {
        std::vector<std::filesystem::path> paths;
        for (const QString& file : files) paths.emplace_back(file.toStdU16String());
        reply(std::move(paths));
    });
    QObject::connect(dialog, &QDialog::rejected, dialog, [reply] { reply({}); });
    dialog->open();
}

}  // namespace

void AppState::update_settings(const std::function<void(Settings&)>& edit) {
    Settings next = settings;
    edit(next);
    next.normalize(total_memory_mb);
    settings = std::move(next);
    notify(Topic::Settings);

    // The task owns its copy and path; replacing it cancels the older one
    // while it waits, so only the last edit of a burst is written. Once its
    // write has started, that write runs to its end and its result is dropped.
    settings_save_task = spawn_foreground(
        this,
        [copy = settings, path = core.data_dir.settings_file(), delay = settings_save_delay](
            std::stop_token stop) -> Result<void> {
            if (!runtime::sleep_for(delay, stop)) return ok();  // replaced: never applied
            auto write = runtime::spawn_blocking([copy, path] { return save_settings_blocking(copy, path); });
            auto written = write.get(stop);
            if (!written) return ok();  // replaced while writing: never applied
            return std::move(*written);
        },
        [](Result<void> written) {
            if (!written) warn_save_failed(written.error());
        });
}

void AppState::update_settings(Settings replacement) {
    update_settings([&](Settings& s) { s = std::move(replacement); });
}

void AppState::reset_java_path() {
    update_settings([](Settings& s) { s.java_path.reset(); });
}

void AppState::set_fullscreen(bool on) {
    update_settings([on](Settings& s) { s.fullscreen = on; });
}

void AppState::set_auto_connect(bool on) {
    update_settings([on](Settings& s) { s.auto_connect = on; });
}

void AppState::set_after_launch(AfterLaunch after) {
    update_settings([after](Settings& s) { s.after_launch = after; });
}

void AppState::select_server(const std::string& server_id) {
    // Choosing the server already shown only returns home, even during a
    // launch, and writes nothing.
    const api::GameServer* current = selected_server();
    const bool same = current && current->id == server_id;
    if (!same) {
        if (std::holds_alternative<launch::Preparing>(launch_state)) return;
        // Stored as given: the list may be loading, failed, or out of date.
        update_settings([&](Settings& s) { s.selected_server = server_id; });
    }
    page = Page::Home;
    load_news();
    notify(Topic::Page);
}

void AppState::select_profile(const std::string& profile_id) {
    if (std::holds_alternative<launch::Preparing>(launch_state)) return;
    if (!std::holds_alternative<servers::Loaded>(servers)) return;
    const api::GameServer* server = selected_server();
    if (!server) return;
    const std::string server_id = server->id;
    update_settings([&](Settings& s) { s.selected_profiles[server_id] = profile_id; });
}

void AppState::set_language(Language language) {
    update_settings([language](Settings& s) { s.language = language; });
    const Locale locale = resolve_locale(language);
    if (locale == current_locale()) return;
    set_current_locale(locale);
    // News are per language: drop them all and ask again for the shown one.
    news.clear();
    load_news();
    // Every text is shown again in the new language, the state's messages
    // with them: they are written when read.
    notify(Topic::Language | Topic::News);
}

void AppState::choose_java() {
    const FilePrompt& prompt = java_file_prompt ? java_file_prompt : FilePrompt(system_file_prompt);
    QPointer<AppState> self(this);
    prompt([self](std::vector<std::filesystem::path> paths) {
        // Cancelled, nothing chosen, or the state is gone: no effect.
        if (!self || paths.empty()) return;
        // Stored as chosen, without checking that it is a Java executable.
        std::filesystem::path chosen = std::move(paths.front());
        self->update_settings([&](Settings& s) { s.java_path = chosen; });
    });
}

void AppState::save_settings_now() {
    ForegroundTask pending = std::move(settings_save_task);
    if (!pending.valid()) return;  // no edit since start, or already written here
    pending.reset();
    if (auto written = settings.save(core.data_dir.settings_file()); !written) warn_save_failed(written.error());
}

}  // namespace larkeno::app
