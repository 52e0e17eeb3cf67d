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

// Whether the launcher draws the window's frame on this platform.
bool own_frame();
// Gives the native window (its handle) what an own frame needs; called once
// the window exists, before it is shown.
void prepare(std::uintptr_t window);
// Handles one native message of that window: true when it is handled, with
// `result` set to the answer.
bool handle_message(void* message, std::intptr_t* result, const HitTest& hit);

}  // namespace larkeno::app::frame
