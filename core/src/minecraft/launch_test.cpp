#include "minecraft/launch.h"

#include "log.h"
#include "runtime.h"
#include "testkit/archive_builder.h"
#include "testkit/scoped_env.h"
#include "testkit/temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <functional>

namespace larkeno::minecraft::launch {
namespace {

namespace fs = std::filesystem;
using testkit::native;
using testkit::TempDir;
using Args = std::vector<std::string>;

// A version file as the game and the loader write them: plain arguments,
// rules on the build's operating system, and arguments behind features.
install::InstalledVersion small_version() {
    // The build's own system name goes into both rules, so both match on whichever platform the
    // test is built for: the "allow" entry is kept and the "disallow" entry dropped. The expected
    // lists therefore need no variant per platform.
    const std::string os(install::os_text(install::build_os));
    const std::string json = R"({
      "id": "fabric-loader-0.15.6-1.20.4",
      "arguments": {
        "jvm": [
          "-Djava.library.path=${natives_directory}",
          {"rules": [{"action": "allow", "os": {"name": ")" + os + R"("}}], "value": "-Dkept.on.this.os"},
          {"rules": [{"action": "disallow", "os": {"name": ")" + os + R"("}}], "value": "-Ddropped.on.this.os"},
          "-cp", "${classpath}"
        ],
        "game": [
          "--username", "${auth_player_name}", "--uuid", "${auth_uuid}",
          "--accessToken", "${auth_access_token}", "--version", "${version_name}",
          "--gameDir", "${game_directory}", "--assetsDir", "${assets_root}",
          "--assetIndex", "${assets_index_name}", "--userType", "${user_type}",
          "${launcher_name} ${launcher_version}",
          {"rules": [{"action": "allow", "features": {"has_custom_resolution": true}}],
           "value": ["--width", "${resolution_width}", "--height", "${resolution_height}"]},
          {"rules": [{"action": "allow", "features": {"is_quick_play_multiplayer": true}}],
           "value": "--quickPlayMultiplayer=${quickPlayMultiplayer}"},
          {"rules": [{"action": "allow", "features": {"is_demo_user": true}}], "value": "--demo"}
        ]
      }
    })";
    // Only the id and the two argument lists come from the JSON; the other fields are filled by
    // hand below. EXPECT is used because a fatal ASSERT needs a function that returns void.
    auto parsed = parse_version_json(json, "test version");
    EXPECT_TRUE(parsed.ok()) << parsed.error().message();
    install::InstalledVersion v;
    v.id = parsed->id;
    v.minecraft_version = "1.20.4";
    v.main_class = "net.fabricmc.loader.impl.launch.knot.KnotClient";
    v.classpath = {"/data/minecraft/libraries/a.jar", "/data/minecraft/libraries/b.jar", "/data/client.jar"};
    v.asset_index = "12";
    v.jvm_arguments = parsed->arguments.jvm;
    v.game_arguments = parsed->arguments.game;
    return v;
}

LaunchSpec base_spec() {
    LaunchSpec spec;
    spec.player_name = "Steve";
    // Upper case with dashes on purpose: the expected arguments hold the lower-case form without
    // dashes, so each command built from this specification also passes through the UUID
    // normalisation.
    spec.player_uuid = "069A79F4-44E9-4726-A5BE-FCA90E38AAF5";
    spec.access_token = "tok-secret-123";
    spec.java_executable = "/runtimes/java/bin/java";
    spec.game_dir = native("/data/instances/survival");
    spec.installed_version = small_version();
    spec.data_dir = DataDir{native("/data")};
    spec.memory_min_mb = 1024;
    spec.memory_max_mb = 4096;
    return spec;
}

