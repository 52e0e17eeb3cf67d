/*
 * Lets a link through only when two parsers accept it: Url checks scheme and host, then its normal
 * form must pass QUrl's strict parsing.
 */
#include "web_link.h"

#include "url.h"

namespace larkeno::app {

std::optional<QUrl> web_link(std::string_view text) {
    const UrlResult url = Url::parse(text);
    // The parser gives the scheme in lower case.
    if (!url || (url->scheme() != "http" && url->scheme() != "https") || url->host().empty()) return std::nullopt;
    QUrl normal(QString::fromStdString(url->str()), QUrl::StrictMode);
    if (!normal.isValid()) return std::nullopt;
    return normal;
}

bool is_web_link(std::string_view text) { return web_link(text).has_value(); }

}  // namespace larkeno::app
