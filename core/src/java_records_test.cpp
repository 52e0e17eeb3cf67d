/*
 * Feeds JSON text to parse_adoptium_assets and checks both the records it yields and the exact
 * wording of its errors. One test follows an answer down to the nested package fields, the other
 * runs a table of refused texts. No request is made: the parser's second argument is a label that
 * the error messages repeat.
 */
#include "java_records.h"

#include <gtest/gtest.h>

namespace larkeno::java {
namespace {

// The second asset is written as nested arrays, whose elements fill the fields in declaration
// order: the asset holds binary then release_name, the binary its package, the package name, link,
// checksum and size. Keys without a field, such as signature_link and version, must be skipped.
constexpr std::string_view kAnswer = R"([
  {"binary": {"architecture": "x64", "image_type": "jre",
              "package": {"checksum": "ABCDEF", "link": "https://example.test/jre.zip", "name": "jre.zip",
                          "size": 44040192, "signature_link": "https://example.test/jre.zip.sig"}},
   "release_link": "https://example.test/r", "release_name": "jdk-21.0.5+11",
   "version": {"major": 21}},
  [[["n", "l", "c", 0]], "second"]
])";

TEST(AdoptiumRecords, ReadsAnswer) {
    auto r = parse_adoptium_assets(kAnswer, "https://api.example.test/v3");
    ASSERT_TRUE(r.ok()) << r.error().message();
    ASSERT_EQ(r->size(), 2u);
    const AdoptiumAsset& a = r->front();
    EXPECT_EQ(a.release_name, "jdk-21.0.5+11");
    EXPECT_EQ(a.binary.package.name, "jre.zip");
    EXPECT_EQ(a.binary.package.link, "https://example.test/jre.zip");
    EXPECT_EQ(a.binary.package.checksum, "ABCDEF");  // taken as written; the hash value normalises it
    EXPECT_EQ(a.binary.package.size, 44040192u);
    EXPECT_EQ((*r)[1].release_name, "second");
    EXPECT_EQ((*r)[1].binary.package.size, 0u);

    auto empty = parse_adoptium_assets(" [ ] ", "q");
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty->empty());
}

TEST(AdoptiumRecords, RejectedAnswers) {
    const std::string pkg = R"("name": "n", "link": "l", "checksum": "c", "size": 1)";
    struct Case {
        std::string text;
        std::string error;
    };
    // Columns count from 1. A missing field is reported at the closing brace of its own object:
    // checksum at 61, where the package ends, release_name at 80, where the asset ends. A wrong
    // value is reported at its last character, so -1 starting at 77 gives 78. Trailing text is
    // reported at its first character.
    std::vector<Case> cases = {
        {R"({"binary": {}})", "invalid type: map, expected a sequence at line 1 column 14"},
        {R"([{"binary": {"package": {)" + pkg + R"(}}}])", "missing field `release_name` at line 1 column 80"},
        {R"([{"binary": {"package": {"name": "n", "link": "l", "size": 1}}, "release_name": "r"}])",
         "missing field `checksum` at line 1 column 61"},
        {R"([{"binary": {"package": {"name": "n", "link": "l", "checksum": "c", "size": -1}}, "release_name": "r"}])",
         "invalid value: integer `-1`, expected u64 at line 1 column 78"},
        {R"([{"binary": {"package": {"name": "n", "link": "l", "checksum": "c", "size": 1.0}}, "release_name": "r"}])",
         "invalid type: floating point `1.0`, expected u64 at line 1 column 79"},
        {R"([{"binary": "x", "release_name": "r"}])",
         "invalid type: string \"x\", expected struct AdoptiumBinary at line 1 column 15"},
        {R"([{"binary": {"package": null}, "release_name": "r"}])",
         "invalid type: null, expected struct AdoptiumPackage at line 1 column 28"},
        {R"([5])", "invalid type: integer `5`, expected struct AdoptiumAsset at line 1 column 2"},
        {R"([[{"package": {)" + pkg + R"(}}]])",
         "invalid length 1, expected struct AdoptiumAsset with 2 elements at line 1 column 70"},
        {R"([{"release_name": "a", "release_name": "b"}])", "duplicate field `release_name` at line 1 column 42"},
        {"[] []", "trailing characters at line 1 column 4"},
    };
    for (const auto& c : cases) {
        auto r = parse_adoptium_assets(c.text, "q");
        EXPECT_EQ(r.ok() ? "ok" : r.error().message(), "invalid data from q: " + c.error) << c.text;
    }
}

}  // namespace
}  // namespace larkeno::java
