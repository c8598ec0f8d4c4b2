#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

struct wl_compositor;
struct wl_data_device_manager;
struct wl_display;
struct wl_interface;
struct wl_keyboard;
struct wl_proxy;
struct wl_registry;
struct wl_seat;
struct wl_shm;
struct wl_surface;
struct xdg_wm_base;

namespace clipboard::wayland {

// The interfaces of one data-control protocol family: wlroots' and the standard one have the same
// messages under other names.
struct DataControlFamily {
    const wl_interface* manager;
    const wl_interface* device;
    const wl_interface* source;
    const wl_interface* offer;
};

// A connection to the Wayland compositor and the globals the clipboard needs from it. Every wait is
// bounded; a broken connection is a ClipboardError.
class WaylandClient {
public:
    // Null when no compositor answers on `socket` (a name in XDG_RUNTIME_DIR, or a path), or on
    // WAYLAND_DISPLAY when that is empty.
    static std::unique_ptr<WaylandClient> connect(const std::string& socket = {});
    ~WaylandClient();
    WaylandClient(const WaylandClient&) = delete;
    WaylandClient& operator=(const WaylandClient&) = delete;

    wl_display* display() const { return display_; }
    int descriptor() const;

    // Sends what is queued and handles the compositor's answers to all of it.
    void roundtrip();
    // Handles events as they come until `done` holds or `ms` have passed; whether `done` held.
    bool dispatch_until(const std::function<bool()>& done, int ms);
    // Handles the events that have arrived, without waiting.
    void dispatch_waiting();

    wl_seat* seat() const { return seat_; }
    wl_compositor* compositor() const { return compositor_; }
    wl_shm* shm() const { return shm_; }
    xdg_wm_base* wm_base() const { return wm_base_; }
    wl_data_device_manager* data_device_manager() const { return data_device_manager_; }
    // The data-control manager, if the compositor has one, and its family.
    wl_proxy* data_control() const { return data_control_; }
    const DataControlFamily& data_control_family() const { return *family_; }

    // The serial of the last keyboard focus on `surface`, or 0 while it has none.
    std::uint32_t focus_serial(const wl_surface* surface) const {
        return surface == focused_ ? focus_serial_ : 0;
    }
    // No leave event comes for a surface destroyed while it has the focus; a later surface may even
    // be given its address, so the focus is forgotten with it.
    void surface_destroyed(const wl_surface* surface) {
        if (surface == focused_) {
            keyboard_focus(nullptr, 0);
        }
    }

private:
    explicit WaylandClient(wl_display* display);
    void check() const;
    void bind(std::uint32_t name, const char* interface, std::uint32_t version);
    void keyboard_focus(wl_surface* surface, std::uint32_t serial);

    friend struct RegistryEvents;
    friend struct SeatEvents;
    friend struct KeyboardEvents;

    wl_display* display_;
    wl_registry* registry_ = nullptr;
    wl_seat* seat_ = nullptr;
    wl_keyboard* keyboard_ = nullptr;
    wl_compositor* compositor_ = nullptr;
    wl_shm* shm_ = nullptr;
    xdg_wm_base* wm_base_ = nullptr;
    wl_data_device_manager* data_device_manager_ = nullptr;
    wl_proxy* data_control_ = nullptr;
    const DataControlFamily* family_ = nullptr;
    wl_surface* focused_ = nullptr;
    std::uint32_t focus_serial_ = 0;
};

}  // namespace clipboard::wayland
