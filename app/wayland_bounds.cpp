#include "app/wayland_bounds.h"

#include <wayland-client.h>

#include <algorithm>
#include <cstring>

#include "xdg-shell-client-protocol.h"

namespace {

constexpr uint32_t kBoundsVersion = 4;  // the first xdg_wm_base with configure_bounds
constexpr int kMostRoundtrips = 4;

struct Probe {
    wl_compositor* compositor = nullptr;
    xdg_wm_base* wm_base = nullptr;
    QSize bounds;
    bool configured = false;
};

void on_global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
    auto* probe = static_cast<Probe*>(data);
    if (std::strcmp(interface, wl_compositor_interface.name) == 0 && !probe->compositor) {
        probe->compositor =
            static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 1));
    } else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0 && version >= kBoundsVersion &&
               !probe->wm_base) {
        probe->wm_base = static_cast<xdg_wm_base*>(
            wl_registry_bind(registry, name, &xdg_wm_base_interface, kBoundsVersion));
    }
}
void on_global_remove(void*, wl_registry*, uint32_t) {}
constexpr wl_registry_listener kRegistry{on_global, on_global_remove};

void on_ping(void*, xdg_wm_base* wm_base, uint32_t serial) {
    xdg_wm_base_pong(wm_base, serial);
}
constexpr xdg_wm_base_listener kWmBase{on_ping};

void on_surface_configure(void* data, xdg_surface*, uint32_t) {
    static_cast<Probe*>(data)->configured = true;
}
constexpr xdg_surface_listener kSurface{on_surface_configure};

void on_configure(void*, xdg_toplevel*, int32_t, int32_t, wl_array*) {}
void on_close(void*, xdg_toplevel*) {}
void on_bounds(void* data, xdg_toplevel*, int32_t width, int32_t height) {
    static_cast<Probe*>(data)->bounds = QSize(width, height);  // 0 x 0: the compositor knows none
}
void on_capabilities(void*, xdg_toplevel*, wl_array*) {}
constexpr xdg_toplevel_listener kToplevel{on_configure, on_close, on_bounds, on_capabilities};

// The first configure of a toplevel that is never given a buffer, hence never shown.
void ask_for_bounds(wl_display* display, Probe& probe) {
    wl_surface* surface = wl_compositor_create_surface(probe.compositor);
    xdg_surface* shell_surface = xdg_wm_base_get_xdg_surface(probe.wm_base, surface);
    xdg_surface_add_listener(shell_surface, &kSurface, &probe);
    xdg_toplevel* toplevel = xdg_surface_get_toplevel(shell_surface);
    xdg_toplevel_add_listener(toplevel, &kToplevel, &probe);
    wl_surface_commit(surface);
    for (int i = 0; i < kMostRoundtrips && !probe.configured; ++i) {
        if (wl_display_roundtrip(display) < 0) {
            break;
        }
    }
    xdg_toplevel_destroy(toplevel);
    xdg_surface_destroy(shell_surface);
    wl_surface_destroy(surface);
    wl_display_roundtrip(display);
}

}  // namespace

QSize wayland_window_bounds() {
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        return {};
    }
    Probe probe;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistry, &probe);
    wl_display_roundtrip(display);
    if (probe.compositor && probe.wm_base) {
        xdg_wm_base_add_listener(probe.wm_base, &kWmBase, nullptr);
        ask_for_bounds(display, probe);
    }
    if (probe.wm_base) {
        xdg_wm_base_destroy(probe.wm_base);
    }
    if (probe.compositor) {
        wl_compositor_destroy(probe.compositor);
    }
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return probe.bounds.width() > 0 && probe.bounds.height() > 0 ? probe.bounds : QSize();
}
