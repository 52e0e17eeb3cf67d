/*
 * Feeds whole documents, real ones from the test kit and short inline ones, to the manifest,
 * version file and asset index readers, and compares the records or the exact error texts that
 * come back. The accepting tests first assert that reading succeeded, since they then look inside
 * the result. The rejecting tests flatten a result to text, so that a wrongly accepted document
 * shows as a plain mismatch. The last test takes the generic record reader as its reference and
 * holds both asset index readers to it, including on indexes of 20001 entries whose pieces run in
 * reverse order.
 */
#include "minecraft/version.h"

#include "testkit/real_documents.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <set>
#include <utility>

namespace larkeno::minecraft {
namespace {

using testkit::real_document;

// Gives the fixed text "ok" for a success, so that error() is called on failures alone and a
// document accepted against expectation fails the comparison with "ok" on one side.
template <class T>
std::string error_of(const Result<T>& r) {
    return r.ok() ? "ok" : r.error().message();
}

// The name "v.json" becomes part of the message, so the prefix that RejectedVersionFiles puts
// before its expected errors has to match it.
std::string version_error(std::string_view text) { return error_of(parse_version_json(text, "v.json")); }

// Throws std::bad_variant_access when the argument is a plain text, which fails the running test.
// The reference points into the argument, so the parsed record must outlive it.
const ConditionalArgument& conditional(const Argument& a) { return std::get<ConditionalArgument>(a); }

TEST(VersionRecords, ReadsRealVersionManifest) {
    auto m = parse_version_manifest(real_document("version_manifest_v2.json"), "manifest");
    ASSERT_TRUE(m.ok()) << m.error().message();
    // The exact count would reveal entries that were dropped or read twice, which looking up one
    // id would not.
    ASSERT_EQ(m->versions.size(), 907u);
    const VersionEntry* found = nullptr;
    for (const auto& e : m->versions)
        if (e.id == "1.20.1") found = &e;
    ASSERT_NE(found, nullptr);
    // Searching backwards from position 0 can match at the very start alone, so this is a prefix
    // test.
    EXPECT_EQ(found->url.rfind("https://", 0), 0u);
    EXPECT_EQ(found->sha1.size(), 40u);
}

TEST(VersionRecords, ReadsRealGameVersionWithArguments) {
    auto v = parse_version_json(real_document("game-version-1.20.1.json"), "1.20.1.json");
    ASSERT_TRUE(v.ok()) << v.error().message();
    EXPECT_EQ(v->id, "1.20.1");
    EXPECT_FALSE(v->inherits_from);
    // Comparing an optional with a text is false when the optional is empty, so this checks
    // presence and value together.
    EXPECT_EQ(v->main_class, "net.minecraft.client.main.Main");
    ASSERT_TRUE(v->asset_index);
    EXPECT_EQ(v->asset_index->id, "5");
    EXPECT_EQ(v->asset_index->size, 413067u);
    ASSERT_TRUE(v->downloads);
    EXPECT_EQ(v->downloads->client.size, 23028853u);
    ASSERT_TRUE(v->java_version);
    EXPECT_EQ(v->java_version->major_version, 17u);
    EXPECT_EQ(v->libraries.size(), 88u);
    // Asserted rather than expected, because front(), back() and the indexes below need these
    // elements to exist.
    ASSERT_EQ(v->arguments.game.size(), 28u);
    ASSERT_EQ(v->arguments.jvm.size(), 11u);

    EXPECT_EQ(std::get<std::string>(v->arguments.game.front()), "--username");
    const auto& quick = conditional(v->arguments.game.back());
    ASSERT_EQ(quick.rules.size(), 1u);
    EXPECT_EQ(quick.rules[0].action, RuleAction::Allow);
    EXPECT_EQ(quick.rules[0].features->at("is_quick_play_realms"), true);
    // The defaulted comparison covers the kind as well as the texts, so a list read as Single
    // would fail even with equal texts.
    EXPECT_EQ(quick.value, (ArgumentValue{ArgumentValue::Kind::Many, {"--quickPlayRealms", "${quickPlayRealms}"}}));

    const auto& heap = conditional(v->arguments.jvm[1]);
    EXPECT_EQ(heap.rules[0].os->name, "windows");
    EXPECT_EQ(heap.value.kind, ArgumentValue::Kind::Single);
    const auto& stack = conditional(v->arguments.jvm[2]);
    // An OS condition may give an architecture alone; the name then has to stay empty rather than
    // become an empty text.
    EXPECT_FALSE(stack.rules[0].os->name);
    EXPECT_EQ(stack.rules[0].os->arch, "x86");
}

TEST(VersionRecords, ReadsRealOldGameVersion) {
    // Older files state their game arguments under a key that is not read.
    auto v = parse_version_json(real_document("game-version-1.12.2.json"), "1.12.2.json");
    ASSERT_TRUE(v.ok()) << v.error().message();
    EXPECT_TRUE(v->arguments.game.empty());
    EXPECT_TRUE(v->arguments.jvm.empty());
    EXPECT_EQ(v->java_version->major_version, 8u);
    // Counts libraries whose `downloads` is present but holds no artifact. One without `downloads`
    // at all is a different case, with its file described by the library's own url, sha1 and size,
    // and is not counted.
    std::size_t without_artifact = 0;
    for (const auto& l : v->libraries)
        if (l.downloads && !l.downloads->artifact) ++without_artifact;
    EXPECT_EQ(without_artifact, 2u);  // classifier-only natives
}

TEST(VersionRecords, ReadsRealLoaderProfile) {
    auto v = parse_version_json(real_document("fabric-loader-profile-0.15.6-1.20.4.json"), "Fabric profile");
    ASSERT_TRUE(v.ok()) << v.error().message();
    EXPECT_EQ(v->id, "fabric-loader-0.15.6-1.20.4");
    EXPECT_EQ(v->inherits_from, "1.20.4");
    EXPECT_TRUE(v->arguments.game.empty());
    EXPECT_EQ(v->arguments.jvm.size(), 1u);
    // The profile names a parent version and states no asset index itself; the reader leaves the
    // field empty and does not fill it from the parent.
    EXPECT_FALSE(v->asset_index);
    ASSERT_EQ(v->libraries.size(), 8u);
    EXPECT_EQ(v->libraries[0].sha1, "aa205cf0a06dbd8e04ece91c0b37c3f5d567546a");
    EXPECT_EQ(v->libraries[0].size, 123598u);
    // This library gives a repository base but neither hash nor size, while the first one has
    // both. The two together show that these fields are optional one by one.
    const Library& last = v->libraries.back();
    EXPECT_EQ(last.name, "net.fabricmc:fabric-loader:0.15.6");
    EXPECT_EQ(last.url, "https://maven.fabricmc.net/");
    EXPECT_FALSE(last.downloads);
    EXPECT_FALSE(last.sha1);
    EXPECT_FALSE(last.size);
    EXPECT_TRUE(last.rules.empty());
}

TEST(VersionRecords, ReadsRealAssetIndex) {
    // The name passed here serves for error messages and need not match the document that is
    // loaded.
    auto a = parse_asset_index(real_document("asset-index-1.16.json"), "5.json");
    ASSERT_TRUE(a.ok()) << a.error().message();
    EXPECT_EQ(a->objects.size(), 2617u);
    const auto& icon = a->objects.at("icons/icon_16x16.png");
    EXPECT_EQ(icon.hash, "bdf48ef6b5d0d23bbb02e17d04865216179f510a");
    EXPECT_EQ(icon.size, 3665u);
}

TEST(VersionRecords, MinimalVersionFile) {
    // Nothing but `id` is needed. A null reads as absent for an optional field, and the inner
    // "id": 5 sits below an unknown key, so it counts neither as a repeated `id` nor as one of the
    // wrong type.
    auto v = parse_version_json(R"({"id": "x", "inheritsFrom": null, "unknown": {"deep": [1, {"id": 5}]}})", "v");
    ASSERT_TRUE(v.ok()) << v.error().message();
    EXPECT_EQ(v->id, "x");
    EXPECT_FALSE(v->inherits_from || v->main_class || v->asset_index || v->downloads || v->java_version);
    EXPECT_TRUE(v->arguments.game.empty() && v->arguments.jvm.empty() && v->libraries.empty());
}

TEST(VersionRecords, ArgumentForms) {
    // The third argument puts its value before its rules and carries an extra key, showing that
    // key order is free and unknown keys are skipped here too. In the fourth, the rule is an array
    // that stops after its OS condition, leaving out the features.
    auto v = parse_version_json(R"({"id": "x", "arguments": {"game": [
        "--demo",
        {"rules": [{"action": "allow", "features": {"has_custom_resolution": true}}], "value": "--width"},
        {"value": ["a", "b"], "rules": [], "extra": 1},
        {"rules": [["disallow", {"name": "osx", "version": "^10"}]], "value": []}
    ]}})",
                                "v");
    ASSERT_TRUE(v.ok()) << v.error().message();
    const auto& game = v->arguments.game;
    ASSERT_EQ(game.size(), 4u);
    EXPECT_EQ(std::get<std::string>(game[0]), "--demo");
    EXPECT_EQ(conditional(game[1]).value, (ArgumentValue{ArgumentValue::Kind::Single, {"--width"}}));
    EXPECT_EQ(conditional(game[1]).rules[0].features->at("has_custom_resolution"), true);
    EXPECT_EQ(conditional(game[2]).value, (ArgumentValue{ArgumentValue::Kind::Many, {"a", "b"}}));
    // A rule in its array form; an empty list is still Many.
    const auto& last = conditional(game[3]);
    EXPECT_EQ(last.rules[0].action, RuleAction::Disallow);
    EXPECT_EQ(last.rules[0].os->name, "osx");
    EXPECT_EQ(last.value, (ArgumentValue{ArgumentValue::Kind::Many, {}}));
}