// Joins the parts in the order given, so the expected lists can share the version's blocks and
// spell out only what stands before, between or after them.
Args concat(std::initializer_list<Args> parts) {
    Args out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Pins the whole order of the command line: memory limits, profile arguments, user arguments,
// agent, the version's JVM arguments, main class, the version's game arguments, and last the
// fullscreen switch. The JVM reads options only before the main class; whatever follows goes to
// the game, so a block on the wrong side changes its meaning.
TEST(LaunchCommand, FullArgumentList) {
    const std::string sep(classpath_separator);
#ifdef _WIN32
    EXPECT_EQ(sep, ";");
#endif
    const std::string classpath =
        "/data/minecraft/libraries/a.jar" + sep + "/data/minecraft/libraries/b.jar" + sep + "/data/client.jar";
    // The natives directory lies inside the game directory, not beside the shared libraries. Paths
    // built from directories go through path_display so that the expected text follows the
    // platform's own form.
    const Args version_jvm = {"-Djava.library.path=" + path_display(native("/data/instances/survival/natives")),
                              "-Dkept.on.this.os", "-cp", classpath};
    const Args main_class = {"net.fabricmc.loader.impl.launch.knot.KnotClient"};
    // "--version" takes the loader's id, not "1.20.4". The launcher name and version come from one
    // template with a space in it and stay one argument. Nothing for resolution, quick play or
    // demo appears, because those features are off in the base specification.
    const Args version_game = {"--username", "Steve", "--uuid", "069a79f444e94726a5befca90e38aaf5",
                               "--accessToken", "tok-secret-123", "--version", "fabric-loader-0.15.6-1.20.4",
                               "--gameDir", path_display(native("/data/instances/survival")),
                               "--assetsDir", path_display(native("/data/minecraft/assets")),
                               "--assetIndex", "12", "--userType", "msa", "larkeno-launcher " LARKENO_VERSION};
    // The agent's jar and the server address share one argument, joined by "="; the side property
    // follows as an argument of its own.
    const Args agent = {"-javaagent:/data/authlib-injector/authlib-injector-1.2.8.jar=https://auth.example.org/api/yggdrasil/",
                        "-Dauthlibinjector.side=client"};

    // Each case edits a fresh base specification, so no change carries over into the next case.
    struct Case {
        std::string name;
        std::function<void(LaunchSpec&)> change;
        Args expected;
    };
    // In the second case the minimum of 8192 exceeds the maximum of 4096. The minimum is lowered
    // to the maximum, giving "-Xms4096M -Xmx4096M", since a JVM refuses to start when its initial
    // heap is larger than its maximum.
    const std::vector<Case> cases = {
        {"nothing optional", [](LaunchSpec&) {},
         concat({{"-Xms1024M", "-Xmx4096M"}, version_jvm, main_class, version_game})},
        {"minimum above maximum", [](LaunchSpec& s) { s.memory_min_mb = 8192; },
         concat({{"-Xms4096M", "-Xmx4096M"}, version_jvm, main_class, version_game})},
        {"profile then user JVM arguments, as they stand",
         [](LaunchSpec& s) {
             // Placeholders in profile and user arguments are not substituted, although variables
             // with these names exist: "${classpath}" and "${auth_access_token}" must arrive
             // literally. The argument with a space must also stay a single element.
             s.profile_jvm_args = {"-XX:+UseG1GC", "-Dp=${classpath}"};
             s.extra_jvm_args = {"-Dwith space=a b", "-Dx=${auth_access_token}"};
         },
         concat({{"-Xms1024M", "-Xmx4096M", "-XX:+UseG1GC", "-Dp=${classpath}", "-Dwith space=a b",
                  "-Dx=${auth_access_token}"},
                 version_jvm, main_class, version_game})},
        {"agent after the user's arguments, before the version's",
         [](LaunchSpec& s) {
             s.extra_jvm_args = {"-Duser"};
             s.agent = authlib::AuthlibAgent{"/data/authlib-injector/authlib-injector-1.2.8.jar",
                                             "https://auth.example.org/api/yggdrasil/", std::nullopt};
         },
         concat({{"-Xms1024M", "-Xmx4096M", "-Duser"}, agent, version_jvm, main_class, version_game})},
        {"agent with prefetched metadata",
         [](LaunchSpec& s) {
             // The metadata is handed on unchanged in a third argument, directly after the side
             // property; the cases without it expect no such argument.
             s.agent = authlib::AuthlibAgent{"/data/authlib-injector/authlib-injector-1.2.8.jar",
                                             "https://auth.example.org/api/yggdrasil/", "eyJtZXRhIjp7fX0="};
         },
         concat({{"-Xms1024M", "-Xmx4096M"}, agent,
                 {"-Dauthlibinjector.yggdrasil.prefetched=eyJtZXRhIjp7fX0="}, version_jvm, main_class,
                 version_game})},
        {"custom resolution", [](LaunchSpec& s) { s.resolution = Resolution{1280, 720}; },
         concat({{"-Xms1024M", "-Xmx4096M"}, version_jvm, main_class, version_game,
                 {"--width", "1280", "--height", "720"}})},
        {"quick play and fullscreen",
         [](LaunchSpec& s) {
             // Quick play works through the version file: it turns on the feature that its rule
             // asks for and fills the placeholder in the value. Fullscreen has no entry in the
             // version file, so its switch is appended after the version's game arguments.
             s.quick_play = "play.example.org:25565";
             s.fullscreen = true;
         },
         concat({{"-Xms1024M", "-Xmx4096M"}, version_jvm, main_class, version_game,
                 {"--quickPlayMultiplayer=play.example.org:25565", "--fullscreen"}})},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LaunchSpec spec = base_spec();
        c.change(spec);
        auto command = build_launch_command(spec);
        ASSERT_TRUE(command.ok()) << command.error().message();
        EXPECT_EQ(command->args, c.expected);
        EXPECT_EQ(command->program, fs::path("/runtimes/java/bin/java"));
        EXPECT_EQ(command->working_dir, native("/data/instances/survival"));
        // The command carries the token next to the arguments, because log_game_start gets nothing
        // but the command and has to know which text to hide.
        EXPECT_EQ(command->access_token, "tok-secret-123");
    }
}

TEST(LaunchCommand, VariablesWithoutOptionalValues) {
    LaunchSpec spec = base_spec();
    // With no entries the classpath must come out as an empty string, without a stray separator.
    spec.installed_version.classpath.clear();
    auto vars = launch_variables(spec);
    ASSERT_TRUE(vars.ok());
    // The exact count guards the whole table: a variable added or removed has to be changed here
    // as well. Unset optional values still have entries, "0" for the resolution and "" for quick
    // play, while the empty feature set keeps the arguments that use them out of the command.
    EXPECT_EQ(vars->size(), 21u);
    EXPECT_EQ(vars->at("classpath"), "");
    EXPECT_EQ(vars->at("classpath_separator"), classpath_separator);
    EXPECT_EQ(vars->at("resolution_width"), "0");
    EXPECT_EQ(vars->at("resolution_height"), "0");
    EXPECT_EQ(vars->at("quickPlayMultiplayer"), "");
    EXPECT_EQ(vars->at("library_directory"), path_display(native("/data/minecraft/libraries")));
    EXPECT_TRUE(launch_features(spec).empty());
}

// A malformed UUID fails the whole build with a typed error; no command with an empty or raw
// identifier comes out.
TEST(LaunchCommand, InvalidPlayerUuidBuildsNothing) {
    LaunchSpec spec = base_spec();
    spec.player_uuid = "not-a-uuid";
    auto command = build_launch_command(spec);
    ASSERT_FALSE(command.ok());
    const auto& e = command.error().as<error::InvalidData>();
    EXPECT_EQ(e.what, "player profile");
    EXPECT_EQ(e.message, "invalid UUID");
}

TEST(NormalizeUuid, Forms) {
    struct Case {
        std::string in;
        std::optional<std::string> out;
    };
    const std::string plain = "069a79f444e94726a5befca90e38aaf5";
    // Dashes are dropped wherever they stand, and what remains must be exactly 32 hexadecimal
    // digits, returned in lower case. The non-ASCII case has 30 digits plus a two-byte character,
    // so its length of 32 bytes is right and only the check of the characters can refuse it.
    const std::vector<Case> cases = {
        {"069a79f4-44e9-4726-a5be-fca90e38aaf5", plain},
        {plain, plain},
        {"069A79F444E94726A5BEFCA90E38AAF5", plain},
        {"-069a79f4--44e9472-6a5befca90e38aaf5-", plain},
        {"069a79f444e94726a5befca90e38aaf", std::nullopt},    // 31 digits
        {"069a79f444e94726a5befca90e38aaf50", std::nullopt},  // 33 digits
        {"069a79f444e94726a5befca90e38aag5", std::nullopt},   // not hexadecimal
        {"069a79f444e94726a5befca90e38aa\xc3\xa9", std::nullopt},
        {"", std::nullopt},
        {"--------", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        auto r = normalize_uuid(c.in);
        if (c.out) {
            ASSERT_TRUE(r.ok());
            EXPECT_EQ(*r, *c.out);
        } else {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error().message(), "invalid data from player profile: invalid UUID");
        }
    }
}

TEST(SubstituteVariables, Rules) {
    // "nested" has a placeholder as its value, to show that inserted text is not expanded a second
    // time. Without that rule, a player name or path containing "${...}" could pull in other
    // variables.
    const LaunchVariables vars = {{"a", "A"}, {"b", "B"}, {"nested", "${a}"}, {"empty", ""}};
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"plain text", "plain text"},
        {"${a}", "A"},
        {"x${a}y", "xAy"},
        {"${a}${b}", "AB"},                // adjacent
        {"${a}-${a}", "A-A"},              // repeated, text between kept
        {"<${unknown}>", "<>"},            // unknown name vanishes with its braces
        {"<${}>", "<>"},                   // empty name too
        {"<${empty}>", "<>"},
        {"${a", "${a"},                    // no closing brace: unchanged
        {"${a}${b", "A${b"},
        {"$a {b} $", "$a {b} $"},          // lone "$" and braces stay
        {"$${a}", "$A"},
        {"${a}}", "A}"},
        {"${nested}", "${a}"},             // values are not scanned again
        {"${x${a}}", "}"},                 // the name is "x${a"
    };
    // A name runs from "${" to the first "}". In "${x${a}}" that makes the name "x${a", which is
    // unknown and vanishes, so only the last brace is left. In "$${a}" the first "$" has no brace
    // after it and stays, and the rest becomes "A".
    for (const auto& [in, out] : cases) EXPECT_EQ(substitute_variables(in, vars), out) << in;
}

