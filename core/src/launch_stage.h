#pragma once
// The numbered stages of a launch as the progress value carries them. A
// launch passes through Preparing, Game, Assets, Java (only when a runtime
// must be installed), Mods, Session and Starting (Play only).

#include "progress.h"

#include <cstdint>

namespace larkeno {

enum class LaunchStage : std::uint8_t {
    Preparing = 0,
    Java = 1,
    Game = 2,
    Assets = 3,
    Mods = 4,
    Session = 5,
    Starting = 6,
};

constexpr std::uint8_t stage_number(LaunchStage stage) { return static_cast<std::uint8_t>(stage); }

// Enters `stage`; the byte counters start again from 0.
inline void set_stage(Progress& progress, LaunchStage stage) { progress.set_stage(stage_number(stage)); }

}  // namespace larkeno
