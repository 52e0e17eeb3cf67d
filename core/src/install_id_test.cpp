/*
 * Checks that an installation gets one identifier and keeps it: the text rules are tested on plain
 * strings, the storing rules on a fresh temporary directory per case. The storage tests prepare
 * the directory, call load_or_create_install_id, then compare the returned text with the bytes
 * left in the file. Log captures start before the call under test, since both silence and a single
 * warning are part of what is checked.
 */
#include "install_id.h"

#include "log.h"
#include "testkit/temp_dir.h"
#include "testkit/wait.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <thread>

namespace larkeno {
namespace {

using testkit::TempDir;

// regex_match must cover the whole string, so an identifier with a line end or braces fails. The
// third group must start with 4 and the fourth with 8, 9, a or b, the version and variant digits.
bool is_canonical_v4(const std::string& id) {
    static const std::regex re("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    return std::regex_match(id, re);
}

TEST(InstallIdTest, UuidForms) {
    const std::string canonical = "0f8fad5b-d9cb-469f-a165-70867728950e";
    struct Case {
        const char* text;
        std::optional<std::string> expected;
    };
    // Parsing looks at the form alone: the all-zero and version 1 values pass, although a newly
    // made identifier is always version 4.
    const Case cases[] = {
        {"0f8fad5b-d9cb-469f-a165-70867728950e", canonical},
        {"0F8FAD5B-D9CB-469F-A165-70867728950E", canonical},
        {"0f8fad5bd9cb469fa16570867728950e", canonical},
        {"{0f8fad5b-d9cb-469f-a165-70867728950e}", canonical},
        {"urn:uuid:0f8fad5b-d9cb-469f-a165-70867728950e", canonical},
        {"URN:UUID:0F8FAD5B-D9CB-469F-A165-70867728950E", canonical},
        {"00000000-0000-0000-0000-000000000000", "00000000-0000-0000-0000-000000000000"},
        {"6ba7b810-9dad-11d1-80b4-00c04fd430c8", "6ba7b810-9dad-11d1-80b4-00c04fd430c8"},  // version 1
        {"", std::nullopt},
        {"not a uuid", std::nullopt},
        {"0f8fad5b-d9cb-469f-a165-70867728950", std::nullopt},     // one digit short
        {"0f8fad5b-d9cb-469f-a165-70867728950g", std::nullopt},    // not hex
        {"0f8fad5bd-9cb-469f-a165-70867728950e", std::nullopt},    // hyphen misplaced
        {"0f8fad5b-d9cb-469f-a165+70867728950e", std::nullopt},
        {"{0f8fad5b-d9cb-469f-a165-70867728950e", std::nullopt},   // unbalanced brace
        {"{0f8fad5bd9cb469fa16570867728950e}", std::nullopt},      // braces only around the hyphenated form
        {"urn:uuid:0f8fad5bd9cb469fa16570867728950e", std::nullopt},
        {"uuid:0f8fad5b-d9cb-469f-a165-70867728950e", std::nullopt},
        {"+f8fad5bd9cb469fa16570867728950e", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(canonical_uuid(c.text), c.expected) << '"' << c.text << '"';
}

TEST(InstallIdTest, NewIdentifierIsVersion4) {
    std::array<std::uint8_t, 16> ones;
    // All ones and all zeros show both the bits forced on and the bits cleared: byte 6 goes from
    // ff to 4f and from 00 to 40, byte 8 from ff to bf and from 00 to 80. The other bytes pass
    // through.
    ones.fill(0xff);
    EXPECT_EQ(uuid_v4_text(ones), "ffffffff-ffff-4fff-bfff-ffffffffffff");
    EXPECT_EQ(uuid_v4_text({}), "00000000-0000-4000-8000-000000000000");
}

TEST(InstallIdTest, CreatesStoresAndKeepsTheIdentifier) {
    TempDir tmp;
    DataDir dir{tmp / "nested" / "Larkeno"};  // the root does not exist yet
    log::Capture capture;

    std::optional<std::string> first = load_or_create_install_id(dir);
    ASSERT_TRUE(first.has_value());
    EXPECT_TRUE(is_canonical_v4(*first)) << *first;
    // The file holds exactly the returned text, with no line end.
    EXPECT_EQ(TempDir::read(dir.install_id_file()), *first);

    EXPECT_EQ(load_or_create_install_id(dir), first);
    EXPECT_TRUE(capture.events().empty());
}

TEST(InstallIdTest, StoredFormsAreReadButNotRewritten) {
    const std::string canonical = "0f8fad5b-d9cb-469f-a165-70867728950e";
    // Spaces and line ends around the identifier are accepted when it comes from the file.
    for (const char* stored : {"0f8fad5b-d9cb-469f-a165-70867728950e\n", "  0F8FAD5B-D9CB-469F-A165-70867728950E\r\n",
                               "{0f8fad5b-d9cb-469f-a165-70867728950e}", "urn:uuid:0f8fad5b-d9cb-469f-a165-70867728950e",
                               "0f8fad5bd9cb469fa16570867728950e"}) {
        TempDir tmp;
        DataDir dir{tmp.path()};
        TempDir::write(dir.install_id_file(), stored);
        EXPECT_EQ(load_or_create_install_id(dir), canonical) << stored;
        EXPECT_EQ(TempDir::read(dir.install_id_file()), stored);
    }
}

TEST(InstallIdTest, DamagedFileIsReplaced) {
    // The explicit length 4 keeps the bytes from the NUL on, which a plain C string would drop. In
    // the last case a valid identifier is followed by one stray byte, so a good beginning is not
    // enough to keep the file.
    for (std::string stored : {std::string(), std::string("garbage"), std::string("\xff\xfe\x00\x01", 4),
                               std::string("0f8fad5b-d9cb-469f-a165-70867728950e\xff")}) {
        TempDir tmp;
        DataDir dir{tmp.path()};
        TempDir::write(dir.install_id_file(), stored);
        log::Capture capture;
        std::optional<std::string> id = load_or_create_install_id(dir);
        ASSERT_TRUE(id.has_value());
        EXPECT_TRUE(is_canonical_v4(*id));
        EXPECT_EQ(TempDir::read(dir.install_id_file()), *id);
        // Replacing damaged content is silent; nothing is logged.
        EXPECT_TRUE(capture.events().empty());
    }
}

TEST(InstallIdTest, FirstStartsAtOnceAgreeOnOneIdentifier) {
    TempDir tmp;
    DataDir dir{tmp / "data"};
    constexpr int starts = 8;
    // Holds each thread until all eight have arrived, so that the calls overlap while no
    // identifier is stored yet.
    testkit::Latch go(starts);
    // Sized before the threads start: each writes its own element, so no lock is needed and
    // nothing is reallocated under them.
    std::vector<std::optional<std::string>> ids(starts);
    std::vector<std::thread> threads;
    for (int i = 0; i < starts; ++i) {
        threads.emplace_back([&, i] {
            go.arrive_and_wait();
            ids[i] = load_or_create_install_id(dir);
        });
    }
    for (auto& t : threads) t.join();
    std::set<std::optional<std::string>> distinct(ids.begin(), ids.end());
    // Eight empty results would also count as one distinct value, which is why the next check asks
    // for a real one.
    ASSERT_EQ(distinct.size(), 1u);
    ASSERT_TRUE(ids[0].has_value());
    EXPECT_EQ(TempDir::read(dir.install_id_file()), *ids[0]);
    // The root holds a single entry, install-id, so no losing thread left a temporary file behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.root), {}), 1);
}

TEST(InstallIdTest, UnwritableLocationWarnsAndGivesNone) {
    TempDir tmp;
    TempDir::write(tmp / "file", "x");
    std::filesystem::create_directories(tmp / "root" / "install-id");
    const DataDir cases[] = {
        DataDir{tmp / "file" / "Larkeno"},  // the root cannot be created
        DataDir{tmp / "root"},              // install-id is a directory
    };
    for (const DataDir& dir : cases) {
        // A new capture for each case, so the count of one warning below is per call.
        log::Capture capture;
        EXPECT_EQ(load_or_create_install_id(dir), std::nullopt) << dir.root;
        auto warnings = capture.find(log::Level::Warn, "unable to store the installation identifier");
        ASSERT_EQ(warnings.size(), 1u) << dir.root;
        EXPECT_EQ(warnings[0].target, "larkeno_core::install");
        ASSERT_NE(warnings[0].field("error"), nullptr);
        EXPECT_FALSE(warnings[0].field("error")->empty());
    }
}

}  // namespace
}  // namespace larkeno
