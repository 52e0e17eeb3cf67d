#include "i18n.h"

namespace larkeno::app {

namespace {
Locale g_locale = Locale::French;
}

Locale current_locale() { return g_locale; }
void set_current_locale(Locale locale) { g_locale = locale; }

QString t(std::string_view key) { return QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())); }

QString t_args(std::string_view key, const std::vector<std::pair<std::string, QString>>& args) {
    QString text = t(key);
    for (const auto& [name, value] : args) text.replace(QString::fromStdString("{" + name + "}"), value);
    return text;
}

QString error_message(const CoreError& error) { return QString::fromStdString(error.message()); }

Locale resolve_locale(Language language) { return language == Language::En ? Locale::English : Locale::French; }

}  // namespace larkeno::app
