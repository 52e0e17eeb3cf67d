#include "views/ui.h"

#include "url.h"

namespace larkeno::app::ui {

bool is_web_link(std::string_view text) {
    const UrlResult url = Url::parse(text);
    // The parser gives the scheme in lower case.
    return url && (url->scheme() == "http" || url->scheme() == "https") && !url->host().empty();
}

}  // namespace larkeno::app::ui
