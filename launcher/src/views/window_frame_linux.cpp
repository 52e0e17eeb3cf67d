// Linux keeps the system's title bar: the desktop's window manager draws it,
// with the conventions its users know (its buttons, menu, keyboard moves and
// tiling), which a window drawing its own frame would lose on many desktops.
#include "views/window_frame.h"

namespace larkeno::app::frame {

bool own_frame() { return false; }

void prepare(std::uintptr_t) {}

bool handle_message(void*, std::intptr_t*, const HitTest&) { return false; }

}  // namespace larkeno::app::frame
