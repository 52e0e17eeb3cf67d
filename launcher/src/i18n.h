#pragma once
// Every text the launcher shows, in English or French, and the one mapping
// from a core error to the text the user sees.
#include "error.h"
#include "settings.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace larkeno::app {

enum class Locale { French, English };

// The process-wide interface language, written by start-up and by a language
// change; reads from any thread see a whole value.
Locale current_locale();
void set_current_locale(Locale locale);

// One language's texts under their dotted keys ("home.play").
using LocaleTable = std::map<std::string, QString, std::less<>>;

// The text of `key` in the current language, else the French text, else "".
QString t(std::string_view key);
// The lookup rule of `t` over given tables: `table`, then `french`, then "".
QString lookup(const LocaleTable& table, const LocaleTable& french, std::string_view key);
// `t(key)` with each "{name}" replaced by its value, pairs applied in order to
// the text as it stands after the previous pair.
QString t_args(std::string_view key, const std::vector<std::pair<std::string, QString>>& args);
// The text shown to the user for `error`.
QString error_message(const CoreError& error);

// A message the state holds for the views: kept as what makes it, and written
// in the language of the moment each time it is read, so that a change of
// language shows it in the new language as soon as the views draw again.
class Message {
public:
    using Args = std::vector<std::pair<std::string, QString>>;

    // The empty text.
    Message() = default;
    // `t_args(key, args)`.
    explicit Message(std::string key, Args args = {});
    // `error_message(error)`.
    explicit Message(CoreError error);
    // A text that has no other language.
    static Message plain(QString text);

    QString text() const;
    // The same text in the current language.
    bool operator==(const Message& other) const { return text() == other.text(); }

private:
    struct Key {
        std::string key;
        Args args;
    };
    std::variant<QString, Key, CoreError> source_;
};

// The interface language for the settings' language; "auto" follows the
// user's first preferred interface language.
Locale resolve_locale(Language language);
// The same with the preferred languages given (most preferred first).
Locale resolve_locale_from(Language language, const QStringList& preferred);

// Parses one translation file. A malformed file gives an Other error whose
// text says what is wrong ("invalid locale file", or the entry at fault).
Result<LocaleTable> parse_locale(std::string_view toml_text);
// The embedded table of `locale`; a malformed file ends the process.
LocaleTable load_locale(Locale locale);

}  // namespace larkeno::app
