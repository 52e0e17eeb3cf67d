/*
 * Table-driven tests for rule evaluation, plain path components, Maven coordinates, library
 * downloads and the merge of a loader profile over a game version. Helper functions turn short
 * JSON fragments into rules, libraries and versions through the real version-file parser, so the
 * functions under test receive what a parsed document would give them. Most results are compared
 * whole, including the exact error texts and the order of merged libraries. The last test carries
 * two stored documents through merge, rule filter and download in that order.
 */
#include "minecraft/libraries.h"

#include "testkit/real_documents.h"

#include <gtest/gtest.h>

namespace larkeno::minecraft::install {
namespace {

// Wraps the rules in a one-library document and hands back what the parser made of them. A
// fragment that does not parse records a failure and yields an empty list, which allows
// everywhere, so look at the parse failure first when comparisons fail along with it.
std::vector<Rule> rules_of(std::string_view json_rules) {
    auto v = parse_version_json(R"({"id": "x", "libraries": [{"name": "a:b:1", "rules": )" + std::string(json_rules) +
                                    "}]}",
                                "rules");
    EXPECT_TRUE(v.ok()) << v.error().message();
    return v.ok() ? v->libraries[0].rules : std::vector<Rule>{};
}

// Operating system and architecture are set by hand, so the rule tables give the same answers on
// every build machine. Only the last environment has an active feature, which separates it from
// the first one.
const RuleEnvironment kWindows{{}, RuleOs::Windows, RuleArch::X86_64};
const RuleEnvironment kLinux{{}, RuleOs::Linux, RuleArch::X86_64};
const RuleEnvironment kOsxArm{{}, RuleOs::Osx, RuleArch::Arm64};
const RuleEnvironment kWindowsResolution{{"has_custom_resolution"}, RuleOs::Windows, RuleArch::X86_64};

TEST(Rules, EnvironmentTexts) {
    EXPECT_EQ(os_text(RuleOs::Windows), "windows");
    EXPECT_EQ(os_text(RuleOs::Osx), "osx");
    EXPECT_EQ(os_text(RuleOs::Linux), "linux");
    EXPECT_EQ(arch_text(RuleArch::X86), "x86");
    EXPECT_EQ(arch_text(RuleArch::X86_64), "x86_64");
    EXPECT_EQ(arch_text(RuleArch::Arm64), "arm64");
    // The build decides: a default environment carries the build's texts.
    RuleEnvironment env;
    EXPECT_EQ(os_text(env.os), platform::os_name);
    // The platform's name "aarch64" is "arm64" in rule texts. Any other architecture name has to
    // equal its rule text as it stands.
    EXPECT_EQ(arch_text(env.arch), platform::arch_name == "aarch64" ? "arm64" : platform::arch_name);
#ifdef _WIN32
    // A Windows build is expected to be 64-bit x86; one for another architecture fails here.
    EXPECT_EQ(os_text(env.os), "windows");
    EXPECT_EQ(arch_text(env.arch), "x86_64");
#endif
}

TEST(Rules, Evaluation) {
    // One rule list with the expected answer for each of the four environments above.
    struct Case {
        std::string rules;
        bool windows, linux, osx_arm, windows_resolution;
    };
    // Take allow followed by disallow for "osx": on macOS both rules hold and the later one
    // denies, while on Linux only the first holds and allows. "Windows" with a capital matches
    // nothing, because names compare by exact case. The OS "version" condition is not among the
    // fields read from a rule, so that rule counts as unconditional. A feature set to false holds
    // only while the feature is inactive.
    std::vector<Case> cases = {
        {"[]", true, true, true, true},
        {R"([{"action": "disallow"}])", false, false, false, false},
        {R"([{"action": "allow"}, {"action": "disallow", "os": {"name": "osx"}}])", true, true, false, true},
        {R"([{"action": "allow", "os": {"name": "osx"}}])", false, false, true, false},
        {R"([{"action": "allow", "os": {"name": "windows"}}])", true, false, false, true},
        {R"([{"action": "allow", "os": {"name": "Windows"}}])", false, false, false, false},
        {R"([{"action": "allow", "os": {"version": "^10\\."}}])", true, true, true, true},
        {R"([{"action": "allow", "os": {"arch": "x86"}}])", false, false, false, false},
        {R"([{"action": "allow", "os": {"name": "osx", "arch": "arm64"}}])", false, false, true, false},
        {R"([{"action": "allow", "os": {"name": "windows", "arch": "arm64"}}])", false, false, false, false},
        {R"([{"action": "allow", "features": {"has_custom_resolution": true}}])", false, false, false, true},
        {R"([{"action": "allow", "features": {"has_custom_resolution": false}}])", true, true, true, false},
        {R"([{"action": "allow", "features": {}}])", true, true, true, true},
        {R"([{"action": "allow", "os": {"name": "windows"}, "features": {"has_custom_resolution": true}}])", false,
         false, false, true},
        // The last applying rule decides, whatever comes before it.
        {R"([{"action": "disallow", "os": {"name": "linux"}}, {"action": "allow"}])", true, true, true, true},
        {R"([{"action": "allow", "os": {"name": "linux"}}, {"action": "disallow", "os": {"name": "windows"}}])",
         false, true, false, false},
    };
    for (const auto& c : cases) {
        auto rules = rules_of(c.rules);
        EXPECT_EQ(rules_allow(kWindows, rules), c.windows) << c.rules;
        EXPECT_EQ(rules_allow(kLinux, rules), c.linux) << c.rules;
        EXPECT_EQ(rules_allow(kOsxArm, rules), c.osx_arm) << c.rules;
        EXPECT_EQ(rules_allow(kWindowsResolution, rules), c.windows_resolution) << c.rules;
    }
}

TEST(Rules, PlainPathComponent) {
    // Dots are refused only when they are the whole text, so ".hidden" and "a..b" pass.
    for (std::string_view ok : {"5", "1.20.1", "pre-1.13_a", ".hidden", "a..b"})
        EXPECT_TRUE(is_plain_path_component(ok)) << ok;
    // "1+2" is refused here although a Maven version may hold a plus, as "1.0+build" in the
    // coordinate table does. The two checks accept different characters and cannot stand in for
    // each other.
    for (std::string_view bad : {"", ".", "..", "a/b", "a\\b", "1+2", "a b", "caf\xC3\xA9", "c:"})
        EXPECT_FALSE(is_plain_path_component(bad)) << bad;
}

TEST(Maven, Coordinates) {
    struct Case {
        std::string text;
        std::string path;  // empty: the text is rejected
    };
    // Dots in the group become directories, while dots in the artifact and version stay. So
    // "grp.sub:native:3.3.3:natives-windows" gives the directories grp/sub/native/3.3.3 and a file
    // name joined with dashes. Rejected texts include a wrong number of parts, an empty part, a
    // second "@", and "." or ".." as a part, which would otherwise become a directory step in the
    // path.
    std::vector<Case> cases = {
        {"grp.sub:loader:0.16.9", "grp/sub/loader/0.16.9/loader-0.16.9.jar"},
        {"grp.sub:native:3.3.3:natives-windows", "grp/sub/native/3.3.3/native-3.3.3-natives-windows.jar"},
        {"a.b:c:1@zip", "a/b/c/1/c-1.zip"},
        {"g:a:v:c@zip", "g/a/v/a-v-c.zip"},
        {"g:a:1.0+build", "g/a/1.0+build/a-1.0+build.jar"},
        {"G_1:A-b:V", "G_1/A-b/V/A-b-V.jar"},
        {"g:a", ""},
        {"g:a:v:c:d", ""},
        {"g:a:v@", ""},
        {"g:a:v@z@ip", ""},
        {"g::v", ""},
        {"g:a:v:", ""},
        {".g:a:v", ""},
        {"g.:a:v", ""},
        {"g..h:a:v", ""},
        {"g:..:v", ""},
        {"g:a:.", ""},
        {"g:a:v@..", ""},
        {"g:a/b:v", ""},
        {"g:a:v\\x", ""},
        {"g:a b:v", ""},
        {"g:caf\xC3\xA9:v", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        auto r = parse_maven_coordinate(c.text);
        if (c.path.empty()) {
            EXPECT_FALSE(r.ok()) << c.text;
        } else {
            // Ends the test on failure, because the next line dereferences the result.
            ASSERT_TRUE(r.ok()) << c.text << ": " << r.error().message();
            EXPECT_EQ(maven_path(*r), c.path) << c.text;
        }
    }
}

TEST(Maven, ParsedFieldsAndText) {
    auto plain = parse_maven_coordinate("grp.sub:loader:0.16.9");
    ASSERT_TRUE(plain.ok());
    // An absent extension is filled in as "jar" and an absent classifier stays empty. The text
    // form leaves both out again, so parsing and printing round-trip.
    EXPECT_EQ(*plain, (MavenCoordinate{"grp.sub", "loader", "0.16.9", "jar", std::nullopt}));
    EXPECT_EQ(plain->text(), "grp.sub:loader:0.16.9");
    auto full = parse_maven_coordinate("g:a:v:c@zip");
    ASSERT_TRUE(full.ok());
    // The extension comes before the classifier in the struct, the reverse of their order in the
    // text.
    EXPECT_EQ(*full, (MavenCoordinate{"g", "a", "v", "zip", "c"}));
    EXPECT_EQ(full->text(), "g:a:v:c@zip");
}

TEST(Maven, ErrorQuotesTheWholeText) {
    struct Case {
        std::string text;
        std::string message;
    };
    // Quotes, backslashes and control characters appear escaped in the message. The last text
    // needs its explicit length of 8, since a plain literal would end at the embedded zero byte
    // and lose it.
    std::vector<Case> cases = {
        {"a:b", R"(invalid data from library: invalid Maven coordinate "a:b")"},
        {"g:a:v@z@ip", R"(invalid data from library: invalid Maven coordinate "g:a:v@z@ip")"},
        {"g:\"a\\:v", R"(invalid data from library: invalid Maven coordinate "g:\"a\\:v")"},
        {std::string("g:a:v\n\x01\0", 8), R"(invalid data from library: invalid Maven coordinate "g:a:v\n\u{1}\0")"},
    };
    for (const auto& c : cases) {
        auto r = parse_maven_coordinate(c.text);
        ASSERT_FALSE(r.ok()) << c.text;
        const auto* e = r.error().get_if<error::InvalidData>();
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->what, "library");
        EXPECT_EQ(r.error().message(), c.message);
    }
}

// Parses a single library object. After a parse failure the caller gets a default Library, so the
// test goes on with the failure already recorded.
Library library_from(std::string_view json) {
    auto v = parse_version_json(R"({"id": "x", "libraries": [)" + std::string(json) + "]}", "library");
    EXPECT_TRUE(v.ok()) << v.error().message();
    return v.ok() ? v->libraries.at(0) : Library{};
}

// Version and extension drop out of the key, so two versions of one library collide. The
// classifier stays, which keeps a natives file apart from the main jar of the same artifact.
TEST(Libraries, Keys) {
    EXPECT_EQ(library_key(library_from(R"({"name": "grp.sub:lib:9.7"})")), "grp.sub:lib");
    EXPECT_EQ(library_key(library_from(R"({"name": "grp.sub:native:3.3.3:natives-windows@zip"})")),
              "grp.sub:native:natives-windows");
    EXPECT_EQ(library_key(library_from(R"({"name": "not a coordinate"})")), "not a coordinate");
}

TEST(Libraries, DownloadItems) {
    const std::filesystem::path dir = "/data/minecraft/libraries";
    struct Case {
        std::string library;
        std::optional<DownloadItem> item;
    };
    // When `downloads` is present it alone decides: without an artifact there is no item, and even
    // a name that is no coordinate raises no error. Otherwise path and URL come from the
    // coordinate, with trailing slashes of the library's own URL reduced to one, or from the
    // default repository if it has none. Hash texts match regardless of letter case and
    // surrounding white space, so " ABC123\n" equals "abc123". A query string stays in the URL and
    // never reaches the path.
    std::vector<Case> cases = {
        // The artifact wins over the library's own url, sha1 and size.
        {R"({"name": "g:a:1", "url": "https://other/", "sha1": "ff", "size": 1,
             "downloads": {"artifact": {"path": "g/a/1/a-1.jar", "sha1": " ABC123\n", "size": 10,
                                        "url": "https://lib.test/g/a/1/a-1.jar?x=1"}}})",
         DownloadItem{"https://lib.test/g/a/1/a-1.jar?x=1", dir / "g" / "a" / "1" / "a-1.jar", 10,
                      ExpectedHash::sha1("abc123"), std::nullopt}},
        {R"({"name": "g:a:1", "downloads": {}})", std::nullopt},
        {R"({"name": "not a coordinate", "downloads": {"artifact": null}})", std::nullopt},
        {R"({"name": "grp.sub:loader:0.16.9", "url": "https://maven.test/repo///", "sha1": "AA", "size": 5})",
         DownloadItem{"https://maven.test/repo/grp/sub/loader/0.16.9/loader-0.16.9.jar",
                      dir / "grp" / "sub" / "loader" / "0.16.9" / "loader-0.16.9.jar", 5, ExpectedHash::sha1("aa"),
                      std::nullopt}},
        {R"({"name": "g:n:2:natives@zip"})",
         DownloadItem{"https://libraries.minecraft.net/g/n/2/n-2-natives.zip", dir / "g" / "n" / "2" / "n-2-natives.zip",
                      std::nullopt, std::nullopt, std::nullopt}},
    };
    for (const auto& c : cases) {
        auto r = library_download(library_from(c.library), dir);
        ASSERT_TRUE(r.ok()) << c.library << ": " << r.error().message();
        ASSERT_EQ(r->has_value(), c.item.has_value()) << c.library;
        // Both sides are empty here, so there is nothing to unwrap.
        if (!c.item) continue;
        const DownloadItem& got = **r;
        EXPECT_EQ(got.url, c.item->url) << c.library;
        EXPECT_EQ(got.path, c.item->path) << c.library;
        EXPECT_EQ(got.size, c.item->size) << c.library;
        EXPECT_EQ(got.hash, c.item->hash) << c.library;
        EXPECT_EQ(got.token, c.item->token) << c.library;
    }
}

