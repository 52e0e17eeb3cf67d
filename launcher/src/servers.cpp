#include "state.h"

namespace larkeno::app {

void AppState::load_profiles() {}
void AppState::load_news() {}
void AppState::load_image(const std::string&) {}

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
    if (auto chosen = settings.selected_profiles.find(server->id); chosen != settings.selected_profiles.end()) {
        for (const auto& profile : server->profiles)
            if (profile.id == chosen->second) return &profile;
    }
    return &server->profiles.front();
}

const NewsState* AppState::selected_news() const {
    static const NewsState loading = news::Loading{};
    const api::GameServer* server = selected_server();
    if (!server) return nullptr;
    auto entry = news.find(server->id);
    return entry != news.end() ? &entry->second : &loading;
}

}  // namespace larkeno::app
