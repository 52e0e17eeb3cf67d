#include "skin_ops.h"

#include "files.h"
#include "i18n.h"
#include "log.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QPointer>
#include <climits>
#include <system_error>

namespace larkeno::app {

namespace {

constexpr std::string_view kLogTarget = "larkeno_launcher::state";
// The picked file and the account's skin are shown at these scales:
// 320×640 body previews and a 128×128 head.
constexpr std::uint32_t kBodyScale = 20;
constexpr std::uint32_t kHeadScale = 16;

std::filesystem::path path_from_qt(const QString& file) {
#ifdef _WIN32
    return std::filesystem::path(file.toStdWString());
#else
    // The file system's own bytes, also for names that are not UTF-8.
    return std::filesystem::path(QFile::encodeName(file).toStdString());
#endif
}

// The platform's file dialog for one existing file, any type (the file's
// content decides). Not modal for the event loop: the answer arrives through `done`.
void open_skin_file_dialog(std::function<void(std::optional<std::filesystem::path>)> done) {
    auto* dialog = new QFileDialog(QApplication::activeWindow());
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog,
                     [done](const QString& file) { done(file.isEmpty() ? std::nullopt : std::optional(path_from_qt(file))); });
    dialog->open();
}

bool is_unavailable_status(std::uint16_t status) { return status == 404 || status == 405 || status == 501; }

}  // namespace

std::optional<QImage> to_png_image(const skin::RgbaImage& image) {
    const auto expected = std::size_t(image.width) * image.height * 4;
    if (image.width == 0 || image.height == 0 || image.pixels.size() != expected) return std::nullopt;
    if (image.width > std::uint32_t(INT_MAX / 4) || image.height > std::uint32_t(INT_MAX)) return std::nullopt;
    const QImage view(image.pixels.data(), int(image.width), int(image.height), int(image.width * 4),
                      QImage::Format_RGBA8888);
    // A deep copy: the pixels belong to `image`.
    QImage copy = view.copy();
    if (copy.isNull()) return std::nullopt;
    return copy;
}

std::optional<PickedSkin> PickedSkin::create(std::string bytes, skin::RgbaImage skin, api::SkinVariant model) {
    auto preview = to_png_image(skin::render_body_preview(skin, model, kBodyScale));
    if (!preview) return std::nullopt;
    return PickedSkin{std::move(bytes), std::move(skin), std::move(*preview)};
}

Result<SkinFile> read_skin_file(const std::filesystem::path& path) {
    // Unreadable metadata counts as too large: nothing is read without a
    // known size (a directory or a device has none).
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec || size > skin::kMaxSkinFileSize) return CoreError::invalid_data("skin", "file is too large");
    std::string bytes = LK_TRY(read_file(path));
    skin::RgbaImage decoded = LK_TRY(skin::validate_skin_file(std::string_view(bytes)));
    return SkinFile{std::move(bytes), std::move(decoded)};
}

Result<CurrentSkin> load_current_skin_task(const api::ApiClient& api, const std::string& url, api::SkinVariant model,
                                           std::stop_token stop) {
    std::string bytes = LK_TRY(api.fetch_image(url, stop));
    skin::RgbaImage image = LK_TRY(skin::validate_skin_file(std::string_view(bytes)));
    CurrentSkin out;
    out.body = to_png_image(skin::render_body_preview(image, model, kBodyScale));
    out.head = to_png_image(skin::render_head(image, kHeadScale));
    return out;
}

void AppState::choose_skin_file() {
    QPointer<AppState> self(this);
    auto done = [self](std::optional<std::filesystem::path> path) {
        if (self && path && !path->empty()) self->load_skin_file(std::move(*path));
    };
    if (skin_file_prompt) {
        skin_file_prompt(std::move(done));
    } else {
        open_skin_file_dialog(std::move(done));
    }
}

