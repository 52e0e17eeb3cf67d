#include "state.h"

#include "i18n.h"
#include "log.h"
#include "pipeline.h"
#include "runtime.h"

#include <QPointer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string_view>
#include <utility>

namespace larkeno::app {
namespace {

constexpr std::string_view log_target = "larkeno_launcher::state";
// The progress reaches the GUI at most this often, whatever the pipeline writes.
constexpr std::chrono::milliseconds progress_pause{50};

using pipeline::GameProcess;
using StateRef = std::shared_ptr<QPointer<AppState>>;

// A started game handed from the launch task to the GUI thread exactly once:
// by the result closure, or, when the launch was cancelled after the process
// had already been started (which the pipeline cannot take back), by the
// stop callback, so that a running game is never left unfollowed.
struct StartedGame {
    explicit StartedGame(GameProcess g) : game(std::move(g)) {}
    std::optional<GameProcess> take() {
        std::lock_guard lock(mutex);
        std::optional<GameProcess> out = std::move(game);
        game.reset();
        return out;
    }
    std::mutex mutex;
    std::optional<GameProcess> game;
};

using StopGuard = std::stop_callback<std::function<void()>>;

// What the launch task hands to its result closure.
struct LaunchDone {
    std::optional<CoreError> error;  // none: a finished verification or a started game
    std::shared_ptr<StartedGame> started;
    std::unique_ptr<StopGuard> on_cancel;  // released by the result closure before it takes the game
};

void follow_game(AppState& state, GameProcess game, QString profile_name);

// A game whose launch was cancelled once its process existed: followed like
// any other unless another launch has begun meanwhile.
void adopt_started_game(AppState& state, GameProcess game, QString profile_name) {
    if (std::holds_alternative<launch::Preparing>(state.launch_state) ||
        std::holds_alternative<launch::Running>(state.launch_state)) {
        log::warn(log_target, "a game started by a cancelled launch is left unfollowed",
                  {{"pid", std::to_string(game.id())}});
        return;
    }
    follow_game(state, std::move(game), std::move(profile_name));
}

void apply_exit(AppState& state, const Result<std::int32_t>& exit) {
    if (!exit) {
        state.set_launch_state(launch::Failed{Message(exit.error())});
    } else if (*exit == 0) {
        state.set_launch_state(launch::Idle{});
    } else {
        state.set_launch_state(launch::Failed{Message("launch.crashed", {{"code", QString::number(*exit)}})});
    }
    Q_EMIT state.game_event(GameEvent::GameExited);
    state.notify(Topic::Launch);
}

// Running, GameStarted, then the wait for the game's exit in the launch slot,
// where it stays until the next launch.
void follow_game(AppState& state, GameProcess game, QString profile_name) {
    state.set_launch_state(launch::Running{std::move(profile_name)});
    Q_EMIT state.game_event(GameEvent::GameStarted);
    state.notify(Topic::Launch);
    state.launch_job = spawn_foreground(
        &state,
        [game = std::move(game)](std::stop_token stop) mutable { return game.wait(stop); },
        [&state](std::optional<Result<std::int32_t>> exit) {
            if (exit) apply_exit(state, *exit);
        });
}

// Copies the shared progress into `launch_state` while it is Preparing: wait
// for a value not seen yet, hand it to the GUI thread, pause, again. Ends
// when the pipeline has dropped every sender, or when the task is dropped.
ForegroundTask start_progress_task(AppState& state, ProgressReceiver receiver) {
    StateRef self = std::make_shared<QPointer<AppState>>(&state);
    return spawn_foreground(
        &state,
        [receiver = std::move(receiver), self](std::stop_token stop) mutable {
            while (receiver.changed(stop) == ProgressReceiver::Wait::Changed) {
                const ProgressValue value = receiver.borrow_and_update();
                GuiExecutor::post([self, stop, value] {
                    // A value read before the task was dropped belongs to an
                    // old launch and is not applied.
                    if (stop.stop_requested() || !*self) return;
                    AppState& s = **self;
                    if (auto* preparing = std::get_if<launch::Preparing>(&s.launch_state)) {
                        preparing->progress = value;
                        s.notify(Topic::Progress);
                    }
                });
                if (!runtime::sleep_for(progress_pause, stop)) return;
            }
        },
        [] {});
}

ForegroundTask start_launch_task(AppState& state, pipeline::LaunchRequest request, Progress sender, QString name) {
    StateRef self = std::make_shared<QPointer<AppState>>(&state);
    const bool verify_only = request.verify_only;
    return spawn_foreground(
        &state,
        [core = state.core, request = std::move(request), sender = std::move(sender), self,
         name](std::stop_token stop) mutable {
            LaunchDone done;
            // The sender goes with the call: once it returns, the progress task ends.
            auto outcome = pipeline::run_launch(core, request, std::move(sender), stop);
            if (!outcome) {
                done.error = std::move(outcome).error();
                return done;
            }
            if (outcome->game) {
                done.started = std::make_shared<StartedGame>(std::move(*outcome->game));
                done.on_cancel = std::make_unique<StopGuard>(stop, [started = done.started, self, name] {
                    std::optional<GameProcess> game = started->take();
                    if (!game) return;
                    auto handed = std::make_shared<GameProcess>(std::move(*game));
                    GuiExecutor::post([self, handed, name] {
                        if (*self) adopt_started_game(**self, std::move(*handed), name);
                    });
                });
            }
            return done;
        },
        [&state, verify_only, name](LaunchDone done) {
            done.on_cancel.reset();
            if (done.error) {
                const CoreError& e = *done.error;
                log::error(log_target, "launch failed", {{"error", e.message()}});
                if (e.is<error::Unauthorized>()) {
                    state.set_launch_state(launch::Idle{});
                    state.end_session(Message("login.session_expired"));
                } else if (verify_only) {
                    state.set_launch_state(launch::Idle{});
                    state.launch_notice = Notice{Message(e), NoticeKind::Error};
                } else {
                    state.set_launch_state(launch::Failed{Message(e)});
                }
                state.notify(Topic::Launch);
                return;
            }
            std::optional<GameProcess> game = done.started ? done.started->take() : std::nullopt;
            if (!game) {
                state.set_launch_state(launch::Idle{});
                state.launch_notice = Notice{Message("launch.verified"), NoticeKind::Success};
                state.notify(Topic::Launch);
                return;
            }
            follow_game(state, std::move(*game), name);
        });
}

}  // namespace

void AppState::launch(LaunchMode mode) {
    if (std::holds_alternative<launch::Preparing>(launch_state) ||
        std::holds_alternative<launch::Running>(launch_state))
        return;
    if (mode == LaunchMode::Play && update_required()) return;
    const std::string* token = session_token();
    const api::Profile* profile = selected_profile();
    if (!token || !profile) return;

    const bool verify_only = mode == LaunchMode::Verify;
    // Copies: later edits of the settings or the server list never reach a running launch.
    pipeline::LaunchRequest request{*profile, settings, *token, verify_only};
    QString profile_name = QString::fromStdString(profile->name);
    ProgressChannel channel = Progress::channel();

    launch_notice.reset();
    launch_state = launch::Preparing{verify_only, channel.receiver.snapshot()};
    notify(Topic::Launch);

    progress_task = start_progress_task(*this, std::move(channel.receiver));
    launch_job = start_launch_task(*this, std::move(request), std::move(channel.sender), std::move(profile_name));
}

void AppState::cancel_launch() {
    if (!std::holds_alternative<launch::Preparing>(launch_state)) return;
    // Dropping the task stops the pipeline at its next wait.
    ForegroundTask job = std::move(launch_job);
    job.reset();
    set_launch_state(launch::Idle{});
    notify(Topic::Launch);
}

void AppState::dismiss_launch_error() {
    if (!std::holds_alternative<launch::Failed>(launch_state)) return;
    set_launch_state(launch::Idle{});
    notify(Topic::Launch);
}

void AppState::set_launch_state(LaunchState state) {
    progress_task.reset();
    launch_state = std::move(state);
}

}  // namespace larkeno::app
