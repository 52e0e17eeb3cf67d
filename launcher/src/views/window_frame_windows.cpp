// The launcher's own frame on Windows. Qt creates the window frameless; the
// caption and sizing styles are given back so that Windows still snaps,
// animates and shadows it, while WM_NCCALCSIZE makes the whole window client
// area and WM_NCHITTEST tells Windows which parts drag and which resize.
#include "views/window_frame.h"

#include <windows.h>
#include <shellapi.h>
#include <windowsx.h>

#include <utility>

namespace larkeno::app::frame {

namespace {

// dwmapi.dll's DwmExtendFrameIntoClientArea, looked up at run time so that
// the program needs no import library for it.
struct Margins {
    int left;
    int right;
    int top;
    int bottom;
};
using ExtendFrame = HRESULT(WINAPI*)(HWND, const Margins*);

ExtendFrame extend_frame() {
    static const ExtendFrame function = [] {
        HMODULE dwm = LoadLibraryExW(L"dwmapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        return dwm ? reinterpret_cast<ExtendFrame>(
                         reinterpret_cast<void*>(GetProcAddress(dwm, "DwmExtendFrameIntoClientArea")))
                   : nullptr;
    }();
    return function;
}

LRESULT hit_code(Hit hit) {
    switch (hit) {
        case Hit::Client: return HTCLIENT;
        case Hit::Caption: return HTCAPTION;
        case Hit::Left: return HTLEFT;
        case Hit::Right: return HTRIGHT;
        case Hit::Top: return HTTOP;
        case Hit::Bottom: return HTBOTTOM;
        case Hit::TopLeft: return HTTOPLEFT;
        case Hit::TopRight: return HTTOPRIGHT;
        case Hit::BottomLeft: return HTBOTTOMLEFT;
        case Hit::BottomRight: return HTBOTTOMRIGHT;
    }
    return HTCLIENT;
}

// The edges of the monitor on which a taskbar hides itself.
unsigned auto_hide_edges(const RECT& monitor) {
    unsigned edges = 0;
    for (auto [edge, bit] : {std::pair{ABE_LEFT, EdgeLeft}, {ABE_TOP, EdgeTop}, {ABE_RIGHT, EdgeRight}, {ABE_BOTTOM, EdgeBottom}}) {
        APPBARDATA bar{};
        bar.cbSize = sizeof bar;
        bar.uEdge = static_cast<UINT>(edge);
        bar.rc = monitor;
        if (SHAppBarMessage(ABM_GETAUTOHIDEBAREX, &bar)) edges |= bit;
    }
    return edges;
}

}  // namespace

bool own_frame() { return true; }

void prepare(std::uintptr_t window) {
    const HWND hwnd = reinterpret_cast<HWND>(window);
    const LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_STYLE);
    SetWindowLongPtrW(hwnd, GWL_STYLE, style | WS_CAPTION | WS_THICKFRAME | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX);
    // A frame one pixel into the client area is what makes DWM draw the shadow.
    if (const ExtendFrame extend = extend_frame()) {
        const Margins shadow{0, 0, 1, 0};
        extend(hwnd, &shadow);
    }
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                 SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_NOACTIVATE);
}

bool handle_message(void* message, std::intptr_t* result, const HitTest& hit) {
    const MSG* msg = static_cast<const MSG*>(message);
    switch (msg->message) {
        case WM_NCCALCSIZE: {
            if (msg->wParam != TRUE) return false;
            // A maximised window reaches past the monitor by its frame's
            // width: keep its content on the monitor's work area, clear of
            // the edges where a taskbar hides itself.
            if (IsZoomed(msg->hwnd)) {
                auto* sizes = reinterpret_cast<NCCALCSIZE_PARAMS*>(msg->lParam);
                MONITORINFO monitor{};
                monitor.cbSize = sizeof monitor;
                if (GetMonitorInfoW(MonitorFromWindow(msg->hwnd, MONITOR_DEFAULTTONEAREST), &monitor)) {
                    const RECT& w = monitor.rcWork;
                    const Area area = maximised_area({w.left, w.top, w.right, w.bottom}, auto_hide_edges(monitor.rcMonitor));
                    sizes->rgrc[0] = RECT{area.left, area.top, area.right, area.bottom};
                }
            }
            *result = 0;
            return true;
        }
        case WM_NCHITTEST: {
            POINT point{GET_X_LPARAM(msg->lParam), GET_Y_LPARAM(msg->lParam)};
            if (!ScreenToClient(msg->hwnd, &point)) return false;
            *result = hit_code(hit(point.x, point.y));
            return true;
        }
        default: return false;
    }
}

}  // namespace larkeno::app::frame
