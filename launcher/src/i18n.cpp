/*
 * Turns translation keys and core errors into text in the current language. An embedded TOML file
 * per language is flattened into a table of dotted keys, built on first use and kept until the
 * program ends. A lookup tries the current language, then French, and gives an empty string when
 * neither has the key. The current language is one process-wide value read at each lookup, so a
 * Message made from a key or an error follows a language change the next time its text is asked
 * for.
 */
#include "i18n.h"

#include "embedded.h"
#include "utf8.h"

#include <toml++/toml.h>

#include <QFile>
#include <QLocale>
#include <QtGlobal>
#include <atomic>
#include <sstream>
#include <type_traits>
#include <variant>

namespace larkeno::app {

namespace {

// French applies until set_current_locale is called. Atomic, so one thread may change it while
// others look up text.
std::atomic<Locale> g_locale{Locale::French};

// Adds the strings of `table` under "prefix.key"; any other kind of value is
// a fault of the file, reported by its full key and value.
Result<void> flatten_locale(const std::string& prefix, const toml::table& table, LocaleTable& out) {
    for (const auto& [key, node] : table) {
        // A key "mods" in the table "launch" becomes "launch.mods"; at the root the prefix is
        // empty and no dot is added.
        std::string full = prefix.empty() ? std::string(key.str()) : prefix + "." + std::string(key.str());
        if (const auto* text = node.as_string()) {
            out.insert_or_assign(full, QString::fromStdString(text->get()));
        } else if (const auto* sub = node.as_table()) {
            // The nested call fills the same table. A fault further down ends the whole walk, and
            // parse_locale then drops what was collected so far.
            LK_TRY(flatten_locale(full, *sub, out));
        } else {
            std::ostringstream value;
            // Prints the value whatever its type: "retries = 3" under "launch" is reported as
            // "locale entry launch.retries must be a string, found 3".
            node.visit([&](const auto& v) { value << v; });
            return CoreError::other("locale entry " + full + " must be a string, found " + value.str());
        }
    }
    return ok();
}

const char* resource_path(Locale locale) {
    return locale == Locale::English ? ":/locales/en.toml" : ":/locales/fr.toml";
}

// Separate statics keep the languages independent, so asking for English does not load French. The
// references stay valid for the rest of the run.
const LocaleTable& table_of(Locale locale) {
    // Each table is built once, on its first use, under the statics' guard.
    if (locale == Locale::English) {
        static const LocaleTable english = load_locale(Locale::English);
        return english;
    }
    static const LocaleTable french = load_locale(Locale::French);
    return french;
}

// The details come last in the list, so braces in the error's own text are not taken for a
// placeholder.
QString with_details(std::string_view key, const CoreError& error) {
    return t_args("error.details", {{"message", t(key)}, {"details", QString::fromStdString(error.message())}});
}

}  // namespace

// Relaxed order is enough: no other data is published through this value, and the tables have
// their own guard.
Locale current_locale() { return g_locale.load(std::memory_order_relaxed); }
void set_current_locale(Locale locale) { g_locale.store(locale, std::memory_order_relaxed); }

Result<LocaleTable> parse_locale(std::string_view toml_text) {
    toml::table root;
    // A syntax error arrives as an exception and leaves as a Result, like the faults found while
    // flattening.
    try {
        root = toml::parse(toml_text);
    } catch (const toml::parse_error&) {
        return CoreError::other("invalid locale file");
    }
    LocaleTable table;
    LK_TRY(flatten_locale("", root, table));
    return table;
}

LocaleTable load_locale(Locale locale) {
    // Must come before the open, as the ":/" path may not exist until the resources are
    // registered.
    register_embedded_resources();
    QFile file(QString::fromLatin1(resource_path(locale)));
    // The file is part of the program, so a failure here is a fault of the build and ends the
    // process.
    if (!file.open(QIODevice::ReadOnly)) qFatal("invalid locale file");
    const QByteArray bytes = file.readAll();
    auto table = parse_locale(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    if (!table) qFatal("%s", table.error().message().c_str());
    return std::move(table).value();
}

// A key present with an empty text counts as found and does not fall back to French.
QString lookup(const LocaleTable& table, const LocaleTable& french, std::string_view key) {
    if (auto it = table.find(key); it != table.end()) return it->second;
    if (auto it = french.find(key); it != french.end()) return it->second;
    return {};
}

QString t(std::string_view key) {
    // Read once, so a language change during the call cannot mix two languages in one lookup.
    const Locale locale = current_locale();
    const LocaleTable& table = table_of(locale);
    if (auto it = table.find(key); it != table.end()) return it->second;
    // French is only built here when it is needed as the fallback.
    return locale == Locale::French ? QString() : lookup(table, table_of(Locale::French), key);
}

QString t_args(std::string_view key, const std::vector<std::pair<std::string, QString>>& args) {
    QString text = t(key);
    // Replaces every "{name}" in the text; a placeholder without a matching argument stays as it
    // is.
    for (const auto& [name, value] : args) text.replace(QString::fromStdString("{" + name + "}"), value);
    return text;
}

QString error_message(const CoreError& error) {
    return std::visit(
        [&](const auto& e) -> QString {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, error::Network>) return t("error.network");
            else if constexpr (std::is_same_v<E, error::Io>) return with_details("error.io", error);
            else if constexpr (std::is_same_v<E, error::InvalidData>) return with_details("error.invalid_data", error);
            else if constexpr (std::is_same_v<E, error::Integrity>) return t("error.integrity");
            else if constexpr (std::is_same_v<E, error::Api>) {
                // The server's own words are shown untranslated, unless they are blank.
                if (utf8::trim(e.message).empty()) return t("error.server");
                return QString::fromStdString(e.message);
            } else if constexpr (std::is_same_v<E, error::Unauthorized>) return t("login.session_expired");
            else if constexpr (std::is_same_v<E, error::SignInDenied>) return t("login.denied");
            else if constexpr (std::is_same_v<E, error::SignInExpired>) return t("login.expired");
            else if constexpr (std::is_same_v<E, error::UnsupportedPlatform>) return t("error.unsupported");
            else if constexpr (std::is_same_v<E, error::CredentialStore>) return with_details("error.generic", error);
            else {
                // A new kind of error stops the build here until it is given a text, instead of
                // silently getting the generic one.
                static_assert(std::is_same_v<E, error::Other>);
                return with_details("error.generic", error);
            }
        },
        error.variant());
}

Message::Message(std::string key, Args args) : source_(Key{std::move(key), std::move(args)}) {}

Message::Message(CoreError error) : source_(std::move(error)) {}

// Text fixed at creation: unlike a key or an error, it stays the same when the language changes.
Message Message::plain(QString text) {
    Message message;
    message.source_ = std::move(text);
    return message;
}

QString Message::text() const {
    if (const auto* plain = std::get_if<QString>(&source_)) return *plain;
    if (const auto* key = std::get_if<Key>(&source_)) return t_args(key->key, key->args);
    return error_message(std::get<CoreError>(source_));
}

// An explicit choice ignores the preferred list. Auto looks only at its first entry: {"de-DE",
// "en-US"} gives French, {"EN-us"} gives English.
Locale resolve_locale_from(Language language, const QStringList& preferred) {
    switch (language) {
        case Language::En: return Locale::English;
        case Language::Fr: return Locale::French;
        case Language::Auto: break;
    }
    if (preferred.isEmpty()) return Locale::French;
    // Only ASCII letters are folded: the language tag is ASCII by nature.
    std::string first = preferred.front().toStdString();
    for (char& c : first)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return first.starts_with("en") ? Locale::English : Locale::French;
}

Locale resolve_locale(Language language) {
    // The system's languages are only queried for Auto.
    if (language != Language::Auto) return resolve_locale_from(language, {});
    return resolve_locale_from(language, QLocale::system().uiLanguages());
}

}  // namespace larkeno::app
