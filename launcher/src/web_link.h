#pragma once
// The one rule for links that may be opened in the browser, shared by the
// sign-in operation and the views.
#include <QUrl>
#include <optional>
#include <string_view>

namespace larkeno::app {

// Whether a link may be opened in the browser: an absolute http or https URL
// with a host.
bool is_web_link(std::string_view url);
// The URL to hand to the browser for a web link, in the parser's normal form
// (what was checked, not the system's own reading of the text); none for
// anything else.
std::optional<QUrl> web_link(std::string_view url);

}  // namespace larkeno::app