TEST(Libraries, UnsafePathsAndBadNamesFail) {
    struct Case {
        std::string library;
        std::string message;
    };
    // Splitting "/etc/x.jar" at the slashes leaves an empty first component, hence the same
    // message as for "..". The check matters because joining an absolute path to a directory with
    // std::filesystem replaces the directory. The reserved name "con" and the colon are refused on
    // every platform, not just on Windows.
    std::vector<Case> cases = {
        {R"({"name": "g:a:1", "downloads": {"artifact": {"path": "../../evil.jar", "sha1": "s", "size": 1, "url": "u"}}})",
         R"(invalid data from path: "../../evil.jar": empty, `.` or `..` component)"},
        {R"({"name": "g:a:1", "downloads": {"artifact": {"path": "/etc/x.jar", "sha1": "s", "size": 1, "url": "u"}}})",
         R"(invalid data from path: "/etc/x.jar": empty, `.` or `..` component)"},
        {R"({"name": "g:a:1", "downloads": {"artifact": {"path": "C:/x.jar", "sha1": "s", "size": 1, "url": "u"}}})",
         R"(invalid data from path: "C:/x.jar": forbidden character)"},
        // A coordinate can be well formed and still name a device file.
        {R"({"name": "con:a:1"})", R"(invalid data from path: "con/a/1/a-1.jar": reserved file name)"},
        {R"({"name": "g:a"})", R"(invalid data from library: invalid Maven coordinate "g:a")"},
    };
    for (const auto& c : cases) {
        auto r = library_download(library_from(c.library), "/libs");
        ASSERT_FALSE(r.ok()) << c.library;
        EXPECT_EQ(r.error().message(), c.message);
    }
}

