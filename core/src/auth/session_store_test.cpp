/*
 * Checks the choice of the store from the environment, the credentials file in a temporary
 * directory, and the platform credential with that file as fallback. The file tests read and write
 * raw bytes next to the store's own calls, so the format on disk is pinned and not just the round
 * trip. The fixture for the platform credential uses the same entry as the launcher, so its tests
 * skip unless LARKENO_TEST_SECRET_SERVICE is set, and the entry is removed before and after each
 * one. The unavailable store is met in a child process that reports through stderr and its exit
 * code.
 */
#include "auth/session_store.h"

#include "credential_store.h"
#include "log.h"
#include "testkit/scoped_env.h"
#include "testkit/temp_dir.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <wincred.h>
#endif

#include <cstdlib>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace larkeno::auth {
namespace {

namespace fs = std::filesystem;
using testkit::ScopedEnv;
using testkit::TempDir;

constexpr std::string_view fallback_warning = "keychain unavailable, storing the session in a private file";

SessionStore file_store(const TempDir& tmp) { return SessionStore{CredentialStoreKind::File, tmp / "credentials.json"}; }

#ifndef _WIN32
// The mask drops the file type and keeps the permission bits together with set-uid, set-gid and
// sticky, so a regular file made with 0600 gives exactly 0600.
unsigned permissions_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0);
    return st.st_mode & 07777;
}
#endif

// --- choosing the store ---

TEST(SessionStoreKindTest, OnlyTheExactTextFileSelectsTheFileStore) {
    struct Case {
        std::optional<std::string> value;
        CredentialStoreKind expected;
    };
    // The comparison is exact: capitals, a leading blank, a trailing newline or a wrong last byte
    // select the keyring, just as an unset or empty variable does.
    const Case cases[] = {
        {"file", CredentialStoreKind::File},     {std::nullopt, CredentialStoreKind::Keyring},
        {"", CredentialStoreKind::Keyring},      {"keyring", CredentialStoreKind::Keyring},
        {"FILE", CredentialStoreKind::Keyring},  {" file", CredentialStoreKind::Keyring},
        {"file\n", CredentialStoreKind::Keyring}, {"fil\xff", CredentialStoreKind::Keyring},
    };
    DataDir dir{"/data/Larkeno"};
    for (const Case& c : cases) {
        ScopedEnv env("LARKENO_CREDENTIAL_STORE", c.value);
        SessionStore store = SessionStore::create(dir);
        EXPECT_EQ(store.kind, c.expected) << (c.value ? "\"" + *c.value + "\"" : "unset");
        EXPECT_EQ(store.path, dir.credentials_file());
    }
}

// --- the file store ---

TEST(SessionStoreFileTest, ReadsTheTokenOrNothing) {
    struct Case {
        const char* name;
        std::optional<std::string> bytes;  // nullopt: no file
        std::optional<std::string> token;
    };
    const Case cases[] = {
        {"no file", std::nullopt, std::nullopt},
        {"compact", R"({"token":"abc"})", "abc"},
        {"white space around", " \n\t{ \"token\" : \"abc\" }\r\n ", "abc"},
        {"extra key", R"({"user":"x","token":"abc","n":1})", "abc"},
        {"array form", R"(["abc"])", "abc"},
        {"blanks kept", R"({"token":"  abc "})", "  abc "},
        {"escapes", R"({"token":"a\"b\\c\u00e9\n"})", "a\"b\\c\xc3\xa9\n"},
        {"empty token", R"({"token":""})", std::nullopt},
        {"array of two", R"(["abc","def"])", std::nullopt},
        {"empty array", "[]", std::nullopt},
        {"token is a number", R"({"token":42})", std::nullopt},
        {"token is null", R"({"token":null})", std::nullopt},
        {"no token", R"({"tokens":"abc"})", std::nullopt},
        {"key in another case", R"({"Token":"abc"})", std::nullopt},
        {"key twice", R"({"token":"a","token":"b"})", std::nullopt},
        {"not JSON", "token=abc", std::nullopt},
        {"text after the value", R"({"token":"abc"}x)", std::nullopt},
        {"two documents", R"({"token":"abc"}{"token":"def"})", std::nullopt},
        {"not UTF-8", "{\"token\":\"ab\xff\"}", std::nullopt},
        {"empty file", "", std::nullopt},
    };
    for (const Case& c : cases) {
        TempDir tmp;
        SessionStore store = file_store(tmp);
        if (c.bytes) TempDir::write(store.path, *c.bytes);
        EXPECT_EQ(store.load(), c.token) << c.name;
        EXPECT_EQ(read_credentials_file(store.path), c.token) << c.name;
    }
}

TEST(SessionStoreFileTest, ADirectoryInPlaceOfTheFileReadsAsNoToken) {
    TempDir tmp;
    SessionStore store = file_store(tmp);
    fs::create_directory(store.path);
    EXPECT_EQ(store.load(), std::nullopt);
}

