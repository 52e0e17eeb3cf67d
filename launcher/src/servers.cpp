// The server list of the signed-in account, the news of the selected server
// and the remote images the views draw, with the selection queries over them.
#include "state.h"

#include "i18n.h"
#include "log.h"

#include <QImage>
#include <stop_token>
#include <utility>

namespace larkeno::app {

namespace {

constexpr std::string_view log_target = "larkeno_launcher::state";

bool starts_with_at(std::string_view bytes, std::size_t offset, std::string_view prefix) {
    return bytes.size() >= offset + prefix.size() && bytes.substr(offset, prefix.size()) == prefix;
}

const char* qt_format_name(ImageFormat format) {
    switch (format) {
        case ImageFormat::Png: return "PNG";
        case ImageFormat::Jpeg: return "JPEG";
        case ImageFormat::Gif: return "GIF";
        case ImageFormat::WebP: return "WEBP";
    }
    return nullptr;
}

api::NewsLocale news_locale(Locale locale) {
    return locale == Locale::English ? api::NewsLocale::English : api::NewsLocale::French;
}

// Fetches one image and decodes it here, on the I/O worker, so the GUI thread
// never decodes. None when the fetch fails, the body is of no recognised
// format, or it does not decode as the format its signature announces.
std::optional<QImage> load_image_task(const ApiClient& api, const std::string& url, std::stop_token stop) {
    auto body = api.fetch_image(url, stop);
    std::optional<QImage> image;
    if (body) {
        if (auto format = detect_image_format(*body)) {
            QImage decoded;
            if (decoded.loadFromData(reinterpret_cast<const uchar*>(body->data()), static_cast<int>(body->size()),
                                     qt_format_name(*format)))
                image = std::move(decoded);
        }
    }
    // Only the address: the error of an image host is of no use to the user.
    if (!image) log::warn(log_target, "unable to load image", {{"url", url}});
    return image;
}

}  // namespace

std::optional<ImageFormat> detect_image_format(std::string_view bytes) {
    if (starts_with_at(bytes, 0, "\x89PNG")) return ImageFormat::Png;
    if (starts_with_at(bytes, 0, "\xFF\xD8\xFF")) return ImageFormat::Jpeg;
    if (starts_with_at(bytes, 0, "GIF8")) return ImageFormat::Gif;
    if (starts_with_at(bytes, 0, "RIFF") && starts_with_at(bytes, 8, "WEBP")) return ImageFormat::WebP;
    return std::nullopt;
}

std::vector<std::string> server_image_urls(const std::vector<api::GameServer>& list) {
    std::vector<std::string> urls;
    for (const auto& server : list) {
        if (server.logo_url) urls.push_back(*server.logo_url);
        for (const auto& profile : server.profiles)
            if (profile.image_url) urls.push_back(*profile.image_url);
    }
    return urls;
}

void AppState::load_profiles() {
    const std::string* current = session_token();
    if (!current) return;
    std::string token = *current;
    servers = servers::Loading{};
    notify(Topic::Servers);

    spawn_foreground(
        this, [api = core.api, token](std::stop_token stop) { return api.servers(token, stop); },
        [this, token](Result<std::vector<api::GameServer>> result) {
            // A list made for another session (signed out, or in again) is stale.
            const std::string* now = session_token();
            if (!now || *now != token) return;
            if (result) {
                for (const auto& url : server_image_urls(*result)) load_image(url);
                servers = servers::Loaded{std::move(*result)};
                load_news();
                notify(Topic::Servers);
            } else if (result.error().is<error::Unauthorized>()) {
                end_session(Message("login.session_expired"));
            } else {
                servers = servers::Failed{Message(result.error())};
                notify(Topic::Servers);
            }
        })
        .detach();
}

void AppState::load_news() {
    const api::GameServer* server = selected_server();
    if (!server) return;
    if (auto it = news.find(server->id); it != news.end() && !std::holds_alternative<news::Failed>(it->second)) return;

    std::string server_id = server->id;
    news[server_id] = news::Loading{};
    notify(Topic::News);

    const Locale locale = current_locale();
    spawn_foreground(
        this,
        [api = core.api, server_id, locale](std::stop_token stop) {
            return api.news(server_id, news_locale(locale), stop);
        },
        [this, server_id, locale](Result<api::NewsList> result) {
            // The language changed meanwhile: the news were cleared and asked
            // for again in the new one.
            if (current_locale() != locale) return;
            NewsState next;
            if (result) {
                for (const auto& item : result->items)
                    if (item.image_url) load_image(*item.image_url);
                next = news::Loaded{std::move(result->items)};
            } else {
                log::warn(log_target, "unable to load the news",
                          {{"error", result.error().message()}, {"server", server_id}});
                next = news::Failed{Message("home.news_error")};
            }
            // Stored under the server it was asked for, selected or not.
            news[server_id] = std::move(next);
            notify(Topic::News);
        })
        .detach();
}

void AppState::load_image(const std::string& url) {
    // Each URL text once per run: loaded, failed or in flight.
    if (!requested_images.insert(url).second) return;
    spawn_foreground(
        this, [api = core.api, url](std::stop_token stop) { return load_image_task(api, url, stop); },
        [this, url](std::optional<QImage> image) {
            // Images belong to no session and no language: always kept.
            if (image)
                images[url] = std::move(*image);
            else
                failed_images.insert(url);
            notify(Topic::Images);
        })
        .detach();
}

const QImage* AppState::image(const std::optional<std::string>& url) const {
    if (!url) return nullptr;
    auto found = images.find(*url);
    return found != images.end() ? &found->second : nullptr;
}

const api::GameServer* AppState::selected_server() const {
    const auto* loaded = std::get_if<servers::Loaded>(&servers);
    if (!loaded || loaded->servers.empty()) return nullptr;
    if (settings.selected_server) {
        for (const auto& server : loaded->servers)
            if (server.id == *settings.selected_server) return &server;
    }
    return &loaded->servers.front();
}

const api::Profile* AppState::selected_profile() const {
    const api::GameServer* server = selected_server();
    if (!server || server->profiles.empty()) return nullptr;
    if (auto it = settings.selected_profiles.find(server->id); it != settings.selected_profiles.end()) {
        for (const auto& profile : server->profiles)
            if (profile.id == it->second) return &profile;
    }
    return &server->profiles.front();
}

const NewsState* AppState::selected_news() const {
    static const NewsState not_requested = news::Loading{};
    const api::GameServer* server = selected_server();
    if (!server) return nullptr;
    auto it = news.find(server->id);
    return it != news.end() ? &it->second : &not_requested;
}

}  // namespace larkeno::app