VersionJson version_from(std::string_view json) {
    auto v = parse_version_json(json, "version");
    EXPECT_TRUE(v.ok()) << v.error().message();
    return v.ok() ? *v : VersionJson{};
}

// Full names keep the version, so a comparison shows both the order and which version survived.
std::vector<std::string> names(const std::vector<Library>& libraries) {
    std::vector<std::string> out;
    for (const auto& l : libraries) out.push_back(l.name);
    return out;
}

// The loader's lib:9.7 displaces both 9.6 and 9.5 of the game. "odd name" is no coordinate, so its
// whole text is the key and it is replaced as well. The two native entries differ in classifier,
// match nothing in the loader and follow its libraries in the game's order.
TEST(LoaderMerge, LibrariesAndArguments) {
    VersionJson game = version_from(R"({"id": "1.21", "mainClass": "game.Main",
        "arguments": {"game": ["--g1"], "jvm": ["-Dg"]},
        "libraries": [{"name": "grp.sub:lib:9.6"}, {"name": "grp.sub:native:3.3.3"},
                      {"name": "grp.sub:native:3.3.3:natives-windows"}, {"name": "odd name"},
                      {"name": "grp.sub:denied:2"}, {"name": "grp.sub:lib:9.5"}]})");
    VersionJson loader = version_from(R"({"id": "loader-1.21", "inheritsFrom": "1.21", "mainClass": "loader.Main",
        "arguments": {"game": ["--l1"], "jvm": ["-Dl"]},
        "libraries": [{"name": "grp.sub:lib:9.7"}, {"name": "odd name", "url": "https://l/"},
                      {"name": "grp.sub:denied:3", "rules": [{"action": "disallow"}]}]})");
    const VersionJson game_before = game;

    auto m = merge_loader_profile(game, loader);
    ASSERT_TRUE(m.ok()) << m.error().message();
    EXPECT_EQ(m->id, "loader-1.21");
    EXPECT_EQ(m->main_class, "loader.Main");
    EXPECT_EQ(names(m->libraries),
              (std::vector<std::string>{"grp.sub:lib:9.7", "odd name", "grp.sub:denied:3", "grp.sub:native:3.3.3",
                                        "grp.sub:native:3.3.3:natives-windows"}));
    // Both documents use the same name here, so only the URL tells that the loader's entry was
    // kept.
    EXPECT_EQ(m->libraries[1].url, "https://l/");
    // The denied loader library still displaced the game's one.
    EXPECT_FALSE(rules_allow(kWindows, m->libraries[2].rules));

    // Works for plain string arguments only: std::get throws on a conditional one.
    auto texts = [](const std::vector<Argument>& args) {
        std::vector<std::string> out;
        for (const auto& a : args) out.push_back(std::get<std::string>(a));
        return out;
    };
    EXPECT_EQ(texts(m->game_arguments), (std::vector<std::string>{"--g1", "--l1"}));
    EXPECT_EQ(texts(m->jvm_arguments), (std::vector<std::string>{"-Dg", "-Dl"}));
    EXPECT_EQ(names(game.libraries), names(game_before.libraries));
}

