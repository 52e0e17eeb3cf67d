#pragma once
// The community link row: the website, then the configured social links.
// Shown under the sign-in card and in the sidebar.
#include "config.h"
#include "views/flow_layout.h"

#include <QString>
#include <QWidget>
#include <string>
#include <string_view>
#include <vector>

namespace larkeno::app {

class LinkButton;

// One button of the link row.
struct LinkEntry {
    QString icon;  // icon name, e.g. "globe" or "social/discord"
    QString label;
    std::string url;
};

// The icon name of a social link id (exact, case-sensitive).
QString social_icon(std::string_view id);

// The row of link buttons, wrapping when narrow. Entries whose URL is not a
// web link are left out; the shown buttons are "social-0", "social-1", ...
class SocialLinks : public QWidget {
public:
    explicit SocialLinks(FlowLayout::Fill fill = FlowLayout::Fill::Start);
    // Shows the entries of these links; the buttons already made are kept
    // and given their new entry.
    void set_links(const std::vector<SocialLink>& socials, const std::string& website);

private:
    FlowLayout* flow_;
    std::vector<LinkButton*> buttons_;
};

}  // namespace larkeno::app