TEST(ExpandArguments, RulesAndListValues) {
    // The third conditional entry holds two rules, and the last one that matches decides. Without
    // "g" only the plain "allow" matches and the argument stays; with "g" the "disallow" matches
    // too, comes later and removes it. A feature wanted as false matches when it is absent from
    // the set, hence "--not-f" for the empty set.
    auto parsed = parse_version_json(R"({"id": "x", "arguments": {"game": [
        "one arg with spaces",
        {"rules": [{"action": "allow", "features": {"f": true}}], "value": ["--a", "${a}"]},
        {"rules": [{"action": "allow", "features": {"f": false}}], "value": "--not-f"},
        {"rules": [{"action": "allow"}, {"action": "disallow", "features": {"g": true}}], "value": "--not-g"}
    ]}})",
                                     "test");
    ASSERT_TRUE(parsed.ok()) << parsed.error().message();
    const LaunchVariables vars = {{"a", "A"}};
    struct Case {
        FeatureSet features;
        Args expected;
    };
    const std::vector<Case> cases = {
        {{}, {"one arg with spaces", "--not-f", "--not-g"}},
        {{"f"}, {"one arg with spaces", "--a", "A", "--not-g"}},
        {{"f", "g"}, {"one arg with spaces", "--a", "A"}},
    };
    for (const auto& c : cases) {
        // The list starts with an element so that the comparison also proves that expand_arguments
        // appends and leaves earlier arguments in place. A value given as a list becomes one
        // argument per element, each with its own substitution.
        Args out = {"before"};
        expand_arguments(parsed->arguments.game, c.features, vars, out);
        EXPECT_EQ(out, concat({{"before"}, c.expected}));
    }
}