// An empty main class counts as given and wins, while an absent one falls back to the game's. It
// is an error only when neither document has one.
TEST(LoaderMerge, MainClassAndInheritance) {
    VersionJson game = version_from(R"({"id": "1.21", "mainClass": "game.Main"})");
    VersionJson no_main = version_from(R"({"id": "1.21"})");

    auto empty_main = merge_loader_profile(game, version_from(R"({"id": "l", "inheritsFrom": "1.21", "mainClass": ""})"));
    ASSERT_TRUE(empty_main.ok());
    EXPECT_EQ(empty_main->main_class, "");
    auto inherited = merge_loader_profile(game, version_from(R"({"id": "l", "inheritsFrom": "1.21"})"));
    ASSERT_TRUE(inherited.ok());
    EXPECT_EQ(inherited->main_class, "game.Main");

    struct Case {
        // Held by reference, so the game documents must outlive the table.
        const VersionJson& game;
        std::string loader;
        std::string message;
    };
    // The inherited id must match exactly: "1.21.1" is refused for "1.21" although it begins with
    // it. A loader that names no parent gets the same message.
    std::vector<Case> cases = {
        {game, R"({"id": "l", "inheritsFrom": "1.21.1"})",
         "invalid data from loader profile: does not inherit from Minecraft 1.21"},
        {game, R"({"id": "l"})", "invalid data from loader profile: does not inherit from Minecraft 1.21"},
        {no_main, R"({"id": "l", "inheritsFrom": "1.21"})", "invalid data from version file: missing main class"},
    };
    for (const auto& c : cases) {
        auto r = merge_loader_profile(c.game, version_from(c.loader));
        ASSERT_FALSE(r.ok()) << c.loader;
        EXPECT_EQ(r.error().message(), c.message);
    }
}

