/*
 * Pins the behaviour of the settings record from outside: the exact saved bytes, the tolerant
 * reader, the range rules, the failures of a save, and the two helpers for JVM arguments and
 * machine memory. Most load cases go through one helper that writes a text into a fresh directory,
 * loads it under a log capture and hands back value and warnings together. The save tests look at
 * the directory afterwards as well as at the result, because a leftover temporary file counts as a
 * failure. Atomic replacement is tested twice, with threads inside one process and with two child
 * processes that check each other's output while both write.
 */
#include "settings.h"

#include "json.h"
#include "files.h"
#include "log.h"
#include "testkit/child.h"
#include "testkit/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

namespace larkeno {
namespace {

using testkit::TempDir;

// Must equal the logged text exactly: the capture is searched by it, so a reworded warning shows
// up as zero warnings.
constexpr std::string_view invalid_message = "settings file is invalid, using defaults";

// Compared byte for byte, so key order, two-space indent and the absent final line feed are all
// part of the format. Unset optionals are written as null and not left out. The same text also
// serves as load input further down.
const std::string defaults_text =
    "{\n"
    "  \"language\": \"auto\",\n"
    "  \"memoryMaxMb\": 4096,\n"
    "  \"memoryMinMb\": 1024,\n"
    "  \"jvmArgs\": \"\",\n"
    "  \"javaPath\": null,\n"
    "  \"resolutionWidth\": null,\n"
    "  \"resolutionHeight\": null,\n"
    "  \"fullscreen\": false,\n"
    "  \"autoConnect\": true,\n"
    "  \"afterLaunch\": \"keepOpen\",\n"
    "  \"selectedServer\": null,\n"
    "  \"selectedProfiles\": {}\n"
    "}";

// Loads `text` as settings.json and returns the value with the warnings logged.
struct Loaded {
    Settings settings;
    // Holds just the events of level Warn with the message above; anything else logged during the
    // load does not appear here.
    std::vector<log::Event> warnings;
};
// The capture has to exist before the load, or the warning would be gone by the time it is
// searched for. The returned value outlives the directory, which belongs to this call.
Loaded load_text(std::string_view text) {
    TempDir dir;
    TempDir::write(dir / "settings.json", text);
    log::Capture capture;
    Settings s = Settings::load(dir / "settings.json");
    return {s, capture.find(log::Level::Warn, invalid_message)};
}

TEST(Settings, SavingDefaultsWritesTheFourteenLines) {
    TempDir dir;
    auto path = dir / "settings.json";
    ASSERT_TRUE(Settings{}.save(path).ok());
    EXPECT_EQ(TempDir::read(path), defaults_text);
    // A successful save renames its temporary sibling into place, so none may remain.
    EXPECT_FALSE(std::filesystem::exists(dir / "settings.json.tmp"));
    EXPECT_EQ(Settings::defaults(), Settings{});
}

TEST(Settings, RoundTripKeepsEveryFieldAndOrdersProfilesByBytes) {
    Settings s;
    s.language = Language::Fr;
    s.memory_max_mb = 8192;
    s.memory_min_mb = 2048;
    s.jvm_args = "-Dq=\"x\" C:\\dir\t\x01 caf\xC3\xA9";
    s.java_path = std::filesystem::path("/opt/jdk 21/bin/java");
    s.resolution_width = 1280;
    s.resolution_height = 720;
    s.fullscreen = true;
    s.auto_connect = false;
    s.after_launch = AfterLaunch::Minimize;
    s.selected_server = "srv-b";
    // Given out of order on purpose. The map sorts by bytes, so "Zed" comes first: 'Z' is 0x5A and
    // 's' is 0x73.
    s.selected_profiles = {{"srv-b", "p2"}, {"Zed", "p0"}, {"srv-a", "p1"}};

    TempDir dir;
    // Neither parent directory exists yet, so the save has to create both levels.
    auto path = dir / "nested" / "deeper" / "settings.json";
    ASSERT_TRUE(save_settings_blocking(s, path).ok());
    std::string text = TempDir::read(path);
    EXPECT_NE(text.find("  \"jvmArgs\": \"-Dq=\\\"x\\\" C:\\\\dir\\t\\u0001 caf\xC3\xA9\",\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("  \"selectedProfiles\": {\n"
                        "    \"Zed\": \"p0\",\n"
                        "    \"srv-a\": \"p1\",\n"
                        "    \"srv-b\": \"p2\"\n"
                        "  }\n"
                        "}"),
              std::string::npos)
        << text;
    EXPECT_NE(text.back(), '\n');

    log::Capture capture;
    // Equality also needs values that normalising leaves alone: 8192 and 2048 are in range, and
    // both sides of the window are set and not zero.
    EXPECT_EQ(Settings::load(path), s);
    EXPECT_TRUE(capture.events().empty());
}

// Failing to get text at all is silent; only text that was read and then rejected earns a warning,
// as the next test shows.
TEST(Settings, UnreadableFileGivesDefaultsSilently) {
    TempDir dir;
    // The byte 0xFF never occurs in UTF-8, while the JSON around it is well formed, so the
    // encoding alone decides this case.
    TempDir::write(dir / "bad-utf8.json", "{\"jvmArgs\": \"\xFF\"}");
    std::filesystem::create_directories(dir / "a-directory.json");
    log::Capture capture;
    for (auto name : {"missing.json", "bad-utf8.json", "a-directory.json"}) {
        EXPECT_EQ(Settings::load(dir / name), Settings{}) << name;
    }
    EXPECT_TRUE(capture.events().empty());
}

// One bad value discards the whole record, not just its field: each case expects plain defaults,
// with exactly one warning that carries the parser's text and position.
TEST(Settings, InvalidFilesGiveDefaultsWithOneWarning) {
    struct Case {
        std::string text;
        std::string error;
    };
    // Columns count from 1 and mostly point at the last character read: in the first memoryMaxMb
    // case the quoted 4096 ends at column 22. The long array has twelve values, one for each
    // field, so the thirteenth, at column 67, is trailing. 4294967296 is 2 to the power 32, one
    // more than the field's type holds.
    std::vector<Case> cases = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
        {R"({"memoryMaxMb": "4096"})", "invalid type: string \"4096\", expected u32 at line 1 column 22"},
        {R"({"fullscreen": true, "fullscreen": false})", "duplicate field `fullscreen` at line 1 column 40"},
        {R"(["auto",4096,1024,"",null,null,null,false,true,"keepOpen",null,{},1])",
         "trailing characters at line 1 column 67"},
        {R"(["en",])", "trailing comma at line 1 column 7"},
        {R"({"language": "de"})", "unknown variant `de`, expected one of `auto`, `fr`, `en` at line 1 column 17"},
        {R"({"language": "EN"})", "unknown variant `EN`, expected one of `auto`, `fr`, `en` at line 1 column 17"},
        {R"({"afterLaunch": 1})", "invalid type: integer `1`, expected enum AfterLaunch at line 1 column 17"},
        {R"({"fullscreen": null})", "invalid type: null, expected a boolean at line 1 column 19"},
        {R"({"selectedProfiles": null})", "invalid type: null, expected a map at line 1 column 25"},
        {R"({"memoryMinMb": 1.5})", "invalid type: floating point `1.5`, expected u32 at line 1 column 19"},
        {R"({"memoryMinMb": 4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 26"},
        {R"({"resolutionWidth": -1})", "invalid value: integer `-1`, expected u32 at line 1 column 22"},
        {R"({} x)", "trailing characters at line 1 column 4"},
        {R"("auto")", "invalid type: string \"auto\", expected struct Settings at line 1 column 6"},
    };
    for (const auto& c : cases) {
        auto loaded = load_text(c.text);
        EXPECT_EQ(loaded.settings, Settings{}) << c.text;
        // Asserted and not just expected, because the lines below index the first warning.
        ASSERT_EQ(loaded.warnings.size(), 1u) << c.text;
        EXPECT_EQ(loaded.warnings[0].target, "larkeno_core::settings");
        const std::string* error = loaded.warnings[0].field("error");
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(*error, c.error) << c.text;
    }
}

// Shows what the reader tolerates. Unknown keys are skipped whatever they hold, and since names
// are case-sensitive, "Language" with the number 5 is one of them. An array fills the fields in
// order and leaves the rest at their defaults, so an empty one is valid. A choice may also be an
// object with one null member. A repeated profile id keeps the last value, whereas a repeated
// field of the record is an error.
TEST(Settings, ObjectAndArrayForms) {
    Settings fullscreen;
    fullscreen.fullscreen = true;
    Settings english;
    english.language = Language::En;
    english.memory_max_mb = 8192;
    Settings minimize;
    minimize.after_launch = AfterLaunch::Minimize;
    Settings profiles;
    profiles.selected_profiles = {{"s", "second"}};
    Settings server;
    server.selected_server = "s1";
    server.java_path = std::filesystem::path("/usr/bin/java");

    struct Case {
        std::string text;
        Settings expected;
    };
    std::vector<Case> cases = {
        {R"({"fullscreen": true})", fullscreen},
        {R"({"fullscreen": true, "theme": {"x": [1, null]}, "Language": 5})", fullscreen},
        {R"(["en", 8192])", english},
        {R"([])", Settings{}},
        {R"( {"afterLaunch": {"minimize": null}} )", minimize},
        {R"({"selectedProfiles": {"s": "first", "s": "second"}})", profiles},
        {R"({"selectedServer": "s1", "javaPath": "/usr/bin/java", "resolutionWidth": null})", server},
        {"\r\n\t" + defaults_text + "\n", Settings{}},
    };
    for (const auto& c : cases) {
        auto loaded = load_text(c.text);
        EXPECT_EQ(loaded.settings, c.expected) << c.text;
        EXPECT_TRUE(loaded.warnings.empty()) << c.text;
    }
}

// The maximum is raised to at least 1024, and the minimum is kept between 512 and that maximum:
// 512 and 256 become 1024 and 512, while a minimum of 20000 under 16384 becomes 16384. A zero on
// one side of the window clears both sides, but a width alone is kept.
TEST(Settings, LoadNormalisesWithoutMemoryBound) {
    struct Case {
        std::string text;
        std::uint32_t max, min;
        std::optional<std::uint32_t> width, height;
    };
    std::vector<Case> cases = {
        {R"({"memoryMaxMb": 512, "memoryMinMb": 256})", 1024, 512, {}, {}},
        {R"({"memoryMaxMb": 16384, "memoryMinMb": 20000})", 16384, 16384, {}, {}},
        {R"({"memoryMaxMb": 4294967295})", 4294967295u, 1024, {}, {}},
        {R"({"resolutionWidth": 0, "resolutionHeight": 720})", 4096, 1024, {}, {}},
        {R"({"resolutionWidth": 1280})", 4096, 1024, 1280u, {}},
        {R"({"resolutionWidth": 1280, "resolutionHeight": 720})", 4096, 1024, 1280u, 720u},
    };
    for (const auto& c : cases) {
        Settings s = load_text(c.text).settings;
        EXPECT_EQ(s.memory_max_mb, c.max) << c.text;
        EXPECT_EQ(s.memory_min_mb, c.min) << c.text;
        EXPECT_EQ(s.resolution_width, c.width) << c.text;
        EXPECT_EQ(s.resolution_height, c.height) << c.text;
    }
}

// The machine's figure lowers the maximum, but the floor of 1024 wins over it: with 700 MiB, 4096
// becomes 1024, not 700. The minimum is limited by the adjusted maximum, so 2048 drops to 1024 in
// the same case, and 9000 with 9000 on an 8000 MiB machine gives 8000 twice.
TEST(Settings, NormalizeWithMachineMemory) {
    struct Case {
        std::uint32_t max, min;
        std::optional<std::uint64_t> total;
        std::uint32_t want_max, want_min;
    };
    std::vector<Case> cases = {
        {16384, 1024, 8000, 8000, 1024},
        {4096, 1024, 700, 1024, 1024},
        {4096, 2048, 700, 1024, 1024},
        {16384, 1024, std::nullopt, 16384, 1024},
        {16384, 1024, 4294967296ull, 16384, 1024},  // beyond 32 bits: no bound
        {16384, 1024, 4294967295ull, 16384, 1024},
        {600, 300, 8000, 1024, 512},
        {9000, 9000, 8000, 8000, 8000},
    };
    for (const auto& c : cases) {
        Settings s;
        s.memory_max_mb = c.max;
        s.memory_min_mb = c.min;
        // Only the height is set, to zero, so each case also checks that a zero side leaves no
        // window size behind.
        s.resolution_height = 0;
        s.normalize(c.total);
        EXPECT_EQ(s.memory_max_mb, c.want_max) << c.max << " " << c.min;
        EXPECT_EQ(s.memory_min_mb, c.want_min) << c.max << " " << c.min;
        EXPECT_FALSE(s.resolution_width || s.resolution_height);
    }
}

TEST(Settings, SaveFailures) {
    TempDir dir;
    TempDir::write(dir / "file", "x");
    std::filesystem::create_directories(dir / "target.json");
    // A name the file system takes, whose temporary sibling is too long.
    const std::string longest(250, 's');

    struct Case {
        std::filesystem::path path;
        std::filesystem::path context;
    };
    // Each case breaks a different step, and the error must name the path of that step. A plain
    // file stands where the directory should be; then a name of 255 bytes fits the usual limit
    // while its ".tmp" sibling, at 259, does not; last, the target is itself a directory, so only
    // the final rename fails.
    std::vector<Case> cases = {
        {dir / "file" / "settings.json", dir / "file"},
        {dir / (longest + ".json"), dir / (longest + ".json.tmp")},
        {dir / "target.json", dir / "target.json"},
    };
    for (const auto& c : cases) {
        auto r = Settings{}.save(c.path);
        ASSERT_FALSE(r.ok()) << c.path;
        ASSERT_TRUE(r.error().is<error::Io>()) << r.error().debug();
        EXPECT_EQ(r.error().as<error::Io>().context, path_display(c.context));
    }
    // No failure leaves a temporary file behind, a failed rename included.
    EXPECT_FALSE(std::filesystem::exists(dir / "target.json.tmp"));
    // The two entries are the ones made at the top of this test, "file" and "target.json".
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
}

// Each record has one bad text in a different place: the Java path, the arguments and a profile
// key, so keys are checked as well as values.
TEST(Settings, TextsThatAreNotUnicodeCannotBeSaved) {
    Settings java;
#ifdef _WIN32
    // A high surrogate with no partner, which a Windows path can hold but Unicode text cannot.
    java.java_path = std::filesystem::path(std::wstring(L"C:\\java\xD800.exe"));
#else
    java.java_path = std::filesystem::path(std::string("/opt/\xFF/java"));
#endif
    Settings args;
    // 0xC3 opens a two-byte sequence, and the string ends before the second byte.
    args.jvm_args = "-Da=\xC3";
    Settings profiles;
    profiles.selected_profiles = {{"s\xFE", "p"}};

    for (const Settings& s : {java, args, profiles}) {
        TempDir dir;
        auto r = s.save(dir / "settings.json");
        ASSERT_FALSE(r.ok());
        ASSERT_TRUE(r.error().is<error::InvalidData>()) << r.error().debug();
        EXPECT_EQ(r.error().as<error::InvalidData>().what, "settings");
        // Empty means that the refusal came before the temporary file was created, not just before
        // the rename.
        EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    }
}

// The directory comes first: a record that cannot be written still gets its
// directory, and a directory that cannot be made is reported before the record.
TEST(Settings, SaveMakesTheDirectoryBeforeWritingTheRecord) {
    Settings s;
#ifdef _WIN32
    s.java_path = std::filesystem::path(std::wstring(L"C:\\java\xD800.exe"));
#else
    s.java_path = std::filesystem::path(std::string("/opt/\xFF/java"));
#endif
    TempDir dir;
    TempDir::write(dir / "file", "x");

    // Both faults are present here, a bad path in the record and a blocked directory, so the kind
    // of error tells which step ran first.
    auto blocked = s.save(dir / "file" / "settings.json");
    ASSERT_FALSE(blocked.ok());
    ASSERT_TRUE(blocked.error().is<error::Io>()) << blocked.error().debug();
    EXPECT_EQ(blocked.error().as<error::Io>().context, path_display(dir / "file"));

    auto invalid = s.save(dir / "new" / "settings.json");
    ASSERT_FALSE(invalid.ok());
    ASSERT_TRUE(invalid.error().is<error::InvalidData>()) << invalid.error().debug();
    EXPECT_TRUE(std::filesystem::is_directory(dir / "new"));
    EXPECT_TRUE(std::filesystem::is_empty(dir / "new"));
}

// Saves from several threads to one file must neither fail nor leave a mixed
// file: each writer's temporary file is renamed whole.
TEST(Settings, ConcurrentSavesLeaveOneWholeFile) {
    TempDir dir;
    auto path = dir / "settings.json";
    constexpr int writers = 8;
    constexpr int rounds = 25;
    std::vector<Settings> values(writers);
    for (int i = 0; i < writers; ++i) {
        // Values from 2000 to 2007 lie above the 1024 floor and the default minimum, so loading
        // returns them unchanged and the comparison at the end can match.
        values[i].memory_max_mb = 2000 + static_cast<std::uint32_t>(i);
        // Lengths differ so that a torn write would not parse.
        values[i].jvm_args = std::string(1000 * static_cast<std::size_t>(i + 1), static_cast<char>('a' + i));
    }
    // Each thread counts in its own element, so the counters need no lock.
    std::vector<int> failures(writers, 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < writers; ++i) {
        // The index is captured by value because the loop goes on changing it; the rest is
        // captured by reference and stays alive until the joins below.
        threads.emplace_back([&, i] {
            for (int k = 0; k < rounds; ++k)
                if (!values[i].save(path).ok()) ++failures[i];
        });
    }
    for (auto& t : threads) t.join();

    EXPECT_EQ(failures, std::vector<int>(writers, 0));
    EXPECT_FALSE(std::filesystem::exists(dir / "settings.json.tmp"));
    log::Capture capture;
    Settings loaded = Settings::load(path);
    EXPECT_TRUE(capture.events().empty());
    // Which writer comes last is open, so the file may match any of the eight values, but it must
    // match one completely.
    EXPECT_NE(std::find(values.begin(), values.end(), loaded), values.end());
}

// The settings that writer `tag` saves in round `i`; the two writers' texts
// differ in length, so that a mix of two saves never passes for one.
Settings tagged_save(const std::string& tag, int i) {
    // Tag and round can both be read back from the result: "a" in round 7 gives the arguments
    // "a-7" and a maximum of 2007.
    Settings s;
    s.jvm_args = tag + "-" + std::to_string(i) + std::string(tag == "a" ? 0 : 64, '.');
    s.memory_max_mb = 2000 + static_cast<std::uint32_t>(i);
    return s;
}

// True when `text` is exactly what one save of one writer wrote.
bool is_one_whole_save(const std::string& text) {
    // Finds the writer's tag, reads the round number behind it, rebuilds that save and compares
    // the full text. A mix of two saves may still contain a readable tag and number, but then the
    // rest differs.
    for (const std::string tag : {"a", "b"}) {
        const std::string key = "\"jvmArgs\": \"" + tag + "-";
        auto at = text.find(key);
        if (at == std::string::npos) continue;
        // atoi stops at the first character that is not a digit, which is the closing quote for
        // "a" and a dot for "b".
        auto whole = settings_to_json(tagged_save(tag, std::atoi(text.c_str() + at + key.size())));
        if (whole && *whole == text) return true;
    }
    return false;
}

// Saves args[0] args[2] times as writer args[1], reading the file after
// each save; prints how many saves failed and how many reads were not one
// whole save.
LARKENO_CHILD_ROLE(save_settings_repeatedly) {
    const std::filesystem::path path = args.at(0);
    int failed = 0;
    int torn = 0;
    for (int i = 0; i < std::stoi(args.at(2)); ++i) {
        if (!tagged_save(args.at(1), i).save(path)) ++failed;
        // The text read may come from the other process, which is fine as long as it is whole. A
        // read that fails counts as torn too, because the rename must never leave a moment without
        // a file.
        auto text = read_file(path);
        if (!text || !is_one_whole_save(*text)) ++torn;
    }
    // The parent compares this line exactly, so the format must change in both places together.
    std::printf("failed=%d torn=%d\n", failed, torn);
    return 0;
}

// The lock inside save covers one process only. Two processes show whether their temporary files
// collide and whether a reader can see a half-written record.
TEST(Settings, TwoProcessesSavingAtOnceNeverFailNorShowAReaderAMix) {
    TempDir dir;
    // The "data" directory does not exist yet, so both children may try to create it at the same
    // time.
    const auto path = dir / "data" / "settings.json";
    std::vector<testkit::TestChild> writers;
    for (const char* tag : {"a", "b"})
        writers.push_back(testkit::TestChild::start("save_settings_repeatedly", {path.string(), tag, "400"}, dir.path()));
    // Both children are already running when the first wait begins, so waiting for them in turn
    // does not keep their saves apart.
    for (auto& writer : writers) {
        EXPECT_EQ(writer.wait(), 0);
        EXPECT_EQ(writer.output(), "failed=0 torn=0\n");
    }
    EXPECT_TRUE(is_one_whole_save(TempDir::read(path)));
    // Just settings.json is left; a temporary file from either child would raise the count.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "data"), {}), 1);
}

TEST(SplitJvmArgs, Cases) {
    using List = std::vector<std::string>;
    struct Case {
        std::string text;
        List args;
    };
    // Quotes group without ending an argument, so a''b is the single argument ab, yet a quoted
    // nothing standing alone still counts as an empty argument. Runs of white space yield no empty
    // ones. A backslash is an ordinary character and does not protect the space after it. Inside
    // one kind of quote the other kind is plain text.
    std::vector<Case> cases = {
        {"", {}},
        {"   ", {}},
        {"-Xss1M  -Dfoo=\"a b\"", {"-Xss1M", "-Dfoo=a b"}},
        {"''", {""}},
        {"a''b", {"ab"}},
        {"\"it's\"", {"it's"}},
        {"a\\ b", {"a\\", "b"}},
        {"x\xC2\xA0y\xE3\x80\x80z", {"x", "y", "z"}},  // U+00A0 and U+3000 separate
        {"\t-Da='x \"y\"'\n\r-Xmx1G ", {"-Da=x \"y\"", "-Xmx1G"}},
        {"caf\xC3\xA9 \"\" end", {"caf\xC3\xA9", "", "end"}},
    };
    for (const auto& c : cases) {
        auto r = split_jvm_args(c.text);
        ASSERT_TRUE(r.ok()) << c.text << ": " << r.error().message();
        EXPECT_EQ(*r, c.args) << c.text;
    }

    // The last text closes its single quotes properly and then opens a double quote, so an earlier
    // matched pair must not hide the open one.
    for (std::string open : {"\"abc", "a 'b c", "'x'\""}) {
        auto r = split_jvm_args(open);
        ASSERT_FALSE(r.ok()) << open;
        ASSERT_TRUE(r.error().is<error::InvalidData>());
        EXPECT_EQ(r.error().as<error::InvalidData>().what, "JVM arguments");
        EXPECT_EQ(r.error().as<error::InvalidData>().message, "unterminated quote");
    }
}

TEST(TotalMemory, WholeMebibytesOrNothing) {
    // 2 to the power 34 bytes divided by 2 to the power 20 gives 16384. The next case has 12345
    // bytes beyond 3 MiB, which are dropped and not rounded up; zero bytes means that no figure is
    // known.
    EXPECT_EQ(memory_mib_from_bytes(17'179'869'184ull), 16384u);
    EXPECT_EQ(memory_mib_from_bytes((1ull << 20) * 3 + 12345), 3u);
    EXPECT_EQ(memory_mib_from_bytes(0), std::nullopt);
    auto total = total_memory_mib();
    // Requires the machine that runs the tests to report its memory; a platform without a figure
    // fails here.
    ASSERT_TRUE(total.has_value());
    EXPECT_GT(*total, 0u);
}

}  // namespace
}  // namespace larkeno
