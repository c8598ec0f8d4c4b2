#pragma once

#include <cstdint>

struct wl_buffer;
struct wl_surface;
struct xdg_surface;
struct xdg_toplevel;

namespace clipboard::wayland {

class WaylandClient;

// A transparent one-pixel window, mapped for the moment it takes to get the keyboard focus: without
// the data-control protocols a client may set the clipboard only with the serial of an input event
// on one of its own surfaces.
class FocusWindow {
public:
    explicit FocusWindow(WaylandClient& client);
    ~FocusWindow();
    FocusWindow(const FocusWindow&) = delete;
    FocusWindow& operator=(const FocusWindow&) = delete;

    // The serial of the keyboard focus once the window has it; a ClipboardError if it does not come.
    std::uint32_t wait_for_focus();

private:
    friend struct FocusWindowEvents;
    void configured(std::uint32_t serial);

    WaylandClient& client_;
    wl_surface* surface_ = nullptr;
    xdg_surface* xdg_surface_ = nullptr;
    xdg_toplevel* toplevel_ = nullptr;
    wl_buffer* buffer_ = nullptr;
    bool mapped_ = false;
};

}  // namespace clipboard::wayland
