#pragma once
// Signing in with the OAuth 2.0 device authorization grant (RFC 8628): poll
// the token endpoint until the user has approved the code on the website,
// then fetch the account and keep the token in the session store.

#include "api.h"
#include "auth/session_store.h"
#include "error.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>

namespace larkeno::auth {

// Time as the poll sees it; tests substitute a virtual clock.
struct PollClock {
    using TimePoint = std::chrono::steady_clock::time_point;
    std::function<TimePoint()> now;
    // Waits `duration`; false when `stop` was requested first.
    std::function<bool(std::chrono::nanoseconds duration, std::stop_token stop)> sleep;

    // The monotonic clock and the runtime's cancellable sleep.
    static PollClock system();
};

// Transport failures in a row that the poll tolerates; one more ends it.
inline constexpr std::uint32_t max_poll_failures = 5;
// Bound of the server's initial interval, in seconds.
inline constexpr std::uint64_t max_poll_interval = 60;
// What each "slow_down" adds to the interval, in seconds.
inline constexpr std::uint64_t slow_down_step = 5;

// Polls the token endpoint until it gives a token, refuses, or the code
// expires. A stop request ends the poll at its current wait with a Cancelled
// network error.
Result<std::string> poll_device_token(const api::ApiClient& api, const api::DeviceAuthorization& authorization,
                                      std::stop_token stop = {}, const PollClock& clock = PollClock::system());

struct SignIn {
    std::string token;
    api::User user;
};

// The whole sign-in after the code has been shown: poll, fetch the account
// with the new token, then save the token on the blocking pool. Nothing is
// stored unless every step before the save succeeded.
Result<SignIn> finish_sign_in(SessionStore store, api::ApiClient api, api::DeviceAuthorization authorization,
                              std::stop_token stop = {}, const PollClock& clock = PollClock::system());

}  // namespace larkeno::auth
