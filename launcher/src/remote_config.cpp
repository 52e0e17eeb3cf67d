#include "lib.h"
#include "log.h"
#include "runtime.h"
#include "semver.h"
#include "state.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

namespace larkeno::app {

namespace {

constexpr std::string_view log_target = "larkeno_launcher::state";

}  // namespace

void AppState::load_remote_config() {
    spawn_foreground(
        this,
        [api = core.api](std::stop_token stop) {
            auto received = api.remote_config(std::move(stop));
            // Logged here so that a failure is seen even when the window has
            // closed meanwhile.
            if (!received)
                log::warn(log_target, "unable to load the launcher configuration",
                          {{"error", received.error().message()}});
            return received;
        },
        [this](Result<api::RemoteConfig> received) {
            if (!received) return;
            api::RemoteConfig config = std::move(*received);
            // No links in the answer: the configured ones stay.
            if (config.socials.empty()) config.socials = std::move(remote_config.socials);
            remote_config = std::move(config);
            notify(Topic::Remote);
        })
        .detach();
}

void AppState::report_launcher_start() {
    // The answer counts for nothing but a debug line; the state is not involved.
    runtime::spawn_detached([api = core.api](std::stop_token stop) {
        if (auto reported = api.report_event(std::move(stop)); !reported)
            log::debug(log_target, "unable to report the launcher start", {{"error", reported.error().message()}});
    });
}

bool version_below_minimum(std::string_view own, const std::optional<std::string>& minimum) {
    if (!minimum) return false;
    std::string_view text = *minimum;
    text.remove_prefix(std::min(text.find_first_not_of('v'), text.size()));
    const auto required = SemVer::parse(text);
    const auto parsed = SemVer::parse(own);
    if (!required || !parsed) return false;
    return compare_with_build(*parsed, *required) < 0;
}

bool AppState::update_required() const {
    return version_below_minimum(launcher_version, remote_config.min_launcher_version);
}

}  // namespace larkeno::app
