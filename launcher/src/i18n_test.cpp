/*
 * Checks the launcher's texts from the translation files up to what a user reads: parsing, lookup
 * with its fallback, filled-in arguments, error texts, messages that follow the language, and the
 * choice of a language from the settings. The tests share one piece of state, the process-wide
 * language, which the fixture saves before a test and restores after it, so a test may switch it
 * freely. Functions that take their tables or preferred languages as parameters are driven without
 * that global; the others are read just after it has been set.
 */
#include "i18n.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <set>

namespace larkeno::app {
namespace {

// Sets the interface language for one test and puts the previous one back.
class I18nTest : public ::testing::Test {
protected:
    // gtest calls this even when a failed ASSERT has left the test body early, so a test that
    // stops in French doesn't hand French to the next one.
    void TearDown() override { set_current_locale(saved_); }
    // gtest builds a fresh fixture for each test, so this holds the language from before the
    // body's first change.
    Locale saved_ = current_locale();
};

// The result is a set, so order and repeats don't count: "{a} {b} {a}" and "{b} {a}" give the same
// one. A translation may reorder its placeholders but not drop or rename one.
std::set<QString> placeholders(const QString& text) {
    // Static, so the pattern is built once for the 232 texts scanned below.
    static const QRegularExpression pattern(QStringLiteral("\\{[a-z_]+\\}"));
    std::set<QString> out;
    for (auto it = pattern.globalMatch(text); it.hasNext();) out.insert(it.next().captured());
    return out;
}

TEST_F(I18nTest, BothFilesDefineTheSame116KeysInNineSectionsWithTheSamePlaceholders) {
    const LocaleTable en = load_locale(Locale::English);
    const LocaleTable fr = load_locale(Locale::French);
    // Adding or removing a text in the two files means changing this number too.
    ASSERT_EQ(en.size(), 116u);
    ASSERT_EQ(fr.size(), 116u);
    std::set<std::string> sections;
    // Both maps iterate in key order, so stepping them together pairs equal keys, and the first
    // difference stops the test. The sizes asserted above keep fr_it from running past its end,
    // since the loop tests en_it alone.
    for (auto en_it = en.begin(), fr_it = fr.begin(); en_it != en.end(); ++en_it, ++fr_it) {
        ASSERT_EQ(en_it->first, fr_it->first);
        // The section is what comes before the first dot: "home.play" gives "home". A key without
        // a dot would give the whole key.
        sections.insert(en_it->first.substr(0, en_it->first.find('.')));
        EXPECT_FALSE(en_it->second.trimmed().isEmpty()) << en_it->first;
        EXPECT_FALSE(fr_it->second.trimmed().isEmpty()) << fr_it->first;
        // EXPECT rather than ASSERT, so one run reports all the texts at fault.
        EXPECT_EQ(placeholders(en_it->second), placeholders(fr_it->second)) << en_it->first;
    }
    EXPECT_EQ(sections, (std::set<std::string>{"channel", "error", "home", "launch", "login", "nav", "settings", "skin",
                                               "update"}));
}

TEST_F(I18nTest, LookupsInEachLanguage) {
    struct Case {
        Locale locale;
        const char* key;
        QString expected;
    };
    const Case cases[] = {
        {Locale::English, "home.play", "Play"},
        {Locale::French, "home.play", "Jouer"},
        {Locale::English, "no.such_key", ""},
        {Locale::French, "no.such_key", ""},
        {Locale::English, "home", ""},  // a section is not a text
        // Typographic characters are part of the texts.
        {Locale::English, "launch.preparing", QString::fromUtf8("Preparing\u2026")},
        {Locale::French, "home.version", QString::fromUtf8("Minecraft {minecraft} \u00b7 Fabric {loader}")},
        {Locale::French, "skin.invalid",
         QString::fromUtf8("Ce fichier n'est pas un skin valide : il faut une image PNG de 64\u00d764 pixels.")},
        {Locale::French, "login.expired", QString::fromUtf8("La demande de connexion a expir\u00e9. R\u00e9essaie.")},
    };
    for (const Case& c : cases) {
        // t reads the language at the call, and the cases switch back and forth, so it is set anew
        // for each.
        set_current_locale(c.locale);
        EXPECT_EQ(t(c.key), c.expected) << c.key;
    }
}

TEST_F(I18nTest, MissingKeysFallBackToFrenchThenToNothing) {
    // The embedded files hold the same keys, so the fallback can't be seen through t; two small
    // tables that differ show it.
    const LocaleTable english{{"a.both", "en both"}};
    const LocaleTable french{{"a.both", "fr both"}, {"a.french", "fr only"}};
    EXPECT_EQ(lookup(english, french, "a.both"), "en both");
    EXPECT_EQ(lookup(english, french, "a.french"), "fr only");
    EXPECT_EQ(lookup(english, french, "a.none"), "");
}

TEST_F(I18nTest, ArgumentsAreAppliedInOrderToTheCurrentText) {
    set_current_locale(Locale::English);
    EXPECT_EQ(t_args("launch.crashed", {{"code", "1"}}), "The game stopped unexpectedly (code 1).");
    // A value holding a later pair's placeholder gets it filled; an earlier one's stays.
    EXPECT_EQ(t_args("error.details", {{"message", "{details}!"}, {"details", "x"}}), "x! (x)");
    // Filling details first gives "{message} ({message})", and the message pair then replaces
    // both. With the pairs of the check before, the text passes through "{details}! ({details})"
    // and ends as "x! (x)".
    EXPECT_EQ(t_args("error.details", {{"details", "{message}"}, {"message", "m"}}), "m (m)");
    // Every occurrence is replaced; placeholders without a pair stay.
    EXPECT_EQ(t_args("home.version", {{"minecraft", "1.21.1"}}),
              QString::fromUtf8("Minecraft 1.21.1 \u00b7 Fabric {loader}"));
    set_current_locale(Locale::French);
    EXPECT_EQ(t_args("settings.gigabytes", {{"value", "4"}}), "4 Go");
}

TEST_F(I18nTest, ErrorMessages) {
    const CoreError io = CoreError::io(std::filesystem::path("/data/settings.json"),
                                       std::make_error_code(std::errc::no_such_file_or_directory));
    // The system's wording of an error varies between platforms, so the expected text takes it
    // from the same error code instead of spelling it out.
    const std::string io_cause = std::make_error_code(std::errc::no_such_file_or_directory).message();
    struct Case {
        CoreError error;
        QString english;
        QString french;
    };
    // The part in parentheses is the error's own text and stays the same in both languages; the
    // sentence before it is what gets translated. Connection, integrity, session, sign-in and
    // platform errors show no such part, so details like "refused" or "sparc" don't reach the
    // user. An API message of nothing but white space, U+3000 included, counts as empty and gives
    // the general sentence.
    const Case cases[] = {
        {CoreError::network(HttpError{HttpError::Kind::Connect, "refused", {}, "http://x"}),
         "Unable to connect. Check your internet connection.",
         QString::fromUtf8("Connexion impossible. V\u00e9rifie ta connexion internet.")},
        {io, QString::fromStdString("Unable to read or write a file on disk. (/data/settings.json: " + io_cause + ")"),
         QString::fromUtf8("Impossible de lire ou d'\u00e9crire un fichier sur le disque. (/data/settings.json: ") +
             QString::fromStdString(io_cause) + ")"},
        {CoreError::invalid_data("servers", "missing field"),
         "Unexpected response from the server. (invalid data from servers: missing field)",
         QString::fromUtf8("R\u00e9ponse inattendue du serveur. (invalid data from servers: missing field)")},
        {error::Integrity{"/a", "1", "2"}, "A downloaded file is corrupted. Please try again.",
         QString::fromUtf8("Un fichier t\u00e9l\u00e9charg\u00e9 est corrompu. R\u00e9essaie.")},
        // The API's own message is shown exactly as received, spaces included.
        {error::Api{409, "conflict", " Name taken "}, " Name taken ", " Name taken "},
        {error::Api{500, "internal", " \t\u3000"}, "The Larkeno server returned an error.",
         "Le serveur Larkeno a renvoy\u00e9 une erreur."},
        {error::Api{500, "internal", ""}, "The Larkeno server returned an error.",
         "Le serveur Larkeno a renvoy\u00e9 une erreur."},
        {error::Unauthorized{}, "Your session expired, please sign in again.",
         QString::fromUtf8("Ta session a expir\u00e9, reconnecte-toi.")},
        {error::SignInDenied{}, "The sign-in was denied.", QString::fromUtf8("La connexion a \u00e9t\u00e9 refus\u00e9e.")},
        {error::SignInExpired{}, "The sign-in request expired. Please try again.",
         QString::fromUtf8("La demande de connexion a expir\u00e9. R\u00e9essaie.")},
        {error::UnsupportedPlatform{"sparc"}, "This computer is not supported.",
         "Cet ordinateur n'est pas pris en charge."},
        {error::CredentialStore{"locked"}, "Something went wrong. (credential store error: locked)",
         "Une erreur est survenue. (credential store error: locked)"},
        {CoreError::other("boom"), "Something went wrong. (boom)", "Une erreur est survenue. (boom)"},
    };
    // One error object is read in both languages: its text is made at the call, not when the error
    // is created.
    for (const Case& c : cases) {
        set_current_locale(Locale::English);
        EXPECT_EQ(error_message(c.error), c.english) << c.error.debug();
        set_current_locale(Locale::French);
        EXPECT_EQ(error_message(c.error), c.french) << c.error.debug();
    }
}

// A message reads in the language of the moment, however often it changes;
// a text of no language stays as it is.
TEST_F(I18nTest, AMessageReadsInTheLanguageOfTheMoment) {
    struct Case {
        Message message;
        QString english;
        QString french;
    };
    // The messages are built before the loop sets a language, so a text fixed at construction
    // would fail in one of the two.
    const Case cases[] = {
        {Message("home.play"), "Play", "Jouer"},
        {Message("launch.crashed", {{"code", "3"}}), "The game stopped unexpectedly (code 3).",
         QString::fromUtf8("Le jeu s'est arr\u00eat\u00e9 de fa\u00e7on inattendue (code 3).")},
        {Message(error::SignInDenied{}), "The sign-in was denied.",
         QString::fromUtf8("La connexion a \u00e9t\u00e9 refus\u00e9e.")},
        {Message::plain("Back soon"), "Back soon", "Back soon"},
        {Message(), "", ""},
    };
    for (const Case& c : cases) {
        set_current_locale(Locale::French);
        EXPECT_EQ(c.message.text(), c.french);
        set_current_locale(Locale::English);
        EXPECT_EQ(c.message.text(), c.english);
    }
}

TEST_F(I18nTest, ResolveLocale) {
    struct Case {
        Language language;
        QStringList preferred;
        Locale expected;
    };
    // An explicit language wins over the preferred list. With Auto, "EN-GB" and "en" both give
    // English, so letter case and a missing region don't matter, while an empty list or the lone
    // letter "e" gives French.
    const Case cases[] = {
        {Language::En, {"fr-FR"}, Locale::English},
        {Language::Fr, {"en-US"}, Locale::French},
        {Language::Auto, {}, Locale::French},
        {Language::Auto, {"EN-GB"}, Locale::English},
        {Language::Auto, {"en"}, Locale::English},
        {Language::Auto, {"e"}, Locale::French},
        {Language::Auto, {"de-DE", "en-US"}, Locale::French},  // only the first counts
        {Language::Auto, {"fr-CA"}, Locale::French},
    };
    for (const Case& c : cases)
        EXPECT_EQ(resolve_locale_from(c.language, c.preferred), c.expected) << c.preferred.join(",").toStdString();
    // This form reads the preferences of the machine, so Auto would depend on where the test runs;
    // the two explicit languages don't.
    EXPECT_EQ(resolve_locale(Language::En), Locale::English);
    EXPECT_EQ(resolve_locale(Language::Fr), Locale::French);
}

TEST_F(I18nTest, ParseFlattensTablesAndRejectsOtherValues) {
    // Table names are joined with dots: d under [a.c] becomes "a.c.d", and a key before the first
    // header keeps its bare name.
    auto table = parse_locale("top = \"t\"\n[a]\nb = \"x\"\n[a.c]\nd = \"y\"\n");
    ASSERT_TRUE(table) << table.error().message();
    EXPECT_EQ(*table, (LocaleTable{{"top", "t"}, {"a.b", "x"}, {"a.c.d", "y"}}));

    struct Case {
        const char* text;
        const char* error;
    };
    // The first text leaves a string open and isn't TOML, so no entry can be named. The others
    // parse, and the error gives the flattened key and the value found.
    const Case cases[] = {
        {"[a]\nb = \"x", "invalid locale file"},
        {"[a]\nb = 5\n", "locale entry a.b must be a string, found 5"},
        {"[a.c]\nd = true\n", "locale entry a.c.d must be a string, found true"},
        {"a = 1979-05-27\n", "locale entry a must be a string, found 1979-05-27"},
    };
    for (const Case& c : cases) {
        auto bad = parse_locale(c.text);
        // Stops here if the text was accepted, as the next check reads the error.
        ASSERT_FALSE(bad) << c.text;
        EXPECT_EQ(bad.error().message(), c.error);
    }
}

}  // namespace
}  // namespace larkeno::app