void AppState::load_skin_file(std::filesystem::path path) {
    // Applied whatever the session is by then: a pick is not tied to a token.
    spawn_blocking_foreground(
        this, [path = std::move(path)] { return read_skin_file(path); },
        [this](Result<SkinFile> file) {
            if (!file) {
                // The reason stays private: every unusable file gets the same text.
                skin_notice = Notice{Message("skin.invalid"), NoticeKind::Error};
            } else {
                skin_notice.reset();
                picked_skin = PickedSkin::create(std::move(file->bytes), std::move(file->skin), skin_model);
            }
            notify(Topic::Skin);
        })
        .detach();
}

void AppState::discard_skin_file() {
    picked_skin.reset();
    notify(Topic::Skin);
}

void AppState::upload_skin() {
    const std::string* current = session_token();
    if (!current || !picked_skin || skin_busy) return;
    std::string token = *current;
    skin_busy = true;
    skin_notice.reset();
    notify(Topic::Skin);
    spawn_foreground(
        this,
        [api = core.api, token, bytes = picked_skin->bytes, model = skin_model](std::stop_token stop) mutable {
            return api.upload_skin(token, std::move(bytes), model, stop);
        },
        [this, token](Result<api::Skin> result) {
            auto* signed_in = std::get_if<session::SignedIn>(&session);
            if (!signed_in || signed_in->token != token) return;
            skin_busy = false;
            if (result) {
                signed_in->user.skin = std::move(*result);
                picked_skin.reset();
                skin_notice = Notice{Message("skin.uploaded"), NoticeKind::Success};
                load_current_skin();
            } else {
                skin_request_failed(result.error());
            }
            // The account's skin is part of the signed-in user.
            notify(Topic::Skin | Topic::Session);
        })
        .detach();
}

void AppState::remove_skin() {
    const std::string* current = session_token();
    if (!current || skin_busy) return;
    std::string token = *current;
    skin_busy = true;
    skin_notice.reset();
    notify(Topic::Skin);
    spawn_foreground(
        this, [api = core.api, token](std::stop_token stop) { return api.remove_skin(token, stop); },
        [this, token](Result<void> result) {
            auto* signed_in = std::get_if<session::SignedIn>(&session);
            if (!signed_in || signed_in->token != token) return;
            skin_busy = false;
            if (result) {
                signed_in->user.skin.reset();
                current_skin = CurrentSkin{};
                skin_notice = Notice{Message("skin.removed"), NoticeKind::Success};
            } else {
                skin_request_failed(result.error());
            }
            // The account's skin is part of the signed-in user.
            notify(Topic::Skin | Topic::Session);
        })
        .detach();
}

void AppState::skin_request_failed(const CoreError& error) {
    log::warn(kLogTarget, "skin request failed", {{"error", error.message()}});
    if (const auto* api_error = error.get_if<error::Api>(); api_error && is_unavailable_status(api_error->status)) {
        skin_notice = Notice{Message("skin.unavailable"), NoticeKind::Error};
    } else if (error.is<error::Unauthorized>()) {
        end_session(Message("login.session_expired"));
    } else {
        skin_notice = Notice{Message(error), NoticeKind::Error};
    }
}

void AppState::load_current_skin() {
    const auto* signed_in = std::get_if<session::SignedIn>(&session);
    if (!signed_in) return;
    if (!signed_in->user.skin) {
        // The callers notify.
        current_skin = CurrentSkin{};
        return;
    }
    const api::Skin& skin = *signed_in->user.skin;
    skin_model = skin.variant;
    spawn_foreground(
        this,
        [api = core.api, url = skin.url, model = skin.variant](std::stop_token stop) {
            return load_current_skin_task(api, url, model, stop);
        },
        [this, token = signed_in->token](Result<CurrentSkin> result) {
            const std::string* current = session_token();
            if (!current || *current != token) return;
            if (result) {
                current_skin = std::move(*result);
            } else {
                log::warn(kLogTarget, "unable to load the current skin", {{"error", result.error().message()}});
            }
            notify(Topic::Skin);
        })
        .detach();
}

void AppState::set_skin_model(api::SkinVariant model) {
    // An upload in flight keeps the model it started with.
    skin_model = model;
    if (picked_skin) {
        PickedSkin old = std::move(*picked_skin);
        picked_skin = PickedSkin::create(std::move(old.bytes), std::move(old.skin), model);
    }
    notify(Topic::Skin);
}

}  // namespace larkeno::app
