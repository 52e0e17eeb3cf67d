/*
 * Completes a device sign-in: it polls the API until the user has approved, then reads the account
 * and stores the session. finish_sign_in() runs these steps in order, and a failure in one ends
 * the sign-in before the next. Time and waiting go through PollClock, so the polling loop can run
 * on a substitute clock.
 */
#include "auth/device.h"

#include "log.h"
#include "runtime.h"

#include <limits>
#include <utility>

namespace larkeno::auth {

namespace {

constexpr std::string_view log_target = "larkeno_core::auth";

// Cancellation travels as a network error with its own kind, so callers must look at the kind to
// tell it from a failed connection.
CoreError cancelled() {
    HttpError e;
    e.kind = HttpError::Kind::Cancelled;
    e.text = "sign-in cancelled";
    return CoreError::network(std::move(e));
}

// now + seconds, saturating at the latest representable instant: a server
// may send any 64-bit lifetime.
PollClock::TimePoint add_saturating(PollClock::TimePoint now, std::uint64_t seconds) {
    using Duration = PollClock::TimePoint::duration;
    auto room = std::chrono::duration_cast<std::chrono::seconds>(PollClock::TimePoint::max() - now).count();
    // The comparison comes before the signed cast and the conversion to clock ticks, either of
    // which could overflow. With 100 seconds of room, 99 is added and 100 gives the maximum.
    if (room <= 0 || seconds >= static_cast<std::uint64_t>(room)) return PollClock::TimePoint::max();
    return now + std::chrono::duration_cast<Duration>(std::chrono::seconds(static_cast<std::int64_t>(seconds)));
}

}  // namespace

PollClock PollClock::system() {
    return PollClock{
        [] { return std::chrono::steady_clock::now(); },
        [](std::chrono::nanoseconds d, std::stop_token stop) { return runtime::sleep_for(d, std::move(stop)); },
    };
}

Result<std::string> poll_device_token(const api::ApiClient& api, const api::DeviceAuthorization& authorization,
                                      std::stop_token stop, const PollClock& clock) {
    const PollClock::TimePoint deadline = add_saturating(clock.now(), authorization.expires_in);
    // Zero would poll without a pause, so it becomes one second; larger values are cut to
    // max_poll_interval.
    std::uint64_t interval = authorization.interval == 0 ? 1 : std::min(authorization.interval, max_poll_interval);
    std::uint32_t failures = 0;

    for (;;) {
        // The interval only grows by a few seconds per answer; it cannot
        // approach the range of the duration type.
        if (!clock.sleep(std::chrono::seconds(static_cast<std::int64_t>(interval)), stop)) return cancelled();
        // Checked after the wait, so no request is sent once the code has expired.
        if (clock.now() >= deadline) return error::SignInExpired{};

        auto answer = api.request_device_token(authorization.device_code, stop);
        // A stop request wins over whatever arrived, even a token.
        if (stop.stop_requested()) return cancelled();
        if (answer) {
            switch (answer->kind) {
                case api::DeviceTokenAnswer::Kind::Token:
                    return std::move(answer->access_token);
                case api::DeviceTokenAnswer::Kind::Pending:
                    failures = 0;
                    continue;
                case api::DeviceTokenAnswer::Kind::SlowDown:
                    failures = 0;
                    interval += slow_down_step;
                    continue;
            }
        }
        const CoreError& error = answer.error();
        const auto* network = error.get_if<error::Network>();
        // Only network errors are retried. The counter is reset by a pending or slow-down answer,
        // so it measures consecutive failures: if the limit were 3, the fourth would be returned.
        if (!network || failures == max_poll_failures) return std::move(answer).error();
        ++failures;
        log::warn(log_target, "device token poll failed",
                  {{"error", network->error.message()}, {"failures", std::to_string(failures)}});
    }
}

Result<SignIn> finish_sign_in(SessionStore store, api::ApiClient api, api::DeviceAuthorization authorization,
                              std::stop_token stop, const PollClock& clock) {
    std::string token = LK_TRY(poll_device_token(api, authorization, stop, clock));
    // The account is read before saving, so a token that fails here is not stored.
    api::User user = LK_TRY(api.me(token, stop));

    // Once started, the save runs to its end even if this sign-in is dropped.
    auto save = runtime::spawn_blocking([store = std::move(store), token]() { return store.save(token); });
    auto saved = save.get(stop);
    if (!saved) return CoreError::other("the session save was abandoned");
    // The outer result told whether the save finished; this one tells whether it succeeded.
    LK_TRY(std::move(*saved));
    return SignIn{std::move(token), std::move(user)};
}

}  // namespace larkeno::auth