TEST(SessionStoreFileTest, SaveWritesCompactJsonThatReadsBackEqual) {
    // The NUL is added as a std::string of one character, since a NUL inside the literal would end
    // the text there and the rest would go untested.
    const std::string tokens[] = {
        "plain.jwt-like_token",
        "quote\" backslash\\ slash/ tab\t nl\n cr\r nul" + std::string(1, '\0') + " \x01\x1f end",
        "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x94\x91",
        " spaced ",
    };
    for (const std::string& token : tokens) {
        TempDir tmp;
        SessionStore store = file_store(tmp);
        ASSERT_TRUE(store.save(token).ok());
        EXPECT_EQ(store.load(), token);
    }

    TempDir tmp;
    SessionStore store = file_store(tmp);
    ASSERT_TRUE(store.save("a\"b\\c\n\x01\xc3\xa9").ok());
    EXPECT_EQ(TempDir::read(store.path), "{\"token\":\"a\\\"b\\\\c\\n\\u0001\xc3\xa9\"}");
}

TEST(SessionStoreFileTest, EmptyTokenIsWrittenButLoadsAsNoToken) {
    TempDir tmp;
    SessionStore store = file_store(tmp);
    // Save does not refuse an empty token, but the file reader treats it as no session. An empty
    // platform credential differs: load returns it as a token.
    ASSERT_TRUE(store.save("").ok());
    EXPECT_EQ(TempDir::read(store.path), R"({"token":""})");
    EXPECT_EQ(store.load(), std::nullopt);
}

#ifndef _WIN32  // file modes and the umask are POSIX
TEST(SessionStoreFileTest, SaveReplacesAnOpenFileWithAUserOnlyOne) {
    TempDir tmp;
    SessionStore store = file_store(tmp);
    // The old file is opened up to mode 0666 by the next call, so finding 0600 after the save
    // shows that the old permissions were not carried over.
    TempDir::write(store.path, R"({"token":"old"})");
    ::chmod(store.path.c_str(), 0666);
    mode_t old_mask = ::umask(0);  // nothing but the creation mode may restrict the new file
    // The result is kept and checked after the mask is restored: the umask belongs to the whole
    // process, and an assertion returning early would leave it at 0 for later tests.
    Result<void> saved = store.save("new");
    ::umask(old_mask);
    ASSERT_TRUE(saved.ok()) << saved.error().message();
    EXPECT_EQ(permissions_of(store.path), 0600u);
    EXPECT_EQ(store.load(), "new");
}
#endif

TEST(SessionStoreFileTest, SaveCreatesTheMissingDataDirectory) {
    TempDir tmp;
    SessionStore store{CredentialStoreKind::File, tmp / "a" / "b" / "credentials.json"};
    ASSERT_TRUE(store.save("tok").ok());
    EXPECT_EQ(store.load(), "tok");
}

TEST(SessionStoreFileTest, SaveFailuresNameTheDirectoryOrTheFile) {
    {
        // The data directory cannot be created: its place is taken by a file.
        TempDir tmp;
        TempDir::write(tmp / "data", "x");
        SessionStore store{CredentialStoreKind::File, tmp / "data" / "credentials.json"};
        Result<void> saved = store.save("tok");
        ASSERT_FALSE(saved.ok());
        ASSERT_TRUE(saved.error().is<error::Io>()) << saved.error().debug();
        EXPECT_EQ(saved.error().as<error::Io>().context, path_display(tmp / "data"));
    }
    {
        // What stands at the path cannot be removed: it is never overwritten.
        TempDir tmp;
        SessionStore store = file_store(tmp);
        fs::create_directory(store.path);
        TempDir::write(store.path / "keep", "x");
        Result<void> saved = store.save("tok");
        ASSERT_FALSE(saved.ok());
        ASSERT_TRUE(saved.error().is<error::Io>()) << saved.error().debug();
        EXPECT_EQ(saved.error().as<error::Io>().context, path_display(store.path));
        EXPECT_EQ(TempDir::read(store.path / "keep"), "x");
    }
}

TEST(SessionStoreFileTest, TokenThatIsNotTextIsRefusedWithoutEchoingIt) {
    TempDir tmp;
    SessionStore store = file_store(tmp);
    TempDir::write(store.path, R"({"token":"old"})");
    // Byte ff never occurs in UTF-8, so write_credentials_file refuses the token before it
    // replaces anything, and the old one still loads below.
    Result<void> saved = store.save("se\xffret");
    ASSERT_FALSE(saved.ok());
    ASSERT_TRUE(saved.error().is<error::CredentialStore>()) << saved.error().debug();
    EXPECT_EQ(saved.error().message().find("\xff"), std::string::npos);
    // Looks for the byte spelled out in hexadecimal. Plain letters match too, so a message with a
    // word such as "buffer" would fail here.
    EXPECT_EQ(saved.error().message().find("ff"), std::string::npos);
    EXPECT_EQ(store.load(), "old");
}