TEST(VersionRecords, LibraryDownloadForms) {
    // The last library is in array form, its values taken by position: name, downloads, rules,
    // url, sha1, size. The null in second place therefore means no downloads. The fourth library
    // writes its action as an object with one null member, which reads the same as the text
    // "allow".
    auto v = parse_version_json(R"({"id": "x", "libraries": [
        {"name": "a:b:1", "url": "https://repo/"},
        {"name": "a:c:1", "downloads": {}},
        {"name": "a:d:1", "downloads": {"artifact": null, "classifiers": {"x": 1}}},
        {"name": "a:e:1", "downloads": {"artifact": {"path": "a/e.jar", "sha1": "00", "size": 5, "url": "u"}},
         "rules": [{"action": {"allow": null}, "os": null}]},
        ["a:f:1", null, [], "https://r", "11", 7]
    ]})",
                                "v");
    ASSERT_TRUE(v.ok()) << v.error().message();
    const auto& libs = v->libraries;
    ASSERT_EQ(libs.size(), 5u);
    EXPECT_FALSE(libs[0].downloads);
    EXPECT_EQ(libs[0].url, "https://repo/");
    // An empty `downloads` object must stay distinct from a missing one: it says that the library
    // has no file, whereas a missing one sends the caller to the url of the library itself.
    ASSERT_TRUE(libs[1].downloads);
    EXPECT_FALSE(libs[1].downloads->artifact);
    ASSERT_TRUE(libs[2].downloads);
    EXPECT_FALSE(libs[2].downloads->artifact);
    ASSERT_TRUE(libs[3].downloads && libs[3].downloads->artifact);
    EXPECT_EQ(libs[3].downloads->artifact->size, 5u);
    EXPECT_EQ(libs[3].rules[0].action, RuleAction::Allow);
    EXPECT_FALSE(libs[3].rules[0].os);
    EXPECT_EQ(libs[4].name, "a:f:1");
    EXPECT_EQ(libs[4].sha1, "11");
    EXPECT_EQ(libs[4].size, 7u);
}