TEST(RedactArgs, TokenHiddenOnlyInTheLoggedCopy) {
    // Matches inside a longer argument count too: "xtoktok-tok" holds the token three times, twice
    // without a gap, and all three are replaced.
    EXPECT_EQ(redact_args({"a", "tok", "xtoktok-tok"}, "tok"), (Args{"a", "<redacted>", "x<redacted><redacted>-<redacted>"}));
    // An empty token must leave the arguments alone. An empty search text is found at each
    // position, so a plain search and replace would not get past it.
    EXPECT_EQ(redact_args({"a", "", "b"}, ""), (Args{"a", "", "b"}));
    EXPECT_EQ(redact_args({"aaa"}, "aa"), (Args{"<redacted>a"}));  // left to right, no overlap

    LaunchSpec spec = base_spec();
    // A second copy of the token in a user argument shows that redaction goes by the value itself
    // and not by its place after "--accessToken".
    spec.extra_jvm_args = {"-Dtoken.copy=tok-secret-123"};
    auto command = build_launch_command(spec);
    ASSERT_TRUE(command.ok());
    // Copied before logging, so that the comparison at the end can tell whether log_game_start
    // changed the command.
    const Args started = command->args;

    log::Capture capture;
    log_game_start(*command);
    auto events = capture.find(log::Level::Info, "starting the game");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].target, "larkeno_core::pipeline");
    EXPECT_EQ(*events[0].field("program"), "/runtimes/java/bin/java");
    // The arguments are logged as one text of quoted, comma-separated items. The searches below
    // include the quotes and commas, which also proves that neighbouring arguments stay separate.
    const std::string& logged = *events[0].field("args");
    EXPECT_EQ(logged.find("tok-secret-123"), std::string::npos) << logged;
    EXPECT_NE(logged.find(R"("--accessToken","<redacted>")"), std::string::npos) << logged;
    EXPECT_NE(logged.find(R"("-Dtoken.copy=<redacted>")"), std::string::npos) << logged;
    EXPECT_NE(logged.find(R"("--username","Steve")"), std::string::npos) << logged;

    // The command that is started keeps the token.
    EXPECT_EQ(command->args, started);
    EXPECT_NE(std::find(command->args.begin(), command->args.end(), "tok-secret-123"), command->args.end());
}

