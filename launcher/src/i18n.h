#pragma once
// Every text the launcher shows, in English or French, and the one mapping
// from a core error to the text the user sees.
#include "error.h"
#include "settings.h"

#include <QString>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace larkeno::app {

enum class Locale { French, English };

// The process-wide interface language (GUI thread).
Locale current_locale();
void set_current_locale(Locale locale);

// The text of `key` in the current language, else the French text, else "".
QString t(std::string_view key);
// `t(key)` with each "{name}" replaced by its value, pairs applied in order.
QString t_args(std::string_view key, const std::vector<std::pair<std::string, QString>>& args);
// The text shown to the user for `error`.
QString error_message(const CoreError& error);
// The interface language for the settings' language.
Locale resolve_locale(Language language);

}  // namespace larkeno::app