TEST(VersionRecords, MapsKeepTheLaterValue) {
    // Feature names are data rather than fields of a record, so repeating "f" is no error and the
    // later false wins. Repeating a field such as `id` rejects the document, as
    // RejectedVersionFiles checks.
    auto v = parse_version_json(
        R"({"id": "x", "libraries": [{"name": "a:b:1", "rules": [
            {"action": "allow", "features": {"f": true, "f": false}, "os": {"name": "linux", "arch": "x86", "v": 1}}]}]})",
        "v");
    ASSERT_TRUE(v.ok()) << v.error().message();
    const Rule& rule = v->libraries[0].rules[0];
    EXPECT_EQ(rule.features->at("f"), false);
    EXPECT_EQ(rule.os->name, "linux");
    EXPECT_EQ(rule.os->arch, "x86");

    auto a = parse_asset_index(R"({"objects": {"k": {"hash": "1", "size": 1}, "k": {"hash": "2", "size": 2}}})", "i");
    ASSERT_TRUE(a.ok()) << a.error().message();
    EXPECT_EQ(a->objects.at("k").hash, "2");
}

TEST(VersionRecords, ArrayFormOfVersionFile) {
    // Four of the eight fields are given. An array may stop early as long as the fields left over
    // can be absent, and those take their empty defaults.
    auto v = parse_version_json(R"(["x", "1.0", "Main", {"jvm": ["-X"]}])", "v");
    ASSERT_TRUE(v.ok()) << v.error().message();
    EXPECT_EQ(v->inherits_from, "1.0");
    EXPECT_EQ(v->main_class, "Main");
    EXPECT_EQ(v->arguments.jvm.size(), 1u);
    EXPECT_TRUE(v->libraries.empty());
    EXPECT_FALSE(v->java_version);
}

