/*
 * Maps a one-pixel window and waits until the compositor gives it the keyboard focus, whose serial
 * the caller then gets. The constructor only sends requests. The compositor's configure event,
 * dispatched while wait_for_focus() waits, goes through FocusWindowEvents to configured(), which
 * attaches the pixel and so lets the window appear. The focus itself is an event of the client's
 * keyboard, so the wait asks the client about it.
 */
#include "clipboard/wayland/focus_window.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include "clipboard/clipboard_error.h"
#include "clipboard/wayland/wayland_client.h"
#include "xdg-shell-client-protocol.h"

namespace clipboard::wayland {
namespace {

constexpr int kFocusWaitMs = 5000;
constexpr std::int32_t kPixelBytes = 4;

// One transparent ARGB pixel in shared memory (zero bytes are transparent black).
wl_buffer* transparent_pixel(wl_shm* shm) {
    const int fd = ::memfd_create("tessarine-cli-pixel", MFD_CLOEXEC);
    if (fd < 0 || ::ftruncate(fd, kPixelBytes) != 0) {
        // Either call may have failed; there is a descriptor to close only when it was the
        // ftruncate.
        if (fd >= 0) {
            ::close(fd);
        }
        throw ClipboardError("cannot make the shared memory of a Wayland surface");
    }
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, kPixelBytes);
    wl_buffer* buffer = wl_shm_pool_create_buffer(pool, 0, 1, 1, kPixelBytes, WL_SHM_FORMAT_ARGB8888);
    // The buffer keeps the shared memory alive, so neither the pool nor the descriptor is needed
    // once it is made.
    wl_shm_pool_destroy(pool);
    ::close(fd);
    return buffer;
}

}  // namespace

struct FocusWindowEvents {
    static void surface_configure(void* data, xdg_surface*, std::uint32_t serial) {
        static_cast<FocusWindow*>(data)->configured(serial);
    }
    static void toplevel_configure(void*, xdg_toplevel*, std::int32_t, std::int32_t, wl_array*) {}
    static void toplevel_close(void*, xdg_toplevel*) {}
    // WaylandClient binds xdg_wm_base at version 1 at most, which has neither this event nor the
    // next; the entries fill up the listener table.
    static void toplevel_bounds(void*, xdg_toplevel*, std::int32_t, std::int32_t) {}
    static void toplevel_capabilities(void*, xdg_toplevel*, wl_array*) {}
    static constexpr xdg_surface_listener surface{surface_configure};
    static constexpr xdg_toplevel_listener toplevel{toplevel_configure, toplevel_close, toplevel_bounds,
                                                    toplevel_capabilities};
};

FocusWindow::FocusWindow(WaylandClient& client) : client_(client) {
    if (!client.compositor() || !client.shm() || !client.wm_base()) {
        throw ClipboardError(
            "the Wayland compositor offers no way to set the clipboard (neither data-control "
            "nor windows)");
    }
    surface_ = wl_compositor_create_surface(client.compositor());
    xdg_surface_ = xdg_wm_base_get_xdg_surface(client.wm_base(), surface_);
    xdg_surface_add_listener(xdg_surface_, &FocusWindowEvents::surface, this);
    toplevel_ = xdg_surface_get_toplevel(xdg_surface_);
    xdg_toplevel_add_listener(toplevel_, &FocusWindowEvents::toplevel, this);
    xdg_toplevel_set_title(toplevel_, "tessarine-cli");
    xdg_toplevel_set_app_id(toplevel_, "tessarine-cli");
    wl_surface_commit(surface_);  // the compositor answers with a configure, then it may be shown
}

FocusWindow::~FocusWindow() {
    // The protocol wants the role objects gone before the surface they were made from: toplevel,
    // xdg_surface, wl_surface.
    xdg_toplevel_destroy(toplevel_);
    xdg_surface_destroy(xdg_surface_);
    wl_surface_destroy(surface_);
    client_.surface_destroyed(surface_);
    // Null when the window goes before its first configure came.
    if (buffer_) {
        wl_buffer_destroy(buffer_);
    }
    // No dispatch need follow, so the destroy requests are pushed out here and the window does not
    // linger on the screen.
    wl_display_flush(client_.display());
}

void FocusWindow::configured(std::uint32_t serial) {
    xdg_surface_ack_configure(xdg_surface_, serial);
    // The pixel is attached only now, because a buffer attached before the first configure is a
    // protocol error. Later configures are just acknowledged and committed; the same buffer stays.
    if (!mapped_) {
        buffer_ = transparent_pixel(client_.shm());
        wl_surface_attach(surface_, buffer_, 0, 0);
        mapped_ = true;
    }
    wl_surface_commit(surface_);
}

std::uint32_t FocusWindow::wait_for_focus() {
    if (!client_.dispatch_until([&] { return client_.focus_serial(surface_) != 0; }, kFocusWaitMs)) {
        throw ClipboardError(
            "the Wayland compositor gave no keyboard focus to the window that sets the clipboard "
            "(it has no data-control protocol, so the clipboard needs that focus)");
    }
    return client_.focus_serial(surface_);
}

}  // namespace clipboard::wayland