TEST(SessionStoreFileTest, Clear) {
    {
        TempDir tmp;
        EXPECT_TRUE(file_store(tmp).clear().ok()) << "absent file";
    }
    {
        TempDir tmp;
        SessionStore store = file_store(tmp);
        ASSERT_TRUE(store.save("tok").ok());
        ASSERT_TRUE(store.clear().ok());
        EXPECT_FALSE(fs::exists(store.path));
        EXPECT_EQ(store.load(), std::nullopt);
    }
    {
        // Even an empty directory is not the file: it stays, and that is a failure.
        TempDir tmp;
        SessionStore store = file_store(tmp);
        fs::create_directory(store.path);
        Result<void> cleared = store.clear();
        ASSERT_FALSE(cleared.ok());
        ASSERT_TRUE(cleared.error().is<error::Io>()) << cleared.error().debug();
        EXPECT_EQ(cleared.error().as<error::Io>().context, path_display(store.path));
        EXPECT_TRUE(fs::is_directory(store.path));
    }
}

// --- the platform credential store ---

// Runs against a real Secret Service only inside the test session script,
// never against the keyring of whoever runs the tests.
class SessionStoreKeyringTest : public ::testing::Test {
protected:
    // A skip here keeps the test body from running, so without the variable the body never touches
    // the credential store. With it, the entry is removed first, since a run that broke off may
    // have left one behind.
    void SetUp() override {
        if (std::getenv("LARKENO_TEST_SECRET_SERVICE") == nullptr)
            GTEST_SKIP() << "no private Secret Service (run through scripts/with-test-services.sh)";
        remove_credential();
    }
    // GoogleTest calls TearDown even after SetUp has skipped. Without asking for the variable
    // again, this would delete the stored session of the person running the tests.
    void TearDown() override {
        if (std::getenv("LARKENO_TEST_SECRET_SERVICE") != nullptr) remove_credential();
    }
    static void remove_credential() {
        auto removed = platform::credential_delete(credential_service, credential_user);
        ASSERT_NE(removed.status, platform::CredentialOutcome::Status::Error) << removed.error;
    }
    // Asks the platform directly, because SessionStore::load would hide a missing credential
    // behind the file. nullopt means no credential, which is not the same as an empty one.
    static std::optional<std::string> credential() {
        auto got = platform::credential_get(credential_service, credential_user);
        EXPECT_NE(got.status, platform::CredentialOutcome::Status::Error) << got.error;
        if (!got.ok()) return std::nullopt;
        return got.secret;
    }
    SessionStore keyring_store() const { return SessionStore{CredentialStoreKind::Keyring, tmp_ / "credentials.json"}; }

    TempDir tmp_;
};

TEST_F(SessionStoreKeyringTest, SaveLoadClearGoThroughTheCredential) {
    SessionStore store = keyring_store();
    // The save has to remove this file, or its old token would come back through load once the
    // credential is gone.
    TempDir::write(store.path, R"({"token":"left by a fallback"})");
    const std::string token = "t\xc3\xb6ken \"with\" \\ odd\ncharacters";

    log::Capture capture;
    ASSERT_TRUE(store.save(token).ok());
    EXPECT_EQ(credential(), token);
    EXPECT_FALSE(fs::exists(store.path)) << "a successful save removes the fallback file";

    // The credential wins; the file is not even consulted.
    TempDir::write(store.path, R"({"token":"other"})");
    EXPECT_EQ(store.load(), token);

    // Both places hold a token at this point, and clear has to empty both: with either one left,
    // the next load would still find a session.
    ASSERT_TRUE(store.clear().ok());
    EXPECT_EQ(credential(), std::nullopt);
    EXPECT_FALSE(fs::exists(store.path));
    EXPECT_EQ(store.load(), std::nullopt);
    EXPECT_TRUE(capture.events().empty());
}

TEST_F(SessionStoreKeyringTest, WithoutACredentialTheFileIsRead) {
    SessionStore store = keyring_store();
    TempDir::write(store.path, R"({"token":"from the file"})");
    EXPECT_EQ(store.load(), "from the file");
    ASSERT_TRUE(store.clear().ok()) << "no credential to delete is no failure";
    EXPECT_EQ(store.load(), std::nullopt);
}

TEST_F(SessionStoreKeyringTest, AnEmptyCredentialIsStillAToken) {
    // Set through the platform so that load alone is under test. An empty secret passes both of
    // its checks, success and valid UTF-8, so the file with its own token is not read.
    ASSERT_TRUE(platform::credential_set(credential_service, credential_user, "").ok());
    SessionStore store = keyring_store();
    TempDir::write(store.path, R"({"token":"from the file"})");
    EXPECT_EQ(store.load(), std::optional<std::string>(""));
}