TEST(VersionRecords, RejectedVersionFiles) {
    // An argument that fits neither form gives this one message, whatever was wrong inside it. The
    // position is the end of the whole argument: in the case with ["a", 1] the wrong element is at
    // column 65, but column 67, the closing brace, is reported.
    const std::string no_match = "data did not match any variant of untagged enum Argument";
    struct Case {
        std::string text;
        std::string error;  // the message after "invalid data from v.json: "
    };
    // Columns count from 1 and mark the last character read. A missing `id` is noticed at the
    // closing brace, column 18 in the first case, and a null of the wrong type at its last letter.
    // 4294967296 is one more than a u32 holds, and 21.0 is refused although it is whole. In the
    // array with nine elements the first eight fill the record, so the ninth, at column 45, is
    // trailing.
    std::vector<Case> cases = {
        {R"({"mainClass": "M"})", "missing field `id` at line 1 column 18"},
        {R"({"id": "x", "id": "y"})", "duplicate field `id` at line 1 column 21"},
        {R"({"id": "x", "libraries": null})", "invalid type: null, expected a sequence at line 1 column 29"},
        {R"({"id": "x", "arguments": null})", "invalid type: null, expected struct Arguments at line 1 column 29"},
        {R"({"id": "x", "libraries": [{"name": "a", "rules": null}]})",
         "invalid type: null, expected a sequence at line 1 column 53"},
        {R"({"id": "x", "libraries": [{"name": "a", "downloads": {"artifact": {"path": "p", "sha1": "s", "url": "u"}}}]})",
         "missing field `size` at line 1 column 104"},
        {R"({"id": "x", "assetIndex": {"id": "5", "sha1": "s", "url": "u"}})",
         "missing field `size` at line 1 column 62"},
        {R"({"id": "x", "downloads": {"client": {"sha1": "s", "url": "u"}}})",
         "missing field `size` at line 1 column 61"},
        {R"({"id": "x", "downloads": {"client": null}})",
         "invalid type: null, expected struct ClientDownload at line 1 column 40"},
        {R"({"id": "x", "javaVersion": {"majorVersion": 21.0}})",
         "invalid type: floating point `21.0`, expected u32 at line 1 column 48"},
        {R"({"id": "x", "javaVersion": {"majorVersion": -1}})",
         "invalid value: integer `-1`, expected u32 at line 1 column 46"},
        {R"({"id": "x", "javaVersion": {"majorVersion": 4294967296}})",
         "invalid value: integer `4294967296`, expected u32 at line 1 column 54"},
        {R"({"id": "x", "arguments": {"game": [5]}})", no_match + " at line 1 column 36"},
        {R"({"id": "x", "arguments": {"game": [true]}})", no_match + " at line 1 column 39"},
        {R"({"id": "x", "arguments": {"jvm": [null]}})", no_match + " at line 1 column 38"},
        {R"({"id": "x", "arguments": {"game": [{"value": "v"}]}})", no_match + " at line 1 column 49"},
        {R"({"id": "x", "arguments": {"game": [[[], "v"]]}})", no_match + " at line 1 column 44"},
        {R"({"id": "x", "arguments": {"game": [{"rules": [], "value": ["a", 1]}]}})", no_match + " at line 1 column 67"},
        {R"({"id": "x", "arguments": {"game": [{"rules": [], "value": "a", "value": "b"}]}})",
         no_match + " at line 1 column 76"},
        {R"({"id": "x", "libraries": [{"name": "a", "rules": [{"action": "Allow"}]}]})",
         "unknown variant `Allow`, expected `allow` or `disallow` at line 1 column 68"},
        {R"({"id": "x", "libraries": [{"name": "a", "rules": [{"action": "allow", "features": {"f": "yes"}}]}]})",
         "invalid type: string \"yes\", expected a boolean at line 1 column 93"},
        {R"({"id": "x", "libraries": [{"name": "a", "rules": [{"action": "allow", "features": {"f": 1}}]}]})",
         "invalid type: integer `1`, expected a boolean at line 1 column 89"},
        {R"(["x", null, null, {}, [], null, null, null, 1])", "trailing characters at line 1 column 45"},
        {R"({"id": "x"} x)", "trailing characters at line 1 column 13"},
    };
    // Expected rather than asserted, so that one wrong message does not hide the remaining cases;
    // the input is printed because the message alone does not tell which case failed.
    for (const auto& c : cases) EXPECT_EQ(version_error(c.text), "invalid data from v.json: " + c.error) << c.text;
}

