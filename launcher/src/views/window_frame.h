#pragma once
// The main window's frame where the launcher draws its own (Windows): the
// header row is the drag area, the edges resize the window, and the system
// keeps its snapping, animations and shadow. Elsewhere the system's title bar
// stays. Plain types only, so that the Windows half is plain Win32.
#include <cstdint>
#include <functional>

namespace larkeno::app::frame {

// What a point of the window is to the system.
enum class Hit { Client, Caption, Left, Right, Top, Bottom, TopLeft, TopRight, BottomLeft, BottomRight };
// Where a point is, in physical pixels from the window's top left.
using HitTest = std::function<Hit(int x, int y)>;

// A rectangle in physical pixels, right and bottom excluded.
struct Area {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const Area&) const = default;
};
// Edges of a monitor, as bits.
enum Edge : unsigned { EdgeLeft = 1, EdgeTop = 2, EdgeRight = 4, EdgeBottom = 8 };
// Thickness left free along an edge where a taskbar hides itself.
inline constexpr int auto_hide_margin = 2;

// Where a maximised window goes: the monitor's work area, less a thin strip
// along each edge on which a taskbar hides itself (`auto_hide_edges`), since
// Windows shows no hidden taskbar over a window that covers its edge.
inline Area maximised_area(Area work, unsigned auto_hide_edges) {
    if (auto_hide_edges & EdgeLeft) work.left += auto_hide_margin;
    if (auto_hide_edges & EdgeTop) work.top += auto_hide_margin;
    if (auto_hide_edges & EdgeRight) work.right -= auto_hide_margin;
    if (auto_hide_edges & EdgeBottom) work.bottom -= auto_hide_margin;
    return work;
}

// Whether the launcher draws the window's frame on this platform.
bool own_frame();
// Gives the native window (its handle) what an own frame needs; called once
// the window exists, before it is shown.
void prepare(std::uintptr_t window);
// Handles one native message of that window: true when it is handled, with
// `result` set to the answer.
bool handle_message(void* message, std::intptr_t* result, const HitTest& hit);

}  // namespace larkeno::app::frame