#ifndef _WIN32
// Shell scripts, /proc and POSIX descriptors; Windows has its own spawn tests.

// A real program for the spawn tests: a shell script that the test writes.
fs::path write_script(const fs::path& path, std::string_view body) {
    // The first line names the interpreter, and the execute permission set next is required by the
    // kernel before it runs a script directly.
    TempDir::write(path, "#!/bin/sh\n" + std::string(body));
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    return path;
}

// The result has two layers: an empty optional means that the wait was stopped, and the inner
// result holds the exit code or an error. A default stop token can never be triggered, so this
// blocks until the child ends. The -1 lies outside the exit codes expected in these tests.
std::int32_t wait_for(GameProcess& process) {
    auto r = process.wait(std::stop_token{});
    EXPECT_TRUE(r.has_value());
    EXPECT_TRUE(r->ok()) << r->error().message();
    return r->ok() ? r->value() : -1;
}

// Each item ends with a NUL, so empty arguments survive: "a\0\0" gives "a" and "". NUL is the one
// byte that an argument cannot contain, which makes it the only unambiguous separator here.
std::vector<std::string> split_nul(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t at; (at = text.find('\0', start)) != std::string::npos; start = at + 1)
        out.push_back(text.substr(start, at - start));
    return out;
}

TEST(SpawnGame, ArgumentsDirectoryInputAndLog) {
    TempDir tmp;
    // Spaces in the program's directory and shell syntax in the arguments:
    // nothing is interpreted on the way.
    const fs::path script = write_script(tmp / "java home" / "bin" / "java", R"(
for a in "$@"; do printf '%s\0' "$a"; done > recorded-args
pwd -P > recorded-cwd
readlink /proc/self/fd/0 > recorded-stdin
set -- $(cat /proc/$$/stat)
echo "$6" > recorded-session
echo "to stdout"
echo "to stderr" >&2
)");
    const fs::path game_dir = tmp / "data" / "instances" / "my profile";
    const fs::path log_path = tmp / "data" / "logs" / "game-my-profile.log";
    // If a shell interpreted any of these on the way, "touch pwned" would leave a file in the game
    // directory, which is checked for below. The empty string would be the first to get lost if
    // the arguments were joined and split again.
    const Args args = {"plain", "with space", "", "$(touch pwned)", "`touch pwned`", "a;touch pwned",
                       "'\"quotes\"'", "*", "$HOME", "tok-secret-123"};
    const LaunchCommand command{script, args, game_dir, "tok-secret-123"};

    auto process = spawn_game(command, log_path);
    ASSERT_TRUE(process.ok()) << process.error().message();
    EXPECT_EQ(wait_for(*process), 0);

    // The test creates neither the game directory nor the log's directory, so spawn_game has to
    // make both, along with "natives".
    EXPECT_TRUE(fs::is_directory(game_dir / "natives"));
    EXPECT_EQ(split_nul(TempDir::read(game_dir / "recorded-args")), args);
    EXPECT_FALSE(fs::exists(game_dir / "pwned"));
    // "pwd -P" prints the path with symbolic links resolved, so the expected path must be resolved
    // too; the temporary directory may itself lie behind a link.
    EXPECT_EQ(TempDir::read(game_dir / "recorded-cwd"), fs::canonical(game_dir).string() + "\n");
    EXPECT_EQ(TempDir::read(game_dir / "recorded-stdin"), "/dev/null\n");
    // A session of its own: the launcher's terminal signals do not reach it.
    EXPECT_EQ(TempDir::read(game_dir / "recorded-session"), std::to_string(process->id()) + "\n");
    // Both output streams end up in the same file, in the order in which the script wrote them.
    EXPECT_EQ(TempDir::read(log_path), "to stdout\nto stderr\n");

    // The next start replaces the log.
    const fs::path quiet = write_script(tmp / "quiet", "echo second\n");
    auto again = spawn_game({quiet, {}, game_dir, ""}, log_path);
    ASSERT_TRUE(again.ok()) << again.error().message();
    EXPECT_EQ(wait_for(*again), 0);
    EXPECT_EQ(TempDir::read(log_path), "second\n");
}