TEST_F(SessionStoreKeyringTest, SaveSucceedsWhenTheOldFileCannotBeRemoved) {
    SessionStore store = keyring_store();
    // A directory at the path keeps remove_file from succeeding. Save ignores that result, as the
    // token is already in the credential, and load asks the credential first.
    fs::create_directory(store.path);
    ASSERT_TRUE(store.save("tok").ok());
    EXPECT_EQ(credential(), "tok");
    EXPECT_EQ(store.load(), "tok");
}

TEST_F(SessionStoreKeyringTest, TheFileStoreLeavesTheCredentialAlone) {
    ASSERT_TRUE(platform::credential_set(credential_service, credential_user, "kept").ok());
    // The credential holds "kept" throughout. The file kind does not read, write or delete it, so
    // the first load gives nothing and the entry survives the save and the clear.
    SessionStore store{CredentialStoreKind::File, tmp_ / "credentials.json"};
    EXPECT_EQ(store.load(), std::nullopt);
    ASSERT_TRUE(store.save("file token").ok());
    ASSERT_TRUE(store.clear().ok());
    EXPECT_EQ(credential(), "kept");
}

#ifdef _WIN32
// The Credential Manager holds the token's UTF-8 bytes.
TEST_F(SessionStoreKeyringTest, TheCredentialHoldsTheTokenAsUtf8Bytes) {
    SessionStore store = keyring_store();
    for (const std::string& token : {std::string("t\xc3\xb6ken \xe6\xbc\xa2"), std::string("ascii.token-1")}) {
        ASSERT_TRUE(store.save(token).ok());
        PCREDENTIALW cred = nullptr;
        // The target name is credential_user, a dot and credential_service, written out as a
        // literal; it has to change when they do.
        ASSERT_TRUE(::CredReadW(L"session.com.larkeno.launcher", CRED_TYPE_GENERIC, 0, &cred));
        // The blob comes with a length, so the string is built from that size and not up to a NUL.
        // EXPECT instead of ASSERT lets a mismatch go on to CredFree.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(cred->CredentialBlob), cred->CredentialBlobSize), token);
        ::CredFree(cred);
        EXPECT_EQ(store.load(), token);
    }
}
#endif

// --- no credential store at all ---
#ifndef _WIN32  // the store made unavailable here is the Secret Service

// The Secret Service client keeps its bus connection for the whole process,
// so the unavailable store is met in a fresh process: the threadsafe death
// test style re-executes this binary for the one test, and the child points
// the session bus at a socket that does not exist before its first call.
TEST(SessionStoreDeathTest, UnavailableCredentialStoreFallsBackToThePrivateFile) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempDir tmp;
    // Collects the failed checks as text instead of asserting, because the parent judges the child
    // by its exit code. The checks go on after a failure, so one run reports them together.
    auto run = [&]() -> std::string {
        ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (tmp / "no-bus").string()).c_str(), 1);
        std::string problems;
        auto expect = [&](bool ok, const char* what) {
            if (!ok) problems += std::string(what) + "\n";
        };
        SessionStore store{CredentialStoreKind::Keyring, tmp / "data" / "credentials.json"};
        log::Capture capture;

        expect(store.load() == std::nullopt, "load without credential or file gives no token");
        Result<void> saved = store.save("secret-token");
        expect(saved.ok(), "save falls back to the file");
        auto warnings = capture.find(log::Level::Warn, fallback_warning);
        expect(warnings.size() == 1, "one WARN");
        if (warnings.size() == 1) {
            const std::string* error = warnings[0].field("error");
            expect(warnings[0].target == "larkeno_core::auth", "WARN target");
            expect(error != nullptr && !error->empty(), "WARN carries the store's error");
            expect(warnings[0].formatted().find("secret-token") == std::string::npos, "token not logged");
        }
        expect(capture.events().size() == 1, "nothing else logged");
        expect(TempDir::read(store.path) == R"({"token":"secret-token"})", "file content");
        expect(permissions_of(store.path) == 0600u, "user-only file");
        expect(store.load() == "secret-token", "load reads the file");
        expect(store.clear().ok(), "clear succeeds");
        expect(!fs::exists(store.path), "clear removes the file");
        expect(capture.events().size() == 1, "load and clear log nothing");
        return problems;
    };
    // The child prints its problems, flushes because _exit need not do so, and ends with 0 when
    // there are none, otherwise 1. The empty pattern accepts whatever is on stderr, so the exit
    // code decides.
    EXPECT_EXIT(
        {
            std::string problems = run();
            std::fputs(problems.c_str(), stderr);
            std::fflush(stderr);
            ::_exit(problems.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
#endif

}  // namespace
}  // namespace larkeno::auth
