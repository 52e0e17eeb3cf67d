/*
 * Pins down what parse_manifest accepts and the exact text of its errors. The accepted documents
 * cover the object form, the array form and fields left out; the rejected ones are a table of
 * inputs with the expected message, including line and column. A change in the JSON reader's
 * wording or position counting therefore shows up here too.
 */
#include "manifest.h"

#include <gtest/gtest.h>

namespace larkeno::sync {
namespace {

// Reduces a parse to one string, so that an input wrongly accepted shows as "ok" in the
// comparison.
std::string error_of(std::string_view text) {
    auto r = parse_manifest(text);
    return r.ok() ? "ok" : r.error().message();
}

TEST(ManifestRecords, ObjectForm) {
    // The unknown keys generatedAt and comment must be skipped, nested values included. A policy
    // may be a plain string or an object with the variant as its key and null as its value.
    auto m = parse_manifest(R"({
      "formatVersion": 1, "version": "2024.06.1", "generatedAt": "x",
      "managedDirectories": ["mods", "config/extra"],
      "files": [
        {"path": "mods/a.jar", "url": "files/a.jar", "sha256": "ab", "size": 0},
        {"path": "options.txt", "url": "https://cdn.test/o", "sha256": "cd", "size": 12, "policy": "editable",
         "comment": {"ignored": [1, 2]}},
        {"path": "config/b.json", "url": "b", "sha256": "ef", "size": 3, "policy": {"strict": null}},
        {"path": "config/c.json", "url": "c", "sha256": "01", "size": 4, "policy": {"editable": null}}
      ]
    })");
    // Stops the test here on failure, because the lines below read the parsed value.
    ASSERT_TRUE(m.ok()) << m.error().message();
    EXPECT_EQ(m->format_version, 1u);
    EXPECT_EQ(m->version, "2024.06.1");
    EXPECT_EQ(m->managed_directories, (std::vector<std::string>{"mods", "config/extra"}));
    ASSERT_EQ(m->files.size(), 4u);
    EXPECT_EQ(m->files[0].path, "mods/a.jar");
    EXPECT_EQ(m->files[0].url, "files/a.jar");
    EXPECT_EQ(m->files[0].sha256, "ab");  // the form of the digest is not the reader's business
    EXPECT_EQ(m->files[0].size, 0u);
    EXPECT_EQ(m->files[0].policy, FilePolicy::Strict);
    EXPECT_EQ(m->files[1].policy, FilePolicy::Editable);
    EXPECT_EQ(m->files[2].policy, FilePolicy::Strict);
    EXPECT_EQ(m->files[3].policy, FilePolicy::Editable);
}

TEST(ManifestRecords, MinimalAndArrayForms) {
    auto minimal = parse_manifest(R"({"formatVersion": 2, "version": null})");
    ASSERT_TRUE(minimal.ok()) << minimal.error().message();
    EXPECT_EQ(minimal->format_version, 2u);
    // A null version counts as absent; the same null is an error for the two lists, as the
    // rejected cases show.
    EXPECT_FALSE(minimal->version);
    EXPECT_TRUE(minimal->managed_directories.empty());
    EXPECT_TRUE(minimal->files.empty());

    // Array form: format version, version label, managed directories, files.
    auto four = parse_manifest(R"([1, "v", ["mods"], [["mods/a.jar", "u", "h", 7], ["b", "u", "h", 1, "editable"]]])");
    ASSERT_TRUE(four.ok()) << four.error().message();
    EXPECT_EQ(four->version, "v");
    EXPECT_EQ(four->managed_directories, (std::vector<std::string>{"mods"}));
    ASSERT_EQ(four->files.size(), 2u);
    EXPECT_EQ(four->files[0].size, 7u);
    // The first file's array ends after the size, 7, so its policy falls back to Strict; the
    // second gives a fifth element.
    EXPECT_EQ(four->files[0].policy, FilePolicy::Strict);
    EXPECT_EQ(four->files[1].policy, FilePolicy::Editable);

    // Trailing defaulted fields may be left out of the array form, here the files.
    auto three = parse_manifest(R"([1, null, ["config"]])");
    ASSERT_TRUE(three.ok()) << three.error().message();
    EXPECT_FALSE(three->version);
    EXPECT_EQ(three->managed_directories, (std::vector<std::string>{"config"}));
    EXPECT_TRUE(three->files.empty());

    EXPECT_TRUE(parse_manifest("\n\t {\"formatVersion\": 1} \r\n").ok());
}

TEST(ManifestRecords, RejectedManifests) {
    // Lacks braces and a size, so that a case can add its own ending. It is 38 characters long,
    // which the columns below depend on: 32 characters come before it in the object cases, so the
    // closing brace that reveals the missing size is at column 71.
    const std::string file = R"("path": "p", "url": "u", "sha256": "h")";
    struct Case {
        std::string text;
        std::string error;
    };
    std::vector<Case> cases = {
        {R"({"files": []})", "missing field `formatVersion` at line 1 column 13"},
        {R"({"formatVersion": 4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 28"},
        {R"({"formatVersion": "1"})", "invalid type: string \"1\", expected u32 at line 1 column 21"},
        {R"({"formatVersion": 1, "files": null})", "invalid type: null, expected a sequence at line 1 column 34"},
        {R"({"formatVersion": 1, "managedDirectories": null})",
         "invalid type: null, expected a sequence at line 1 column 47"},
        {R"({"formatVersion": 1, "files": [{)" + file + R"(}]})", "missing field `size` at line 1 column 71"},
        {R"({"formatVersion": 1, "files": [{)" + file + R"(, "size": 1, "policy": "Editable"}]})",
         "unknown variant `Editable`, expected `strict` or `editable` at line 1 column 103"},
        {R"({"formatVersion": 1, "files": [{)" + file + R"(, "size": 1, "policy": null}]})",
         "invalid type: null, expected enum FilePolicy at line 1 column 97"},
        {R"({"formatVersion": 1, "files": [{)" + file + R"(, "size": 1, "size": 2}]})",
         "duplicate field `size` at line 1 column 92"},
        {R"({"formatVersion": 1, "formatVersion": 1})", "duplicate field `formatVersion` at line 1 column 39"},
        {R"([1, null, [], [], 5])", "trailing characters at line 1 column 19"},
        {R"([])", "invalid length 0, expected struct Manifest with 4 elements at line 1 column 2"},
        {R"({"formatVersion": 1, "files": [["p", "u", "h"]]})",
         "invalid length 3, expected struct ManifestFile with 5 elements at line 1 column 46"},
        {R"("manifest")", "invalid type: string \"manifest\", expected struct Manifest at line 1 column 10"},
        {R"({"formatVersion": 1} {})", "trailing characters at line 1 column 22"},
        {R"({"formatVersion": 1})" "\n#", "trailing characters at line 2 column 1"},
    };
    // The prefix carries parse_manifest's default name for the document. EXPECT lets the remaining
    // cases run after a mismatch, and the input is printed to tell which one failed.
    for (const auto& c : cases) EXPECT_EQ(error_of(c.text), "invalid data from asset manifest: " + c.error) << c.text;
}

}  // namespace
}  // namespace larkeno::sync