TEST(VersionRecords, RejectedOtherDocuments) {
    struct Case {
        std::string error;
        std::string expected;
    };
    // The documents are read while the table is built, so each row already holds a finished
    // message. The two array cases fail because their records have required fields: an array may
    // not stop before those, unlike the short version file accepted in ArrayFormOfVersionFile.
    std::vector<Case> cases = {
        {error_of(parse_asset_index(R"({"objects": []})", "i")),
         "invalid data from i: invalid type: sequence, expected a map at line 1 column 14"},
        {error_of(parse_asset_index(R"({"objects": {"a": {"hash": "h", "size": -1}}})", "i")),
         "invalid data from i: invalid value: integer `-1`, expected u64 at line 1 column 42"},
        {error_of(parse_asset_index(R"({"objects": {"a": {"hash": "h", "size": 1.5}}})", "i")),
         "invalid data from i: invalid type: floating point `1.5`, expected u64 at line 1 column 43"},
        {error_of(parse_asset_index(R"([])", "i")),
         "invalid data from i: invalid length 0, expected struct AssetIndex with 1 element at line 1 column 2"},
        {error_of(parse_version_manifest(R"({"versions": [{"id": "1", "url": "u"}]})", "m")),
         "invalid data from m: missing field `sha1` at line 1 column 37"},
        {error_of(parse_version_manifest(R"({"versions": [["1", "u"]]})", "m")),
         "invalid data from m: invalid length 2, expected struct VersionEntry with 3 elements at line 1 column 24"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.error, c.expected);
}

}  // namespace
}  // namespace larkeno::minecraft