TEST(SpawnGame, ExitCodes) {
    TempDir tmp;
    // A game ended by a signal has no exit code of its own and is reported as 128 plus the signal
    // number, as shells do: SIGTERM is 15 and gives 143, SIGKILL is 9 and gives 137.
    const std::vector<std::pair<std::string, std::int32_t>> cases = {
        {"exit 0", 0},
        {"exit 3", 3},
        {"exit 255", 255},
        {"kill -TERM $$", 128 + SIGTERM},
        {"kill -KILL $$", 128 + SIGKILL},
    };
    for (const auto& [body, code] : cases) {
        SCOPED_TRACE(body);
        const fs::path script = write_script(tmp / "script", body + "\n");
        auto process = spawn_game({script, {}, tmp / "game", ""}, tmp / "game.log");
        ASSERT_TRUE(process.ok()) << process.error().message();
        EXPECT_EQ(wait_for(*process), code);
        // The end, once seen, stays known.
        auto again = process->try_wait();
        // The system hands out a child's exit status only once, so the process object has to
        // remember it for later calls.
        ASSERT_TRUE(again.ok());
        EXPECT_EQ(*again, code);
    }
}

TEST(SpawnGame, DescriptorsOfTheLauncherAreNotInherited) {
    TempDir tmp;
    // Opened as a careless library would: without close-on-exec, and moved to
    // a number the shell itself does not use.
    const int plain = ::open((tmp.path() / "leak").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(plain, 0);
    // dup2 leaves close-on-exec off on the new descriptor even if the old one had it. The check
    // below makes sure of this, because otherwise the test would pass without spawn_game doing
    // anything.
    const int leaked = ::dup2(plain, 201);
    ::close(plain);
    ASSERT_EQ(leaked, 201);
    ASSERT_EQ(::fcntl(leaked, F_GETFD) & FD_CLOEXEC, 0);

    const fs::path script = write_script(tmp / "fds", R"(
for fd in "$@"; do
  if [ -e "/proc/$$/fd/$fd" ]; then echo "open $fd"; else echo "closed $fd"; fi
done
)");
    // The descriptor is closed only after the spawn, so it is open at the moment the child is
    // created. Numbers 0 to 2 are the counter-check that the script can recognise an open
    // descriptor.
    auto process = spawn_game({script, {"0", "1", "2", "201"}, tmp / "game", ""}, tmp / "game.log");
    ::close(leaked);
    ASSERT_TRUE(process.ok()) << process.error().message();
    EXPECT_EQ(wait_for(*process), 0);
    EXPECT_EQ(TempDir::read(tmp / "game.log"), "open 0\nopen 1\nopen 2\nclosed 201\n");
}

TEST(SpawnGame, LauncherWithoutStandardInput) {
    // With descriptor 0 free, the log file would otherwise be opened as 0 and
    // be overwritten by the null device while the child is set up.
    TempDir tmp;
    const fs::path script = write_script(tmp / "echo", "echo output\n");
    const int saved = ::dup(STDIN_FILENO);
    ASSERT_GE(saved, 0);
    ::close(STDIN_FILENO);
    // Standard input is restored before the first assertion, since a failing ASSERT leaves the
    // test at once and later tests would run without it.
    auto process = spawn_game({script, {}, tmp / "game", ""}, tmp / "game.log");
    ::dup2(saved, STDIN_FILENO);
    ::close(saved);
    ASSERT_TRUE(process.ok()) << process.error().message();
    EXPECT_EQ(wait_for(*process), 0);
    EXPECT_EQ(TempDir::read(tmp / "game.log"), "output\n");
}

TEST(SpawnGame, WaitStopsOnRequestAndLeavesTheGameRunning) {
    TempDir tmp;
    // "exec" replaces the shell with sleep, so the process id known to the test is the sleeping
    // program itself and the kill at the end leaves no orphan.
    const fs::path script = write_script(tmp / "long", "exec sleep 30\n");
    auto process = spawn_game({script, {}, tmp / "game", ""}, tmp / "game.log");
    ASSERT_TRUE(process.ok()) << process.error().message();

    std::stop_source stopped;
    // Stopped before the wait begins: the call must return at once with an empty result instead of
    // waiting for the child.
    stopped.request_stop();
    EXPECT_FALSE(process->wait(stopped.get_token()).has_value());

    // The application's wait: a task of the I/O runtime, woken when it is
    // cancelled.
    auto waiting = runtime::spawn([&](std::stop_token stop) { return process->wait(stop); });
    // Still waiting after 50 milliseconds, so it is the cancellation that wakes the task. If it
    // did not, get() would block until the 30 seconds of sleep are over and then return an exit
    // code.
    EXPECT_FALSE(waiting.join_for(std::chrono::milliseconds(50)));
    waiting.cancel();
    EXPECT_FALSE(waiting.get().has_value());

    auto running = process->try_wait();
    ASSERT_TRUE(running.ok());
    EXPECT_FALSE(running->has_value());

    // The test's own child: end it so that nothing outlives the test.
    ASSERT_EQ(::kill(static_cast<pid_t>(process->id()), SIGKILL), 0);
    // The stopped waits must not have used up the process: a later wait still collects the real
    // end.
    EXPECT_EQ(wait_for(*process), 128 + SIGKILL);
}

TEST(SpawnGame, Failures) {
    TempDir tmp;
    TempDir::write(tmp / "file", "not a directory");
    const fs::path script = write_script(tmp / "ok", "exit 0\n");
    // The message is only a prefix, because the system's own text follows the colon and differs
    // between platforms.
    struct Case {
        std::string name;
        LaunchCommand command;
        fs::path log_path;
        std::string message;
    };
    // The NUL case gives the length explicitly so that the literal is not cut at its first NUL.
    // The system ends each argument there, so the program would get just "a"; the start must be
    // refused instead.
    const std::vector<Case> cases = {
        {"log directory under a file", {script, {}, tmp / "game", ""}, tmp / "file" / "logs" / "game.log",
         path_display(tmp / "file" / "logs") + ": "},
        {"log path is a directory", {script, {}, tmp / "game", ""}, tmp.path(), path_display(tmp.path()) + ": "},
        {"game directory under a file", {script, {}, tmp / "file" / "game", ""}, tmp / "game.log",
         path_display(tmp / "file" / "game") + ": "},
        {"natives is a file", {script, {}, tmp.path(), ""}, tmp / "game.log",
         path_display(tmp / "natives") + ": "},
        {"missing program", {tmp / "no-java", {}, tmp / "game", ""}, tmp / "game.log",
         "unable to start " + path_display(tmp / "no-java") + ": "},
        {"program is a directory", {tmp / "game", {}, tmp / "game", ""}, tmp / "game.log",
         "unable to start " + path_display(tmp / "game") + ": "},
        {"argument holding a NUL byte", {script, {std::string("a\0b", 3)}, tmp / "game", ""}, tmp / "game.log",
         "unable to start " + path_display(script) + ": "},
    };
    // Only the "natives is a file" case uses the temporary directory itself as game directory, so
    // this file gets in the way of that case alone.
    TempDir::write(tmp / "natives", "a file where the directory should be");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = spawn_game(c.command, c.log_path);
        ASSERT_FALSE(r.ok());
        EXPECT_TRUE(r.error().is<error::Io>());
        // rfind with position 0 can match only at the start, so this is a test for the prefix.
        EXPECT_EQ(r.error().message().rfind(c.message, 0), 0u) << r.error().message();
    }
}