using testkit::real_document;

TEST(LoaderMerge, RealDocumentsGiveDownloads) {
    auto game = parse_version_json(real_document("game-version-1.20.1.json"), "game");
    auto loader = parse_version_json(real_document("fabric-loader-profile-0.15.6-1.20.4.json"), "loader");
    ASSERT_TRUE(game.ok() && loader.ok());
    EXPECT_EQ(merge_loader_profile(*game, *loader).error().message(),
              "invalid data from loader profile: does not inherit from Minecraft 1.20.1");

    // Changing only the id lets the inheritance check pass; the libraries and arguments remain
    // those of the 1.20.1 document.
    game->id = "1.20.4";
    auto merged = merge_loader_profile(*game, *loader);
    ASSERT_TRUE(merged.ok()) << merged.error().message();
    EXPECT_EQ(merged->main_class, "net.fabricmc.loader.impl.launch.knot.KnotClient");

    // Every selected library yields a download below the library directory.
    for (const RuleEnvironment& env : {kWindows, kLinux}) {
        std::size_t selected = 0, natives = 0;
        for (const Library& l : merged->libraries) {
            if (!rules_allow(env, l.rules)) continue;
            ++selected;
            auto item = library_download(l, "/libs");
            ASSERT_TRUE(item.ok()) << l.name << ": " << item.error().message();
            ASSERT_TRUE(item->has_value()) << l.name;
            // Searching backwards from position 0 tests for a prefix. The generic form has forward
            // slashes on Windows too, so one literal serves both systems.
            EXPECT_EQ((*item)->path.generic_string().rfind("/libs/", 0), 0u);
            // This is a substring search, so a longer classifier that begins with the same text,
            // such as "natives-windows-arm64", would count too.
            if (l.name.find(std::string(":natives-") + std::string(os_text(env.os))) != std::string::npos) ++natives;
        }
        // These exact counts belong to the stored documents and have to change with them.
        EXPECT_EQ(natives, env.os == RuleOs::Windows ? 21u : 7u);
        // Guards against rules that deny nearly everything, in which case the checks in the loop
        // would hardly run.
        EXPECT_GT(selected, 40u);
    }
}

}  // namespace
}  // namespace larkeno::minecraft::install