namespace larkeno::minecraft {
namespace {

// The asset index has a quick reader for its everyday form; whatever the
// form, the result and the error must be those of the record reader.
TEST(VersionRecords, AssetIndexReadersAgree) {
    // The sizes 18446744073709551615 and 18446744073709551616 lie on either side of the u64 limit.
    // In the document that repeats "a", the entries left are a with ("4", 4) and both b and c with
    // ("2", 2), so it tests a late replacement and two names sharing one object.
    std::vector<std::string> documents = {
        real_document("asset-index-1.16.json"),
        R"({"objects": {}})",
        "{\n  \"objects\" : {\n\t\"b/x.ogg\": {\"size\": 7, \"hash\": \"AB\"},\r\n \"a\": {\"hash\": \"\", \"size\": 0}}}  \n",
        R"({"virtual": true, "objects": {"k": {"hash": "1", "size": 1}, "k": {"hash": "2", "size": 2}}, "x": false})",
        R"({"objects": {"k": {"hash": "1", "size": 18446744073709551615}}})",
        R"({"objects": {"a": {"hash": "1", "size": 1}, "b": {"hash": "2", "size": 2}, "a": {"hash": "3", "size": 3},
            "c": {"hash": "2", "size": 2}, "a": {"hash": "4", "size": 4}}})",
        // Forms the quick reader leaves to the record reader.
        R"({"objects": {"k\u00e9": {"hash": "1", "size": 1}, "é": {"hash": "\n", "size": 1}}})",
        R"({"objects": {"k": ["1", 1]}})",
        R"(["objects"])",
        R"([{"k": {"hash": "1", "size": 1}}])",
        R"({"objects": {"k": {"hash": "1", "size": 1, "extra": [1, {}]}}, "other": {"a": null}})",
        R"({"objects": {"k": {"hash": "1", "size": 1, "size": 2}}})",
        R"({"objects": {"k": {"hash": "1"}}})",
        R"({"objects": {"k": {"hash": 1, "size": 1}}})",
        R"({"objects": {"k": {"hash": "1", "size": 18446744073709551616}}})",
        R"({"objects": {"k": {"hash": "1", "size": 01}}})",
        R"({"objects": {"k": {"hash": "1", "size": 1e3}}})",
        R"({"objects": {"k": {"hash": "1", "size": 1},}})",
        R"({"objects": {}, "objects": {}})",
        R"({"objects": {}} {})",
        R"({"objects": {"k": {"hash": "1", "size": 1}})",
        R"({})",
        "",
    };
    // Large indexes, read in pieces: names whose "}," makes the guessed
    // starts of pieces wrong; names repeated across pieces; a late entry
    // outside the everyday form; a late error.
    auto large = [](auto name_of, std::string_view last) {
        // Builds 20000 entries between two keys that the record does not read. Hashes start again
        // after 15000 entries, so entries 1 and 15001 share a hash but differ in size, and a
        // mix-up between them shows.
        std::string text = "{\"virtual\": false, \"objects\": {";
        for (int i = 0; i < 20000; ++i) {
            // Room for the 40 digits and the terminating zero; the number is padded with leading
            // zeros to the full width.
            char hash[41];
            std::snprintf(hash, sizeof hash, "%040x", i % 15000);
            text += "\n    \"" + name_of(i) + "\": {\"hash\": \"" + hash + "\", \"size\": " + std::to_string(i) + "},";
        }
        // Each generated entry ends with a comma, so `last` must be one more member without a
        // comma of its own.
        return text + std::string(last) + "}, \"map_to_resources\": true}";
    };
    // States the size before the hash, the reverse of the generated entries, and has a 40-digit
    // hash, so that an index ending with it can still report all hashes as well formed.
    const std::string tail = R"("z": {"size": 1, "hash": "0123456789012345678901234567890123456789"})";
    documents.push_back(large([](int i) { return "minecraft/sounds/" + std::to_string(i) + ".ogg"; }, tail));
    documents.push_back(large([](int i) { return std::string(200, 'y') + std::to_string(i) + "},"; }, tail));
    // Names come back after 12000 entries: "n5" appears first with size 5 and again with size
    // 12005, and the later one has to win. With "z" this leaves 12001 objects.
    documents.push_back(large([](int i) { return "n" + std::to_string(i % 12000); }, tail));
    documents.push_back(large([](int i) { return "n" + std::to_string(i); }, R"("\u00e9": {"hash": "a", "size": 1})"));
    documents.push_back(large([](int i) { return "n" + std::to_string(i); }, R"("z": {"hash": "a", "size": -1})"));
    // Pieces read in reverse order, so that none relies on an earlier one.
    const ParallelJobs reversed = [](std::size_t count, const std::function<void(std::size_t)>& job) {
        // Tests before it decrements, so a count of 3 runs jobs 2, 1, 0 and a count of 0 runs
        // none, without the unsigned index wrapping round into a call.
        for (std::size_t k = count; k-- > 0;) job(k);
    };

    for (const auto& text : documents) {
        auto quick = parse_asset_index(text, "i");
        auto list = parse_asset_objects(text, "i", reversed);
        // The reference result: it goes straight to the record reader and so bypasses any quick
        // path.
        auto record = json::read<AssetIndex>(text, "i");
        // Asserted, because the code below takes either the error or the value of all three
        // results and relies on them agreeing about which one exists.
        ASSERT_EQ(quick.ok(), record.ok()) << text;
        ASSERT_EQ(list.ok(), record.ok()) << text;
        if (!record.ok()) {
            EXPECT_EQ(quick.error().message(), record.error().message()) << text;
            EXPECT_EQ(list.error().message(), record.error().message()) << text;
            continue;
        }
        // Equal sizes, together with finding each reference name in the quick result, prove that
        // the two sets of names are the same.
        ASSERT_EQ(quick->objects.size(), record->objects.size()) << text;
        // The list keeps no names and its order may differ from the map's, so the objects are
        // compared as unordered pairs. A multiset is needed because two names may share a hash and
        // size; a plain set would hide one of them being lost.
        std::multiset<std::pair<std::string, std::uint64_t>> expected, listed;
        for (const auto& [name, object] : record->objects) {
            ASSERT_TRUE(quick->objects.contains(name)) << text;
            EXPECT_EQ(quick->objects.at(name).hash, object.hash) << text;
            EXPECT_EQ(quick->objects.at(name).size, object.size) << text;
            expected.emplace(object.hash, object.size);
        }
        // Recomputed from the hashes the list gives back, as a check on the count it keeps while
        // being built. An empty list leaves this true, which is also what all_sha1_hex() must then
        // say.
        bool all_sha1_hex = true;
        for (std::size_t i = 0; i < list->size(); ++i) {
            listed.emplace(list->hash(i), list->object_size(i));
            all_sha1_hex &= list->hash(i).size() == 40 && list->hash(i).find_first_not_of("0123456789abcdefABCDEF") ==
                                                             std::string_view::npos;
        }
        // Fails on a lost, extra or altered object, and on a repeated name that kept its earlier
        // object or both of them.
        EXPECT_EQ(listed, expected) << text;
        EXPECT_EQ(list->all_sha1_hex(), all_sha1_hex) << text;
    }
}

}  // namespace
}  // namespace larkeno::minecraft