#endif  // _WIN32

#ifdef _WIN32
// The stand-in program records what it was given: every argument arrives as
// it was, whatever a command line would make of its quotes, spaces,
// backslashes and non-ASCII text; it runs in the game directory, its output
// goes to the log, and its exit code comes back.
TEST(SpawnGame, WindowsArgumentsDirectoryLogAndExitCode) {
    TempDir tmp;
    const fs::path java = tmp / "java home" / "bin" / "javaw.exe";
    TempDir::write(java, testkit::stand_in_program());
    const fs::path game_dir = tmp / "data" / "instances" / "my profile";
    const fs::path log_path = tmp / "data" / "logs" / "game-my-profile.log";
    const fs::path record = tmp / "record.txt";
    // A child receives its environment when it is created, so these are set before spawn_game.
    // Instructions travel this way because the arguments themselves are under test.
    testkit::ScopedEnv record_env("LARKENO_STAND_IN_RECORD", path_display(record));
    testkit::ScopedEnv out_env("LARKENO_STAND_IN_STDOUT", "to stdout");
    testkit::ScopedEnv err_env("LARKENO_STAND_IN_STDERR", "to stderr");
    testkit::ScopedEnv exit_env("LARKENO_STAND_IN_EXIT", "7");
    // A Windows process gets one command line and splits it itself, and backslashes have a special
    // meaning there only before a quote. A trailing backslash would therefore escape the closing
    // quote if it were not doubled. "%PATH%" and "^&|<>" would change only if a command
    // interpreter were involved.
    const Args args = {"plain", "with space", "", "\"quoted\"", "back\\slash\\", "tail\\\"quote", "a\\\\\"b",
                       "%PATH%", "^&|<>", "caf\xc3\xa9 \xe6\xbc\xa2", "tok-secret-123"};
    auto process = spawn_game({java, args, game_dir, "tok-secret-123"}, log_path);
    ASSERT_TRUE(process.ok()) << process.error().message();
    auto code = process->wait(std::stop_token{});
    ASSERT_TRUE(code && code->ok());
    EXPECT_EQ(**code, 7);

    std::string expected = "cwd=" + path_display(fs::canonical(game_dir)) + "\n";
    for (const auto& a : args) expected += "arg=" + a + "\n";
    // Standard input must be at its end right away, so that a program reading it does not hang.
    expected += "stdin=<eof>\n";
    EXPECT_EQ(TempDir::read(record), expected);
    EXPECT_EQ(TempDir::read(log_path), "to stdout\nto stderr\n");
}

// A program that cannot start is reported with the system's own text.
TEST(SpawnGame, WindowsStartFailureUsesTheSystemText) {
    TempDir tmp;
    const fs::path missing = tmp / "no-java.exe";
    auto r = spawn_game({missing, {}, tmp / "game", ""}, tmp / "game.log");
    ASSERT_FALSE(r.ok());
    const std::string message = r.error().message();
    const std::string prefix = "unable to start " + path_display(missing) + ": ";
    ASSERT_EQ(message.rfind(prefix, 0), 0u) << message;
    // Some text must follow the prefix, and it must not be the C runtime's answer for codes it
    // does not know, which would mean that the Windows error was looked up in the wrong table.
    EXPECT_GT(message.size(), prefix.size());
    EXPECT_EQ(message.find("Unknown error"), std::string::npos) << message;
}
#endif

}  // namespace
}  // namespace larkeno::minecraft::launch
