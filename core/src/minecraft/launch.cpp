#include "minecraft/launch.h"

#include "ascii.h"
#include "log.h"
#include "platform.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <system_error>
#include <utility>
#include <variant>

namespace larkeno::minecraft::launch {

namespace {

constexpr std::string_view pipeline_target = "larkeno_core::pipeline";

}  // namespace

FeatureSet launch_features(const LaunchSpec& spec) {
    FeatureSet features;
    if (spec.resolution) features.emplace(feature_custom_resolution);
    if (spec.quick_play) features.emplace(feature_quick_play_multiplayer);
    return features;
}

Result<std::string> normalize_uuid(std::string_view text) {
    std::string out;
    out.reserve(32);
    for (char c : text) {
        if (c == '-') continue;
        if (!ascii::is_hex_digit(c) || out.size() == 32) return CoreError::invalid_data("player profile", "invalid UUID");
        out.push_back(ascii::lower(c));
    }
    if (out.size() != 32) return CoreError::invalid_data("player profile", "invalid UUID");
    return out;
}

Result<LaunchVariables> launch_variables(const LaunchSpec& spec) {
    // First: returning from inside the list below would leak its built entries.
    std::string uuid = LK_TRY(normalize_uuid(spec.player_uuid));
    const auto& version = spec.installed_version;
    std::string classpath;
    for (std::size_t i = 0; i < version.classpath.size(); ++i) {
        if (i > 0) classpath += classpath_separator;
        classpath += path_display(version.classpath[i]);
    }
    const std::string width = spec.resolution ? std::to_string(spec.resolution->width) : "0";
    const std::string height = spec.resolution ? std::to_string(spec.resolution->height) : "0";

    return LaunchVariables{
        {"natives_directory", path_display(spec.game_dir / "natives")},
        {"launcher_name", std::string(launcher_name)},
        {"launcher_version", std::string(launcher_version)},
        {"classpath", std::move(classpath)},
        {"classpath_separator", std::string(classpath_separator)},
        {"library_directory", path_display(spec.data_dir.libraries_dir())},
        {"auth_player_name", spec.player_name},
        {"auth_uuid", std::move(uuid)},
        {"auth_access_token", spec.access_token},
        {"auth_xuid", ""},
        {"clientid", ""},
        {"user_type", "msa"},
        {"user_properties", "{}"},
        {"version_name", version.id},
        {"version_type", "release"},
        {"game_directory", path_display(spec.game_dir)},
        {"assets_root", path_display(spec.data_dir.assets_dir())},
        {"assets_index_name", version.asset_index},
        {"resolution_width", width},
        {"resolution_height", height},
        {"quickPlayMultiplayer", spec.quick_play.value_or("")},
    };
}

std::string substitute_variables(std::string_view text, const LaunchVariables& variables) {
    std::string out;
    out.reserve(text.size());
    for (;;) {
        const auto open = text.find("${");
        if (open == std::string_view::npos) break;
        const auto close = text.find('}', open + 2);
        if (close == std::string_view::npos) break;
        out += text.substr(0, open);
        // A second "${" before the "}" is part of the name, which then
        // matches nothing.
        if (auto it = variables.find(text.substr(open + 2, close - open - 2)); it != variables.end()) out += it->second;
        text.remove_prefix(close + 1);
    }
    out += text;
    return out;
}

void expand_arguments(const std::vector<Argument>& arguments, const FeatureSet& features,
                      const LaunchVariables& variables, std::vector<std::string>& out) {
    const install::RuleEnvironment env{.features = features};
    for (const auto& argument : arguments) {
        if (const auto* plain = std::get_if<std::string>(&argument)) {
            out.push_back(substitute_variables(*plain, variables));
            continue;
        }
        const auto& conditional = std::get<ConditionalArgument>(argument);
        if (!install::rules_allow(env, conditional.rules)) continue;
        for (const auto& text : conditional.value.texts) out.push_back(substitute_variables(text, variables));
    }
}

Result<LaunchCommand> build_launch_command(const LaunchSpec& spec) {
    const FeatureSet features = launch_features(spec);
    const LaunchVariables variables = LK_TRY(launch_variables(spec));
    const auto& version = spec.installed_version;

    std::vector<std::string> args;
    args.push_back("-Xms" + std::to_string(std::min(spec.memory_min_mb, spec.memory_max_mb)) + "M");
    args.push_back("-Xmx" + std::to_string(spec.memory_max_mb) + "M");
    args.insert(args.end(), spec.profile_jvm_args.begin(), spec.profile_jvm_args.end());
    args.insert(args.end(), spec.extra_jvm_args.begin(), spec.extra_jvm_args.end());
    if (spec.agent) {
        args.push_back("-javaagent:" + path_display(spec.agent->jar_path) + "=" + spec.agent->api_url);
        args.push_back("-Dauthlibinjector.side=client");
        if (spec.agent->prefetched) args.push_back("-Dauthlibinjector.yggdrasil.prefetched=" + *spec.agent->prefetched);
    }
    expand_arguments(version.jvm_arguments, features, variables, args);
    args.push_back(version.main_class);
    expand_arguments(version.game_arguments, features, variables, args);
    if (spec.fullscreen) args.push_back("--fullscreen");

    return LaunchCommand{
        .program = spec.java_executable,
        .args = std::move(args),
        .working_dir = spec.game_dir,
        .access_token = spec.access_token,
    };
}

std::vector<std::string> redact_args(const std::vector<std::string>& args, std::string_view token) {
    std::vector<std::string> out;
    out.reserve(args.size());
    for (const auto& arg : args) {
        if (token.empty()) {
            out.push_back(arg);
            continue;
        }
        std::string redacted;
        std::string_view rest = arg;
        for (auto at = rest.find(token); at != std::string_view::npos; at = rest.find(token)) {
            redacted += rest.substr(0, at);
            redacted += redacted_placeholder;
            rest.remove_prefix(at + token.size());
        }
        redacted += rest;
        out.push_back(std::move(redacted));
    }
    return out;
}

void log_game_start(const LaunchCommand& command) {
    // The redacted copy is made only when the event goes somewhere.
    if (!log::enabled(log::Level::Info, pipeline_target)) return;
    const nlohmann::json args = redact_args(command.args, command.access_token);
    log::info(pipeline_target, "starting the game",
              {{"program", path_display(command.program)},
               {"args", args.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)}});
}

Result<GameProcess> spawn_game(const LaunchCommand& command, const std::filesystem::path& log_path) {
    std::error_code ec;
    if (log_path.has_parent_path()) {
        platform::create_directories(log_path.parent_path(), ec);
        if (ec) return CoreError::io(log_path.parent_path(), ec);
    }
    platform::create_directories(command.working_dir, ec);
    if (ec) return CoreError::io(command.working_dir, ec);
    // Empty: it exists because the natives_directory variable points there.
    const auto natives = command.working_dir / "natives";
    std::filesystem::create_directory(natives, ec);
    if (ec) return CoreError::io(natives, ec);

    return platform::spawn_process({command.program, command.args, command.working_dir}, log_path);
}

}  // namespace larkeno::minecraft::launch
