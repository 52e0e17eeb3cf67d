#pragma once
// Small element builders every page shares. They keep no state: each returns
// a new widget tree built from its inputs, to be dropped at the next render.
// Sizes follow a 16 px rem (kit::rem); colours come from theme.h's palette.
#include "state.h"

#include <QString>
#include <QUrl>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QWidget;

namespace larkeno::app::ui {

QWidget* page_header(const QString& title, const std::optional<QString>& subtitle);
// The text in upper case (full Unicode case mapping).
QWidget* caption(const QString& text);
// The icon "icons/<name>.svg" at the kit's default size and colour.
QWidget* icon(const QString& name);
// A message line in the notice's colour with its icon ("circle-check" or
// "circle-alert"); the frame's object name is "status-banner".
QWidget* status_banner(const Notice& notice);
// Label and optional description on the left ("setting-text"), which wrap
// and shrink; the control on the right ("setting-control") at its natural width.
QWidget* setting_row(const QString& label, const std::optional<QString>& description, QWidget* control);
// A segmented selector; the option whose value is `current` is primary, the
// others ghost. Each button's id is `group_id` and the option's number.
QWidget* option_group(const char* group_id, const std::vector<std::pair<std::uint8_t, QString>>& options,
                      std::uint8_t current, std::function<void(std::uint8_t)> on_pick);
// The server's logo as a size × size square: the embedded logo when the
// server has no logo URL or its image failed, the loaded image when there is
// one (looked up first), else an empty square until it arrives. The
// property "imageSource" names what is shown ("images/logo.png", the URL,
// or empty).
QWidget* profile_icon(const api::GameServer& server, const AppState& state, int size);
QWidget* separator();

// Whether a link may be opened in the browser: an absolute http or https URL
// with a host.
bool is_web_link(std::string_view url);
// The URL to hand to the browser for a web link, in the parser's normal form
// (what was checked, not the system's own reading of the text); none for
// anything else.
std::optional<QUrl> web_link(std::string_view url);

}  // namespace larkeno::app::ui
