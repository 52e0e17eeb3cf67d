// Self-update: the check at start and on request, and the install.
#include "state.h"

#include "lib.h"
#include "log.h"
#include "runtime_bridge.h"
#include "updater.h"

#include <QCoreApplication>

namespace larkeno::app {

namespace {
// The tests compare this text with the target of the logged entries.
constexpr std::string_view log_target = "larkeno_launcher::state";
}

// Sets the status at once, asks the server on a background thread and takes the answer back on the
// GUI thread. The flag matters only on failure: a requested check reports it, an automatic one
// goes back to Idle.
void AppState::check_for_update(bool manual) {
    if (!update::enabled(core.config.updater)) {
        update_status = UpdateStatus{UpdateStatusKind::Disabled, {}};
        notify(Topic::Update);
        return;
    }
    // A refused check changes nothing and notifies nobody.
    if (update_status.kind == UpdateStatusKind::Checking || update_status.kind == UpdateStatusKind::Installing) return;
    update_status = UpdateStatus{UpdateStatusKind::Checking, {}};
    notify(Topic::Update);

    // The background part captures its own values and not the state object, which belongs to the
    // GUI thread.
    spawn_blocking_foreground(
        this,
        [config = core.config.updater, base_url = core.api.base_url.str()] {
            return update::check_launcher_update(config, base_url, launcher_version);
        },
        [this, manual](Result<std::optional<update::UpdateDescriptor>> result) {
            if (!result) {
                log::warn(log_target, "update check failed", {{"error", result.error().message()}});
                update_status = UpdateStatus{manual ? UpdateStatusKind::Failed : UpdateStatusKind::Idle, {}};
            } else if (*result) {
                update_status = UpdateStatus{UpdateStatusKind::Available, QString::fromStdString((*result)->version)};
                // The other outcomes leave an earlier descriptor in place, so it can still be
                // installed after a check that failed or found nothing.
                pending_update = std::move(**result);
            } else {
                update_status = UpdateStatus{UpdateStatusKind::UpToDate, {}};
            }
            notify(Topic::Update);
        })
        .detach();
}

// Needs a descriptor from an earlier check, and neither a game being prepared or running nor
// another install. Otherwise it returns without a notification.
void AppState::install_update() {
    if (!pending_update) return;
    if (std::holds_alternative<launch::Preparing>(launch_state) || std::holds_alternative<launch::Running>(launch_state))
        return;
    if (update_status.kind == UpdateStatusKind::Installing) return;
    update_status = UpdateStatus{UpdateStatusKind::Installing, {}};
    notify(Topic::Update);

    spawn_blocking_foreground(
        this, [update = *pending_update] { return update::install_update_blocking(update); },
        [this, version = pending_update->version](Result<update::InstalledUpdate> installed) {
            // Collects the outcome of both steps, so a failed download and a failed start share
            // the error path below.
            Result<void> result = ok();
            if (installed) {
                // On Windows the process ends as soon as the installer has
                // started, with no quit hook: pending settings are written now.
                save_settings_now();
                log::info(log_target, "the update starts", {{"version", version}});
                result = update::start_installed(*installed);
                if (result) {
                    // The status stays Installing on this path, which keeps further checks and
                    // installs out until the process has ended.
                    QCoreApplication::quit();
                    return;
                }
            } else {
                result = std::move(installed).error();
            }
            log::error(log_target, "update failed", {{"error", result.error().message()}});
            update_status = UpdateStatus{UpdateStatusKind::Failed, {}};
            notify(Topic::Update);
        })
        .detach();
}

}  // namespace larkeno::app
