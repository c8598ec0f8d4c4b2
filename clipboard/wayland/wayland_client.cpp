/*
 * Connects to a Wayland compositor, binds the globals the clipboard needs and runs the event loop
 * with time limits. The registry's events lead to bind(), the seat's to the keyboard, and the
 * keyboard's to the focused surface and its serial, which FocusWindow waits for. All waiting goes
 * through dispatch_until(): handlers run inside it, on the caller's thread, and a lost connection
 * comes out of it as a ClipboardError. connect() needs two roundtrips, because the second answers
 * requests that the first one's events caused.
 */
#include "clipboard/wayland/wayland_client.h"

#include <poll.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include "clipboard/clipboard_error.h"
#include "clipboard/wayland/data_control.h"
#include "data_control-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace clipboard::wayland {
namespace {

constexpr DataControlFamily kStandardDataControl{
    &ext_data_control_manager_v1_interface, &ext_data_control_device_v1_interface,
    &ext_data_control_source_v1_interface, &ext_data_control_offer_v1_interface};
constexpr DataControlFamily kWlrootsDataControl{
    &zwlr_data_control_manager_v1_interface, &zwlr_data_control_device_v1_interface,
    &zwlr_data_control_source_v1_interface, &zwlr_data_control_offer_v1_interface};

constexpr int kAnswerMs = 5000;  // the longest a compositor may take to answer before it counts as gone

// A client that leaves pings unanswered may be treated as hung by the compositor.
void answer_ping(void*, xdg_wm_base* base, std::uint32_t serial) {
    xdg_wm_base_pong(base, serial);
}
constexpr xdg_wm_base_listener kPings{answer_ping};

void note_done(void* data, wl_callback*, std::uint32_t) {
    *static_cast<bool*>(data) = true;
}
constexpr wl_callback_listener kDone{note_done};

}  // namespace

struct RegistryEvents {
    static void global(void* data, wl_registry*, std::uint32_t name, const char* interface,
                       std::uint32_t version) {
        static_cast<WaylandClient*>(data)->bind(name, interface, version);
    }
    static void global_remove(void*, wl_registry*, std::uint32_t) {}
    static constexpr wl_registry_listener listener{global, global_remove};
};

struct KeyboardEvents {
    // The keymap's descriptor belongs to the receiver. No key is read here, so it is closed at
    // once and does not leak.
    static void keymap(void*, wl_keyboard*, std::uint32_t, int fd, std::uint32_t) { ::close(fd); }
    // The serial of this event is what the core protocol accepts as the right to set the
    // selection.
    static void enter(void* data, wl_keyboard*, std::uint32_t serial, wl_surface* surface, wl_array*) {
        static_cast<WaylandClient*>(data)->keyboard_focus(surface, serial);
    }
    static void leave(void* data, wl_keyboard*, std::uint32_t, wl_surface*) {
        static_cast<WaylandClient*>(data)->keyboard_focus(nullptr, 0);
    }
    static void key(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {}
    static void modifiers(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                          std::uint32_t) {}
    static void repeat_info(void*, wl_keyboard*, std::int32_t, std::int32_t) {}
    static constexpr wl_keyboard_listener listener{keymap, enter, leave, key, modifiers, repeat_info};
};

struct SeatEvents {
    static void capabilities(void* data, wl_seat* seat, std::uint32_t caps) {
        auto* client = static_cast<WaylandClient*>(data);
        // The event comes again when the seat's devices change; the check keeps a second keyboard
        // from being made.
        if ((caps & WL_SEAT_CAPABILITY_KEYBOARD) && !client->keyboard_) {
            client->keyboard_ = wl_seat_get_keyboard(seat);
            wl_keyboard_add_listener(client->keyboard_, &KeyboardEvents::listener, client);
        }
    }
    static void name(void*, wl_seat*, const char*) {}
    static constexpr wl_seat_listener listener{capabilities, name};
};

std::unique_ptr<WaylandClient> WaylandClient::connect(const std::string& socket) {
    // With a null name libwayland looks at WAYLAND_DISPLAY and falls back to "wayland-0". A failed
    // connection gives a null pointer here, while a failure later in connect() throws.
    wl_display* display = wl_display_connect(socket.empty() ? nullptr : socket.c_str());
    if (!display) {
        return nullptr;
    }
    std::unique_ptr<WaylandClient> client(new WaylandClient(display));
    client->roundtrip();  // the globals
    client->roundtrip();  // the seat's capabilities, hence its keyboard
    return client;
}

// Only sends the request; the globals reach bind() in the first roundtrip of connect().
WaylandClient::WaylandClient(wl_display* display) : display_(display) {
    registry_ = wl_display_get_registry(display_);
    wl_registry_add_listener(registry_, &RegistryEvents::listener, this);
}

// Each global may have been absent, hence the checks. The flush sends the destroy requests, and
// the display goes last, since every other object depends on it.
WaylandClient::~WaylandClient() {
    if (keyboard_) {
        wl_keyboard_destroy(keyboard_);
    }
    if (data_control_) {
        data_control::destroy(data_control_, data_control::kManagerDestroy);
    }
    if (data_device_manager_) {
        wl_data_device_manager_destroy(data_device_manager_);
    }
    if (wm_base_) {
        xdg_wm_base_destroy(wm_base_);
    }
    if (shm_) {
        wl_shm_destroy(shm_);
    }
    if (compositor_) {
        wl_compositor_destroy(compositor_);
    }
    if (seat_) {
        wl_seat_destroy(seat_);
    }
    wl_registry_destroy(registry_);
    wl_display_flush(display_);
    wl_display_disconnect(display_);
}

void WaylandClient::bind(std::uint32_t name, const char* interface, std::uint32_t version) {
    const auto take = [&](const wl_interface& kind, std::uint32_t highest) {
        // The lower of the two versions: a seat announced at 9 is bound at 5, one announced at 3
        // stays at 3. Raising a `highest` may bring new events, for which the listener tables then
        // need entries.
        return static_cast<wl_proxy*>(wl_registry_bind(registry_, name, &kind, std::min(version, highest)));
    };
    const std::string n = interface;
    if (n == wl_seat_interface.name && !seat_) {  // the first seat: the one the clipboard belongs to
        seat_ = reinterpret_cast<wl_seat*>(take(wl_seat_interface, 5));
        wl_seat_add_listener(seat_, &SeatEvents::listener, this);
    } else if (n == wl_compositor_interface.name && !compositor_) {
        compositor_ = reinterpret_cast<wl_compositor*>(take(wl_compositor_interface, 4));
    } else if (n == wl_shm_interface.name && !shm_) {
        shm_ = reinterpret_cast<wl_shm*>(take(wl_shm_interface, 1));
    } else if (n == xdg_wm_base_interface.name && !wm_base_) {
        wm_base_ = reinterpret_cast<xdg_wm_base*>(take(xdg_wm_base_interface, 1));
        xdg_wm_base_add_listener(wm_base_, &kPings, nullptr);
    } else if (n == wl_data_device_manager_interface.name && !data_device_manager_) {
        data_device_manager_ =
            reinterpret_cast<wl_data_device_manager*>(take(wl_data_device_manager_interface, 3));
    } else if (n == kStandardDataControl.manager->name ||
               (n == kWlrootsDataControl.manager->name && !family_)) {
        // The standard family is taken where a compositor has both.
        if (data_control_) {
            data_control::destroy(data_control_, data_control::kManagerDestroy);
        }
        // If the wlroots manager came first, it has just been destroyed and the standard one takes
        // its place; if the standard one came first, family_ is set and the wlroots one is passed
        // over. family_ and data_control_ change together, since the sources and devices take
        // their interfaces from the family.
        family_ = n == kStandardDataControl.manager->name ? &kStandardDataControl : &kWlrootsDataControl;
        data_control_ = take(*family_->manager, 1);
    }
}

// A leave event comes as null and 0, and a serial of 0 is what FocusWindow reads as not focused
// yet.
void WaylandClient::keyboard_focus(wl_surface* surface, std::uint32_t serial) {
    focused_ = surface;
    focus_serial_ = serial;
}

int WaylandClient::descriptor() const {
    return wl_display_get_fd(display_);
}

void WaylandClient::check() const {
    // libwayland's display errors are fatal: once one is set, the connection cannot be used again.
    if (const int error = wl_display_get_error(display_)) {
        throw ClipboardError("the connection to the Wayland compositor was lost: " +
                             std::string(std::strerror(error)));
    }
}

void WaylandClient::roundtrip() {
    bool done = false;
    // The compositor handles requests in order, so when this callback fires, the events caused by
    // earlier requests have been dispatched too. wl_display_roundtrip() does the same but would
    // wait without a limit.
    wl_callback* sync = wl_display_sync(display_);
    wl_callback_add_listener(sync, &kDone, &done);
    const bool answered = dispatch_until([&] { return done; }, kAnswerMs);
    // Ahead of the throw, because an answer that came late would write to `done` after this call
    // has ended.
    wl_callback_destroy(sync);
    if (!answered) {
        throw ClipboardError("the Wayland compositor did not answer");
    }
}

bool WaylandClient::dispatch_until(const std::function<bool()>& done, int ms) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (true) {
        // prepare_read() fails while events are queued, so those are handled first; polling with
        // them still queued could wait for input that has already been read.
        while (wl_display_prepare_read(display_) != 0) {
            wl_display_dispatch_pending(display_);
            check();
        }
        // Tested only with an empty queue. A successful prepare_read() must be followed by either
        // a read or a cancel, so each way out of here does one of them.
        if (done()) {
            wl_display_cancel_read(display_);
            return true;
        }
        // The requests have to leave before the wait, or the compositor would have nothing to
        // answer.
        while (wl_display_flush(display_) < 0 && errno == EINTR) {
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd readable{descriptor(), POLLIN, 0};
        const int ready = ::poll(&readable, 1, static_cast<int>(std::max<decltype(left)>(left, 0)));
        if (ready > 0) {
            wl_display_read_events(display_);
        } else {
            wl_display_cancel_read(display_);
        }
        wl_display_dispatch_pending(display_);
        check();
        // The time counts only when the poll found nothing, so with `ms` 0 the input already there
        // is read in full first. An interrupted poll before the deadline just goes round again.
        if (ready <= 0 && Clock::now() >= deadline) {
            return done();
        }
    }
}

void WaylandClient::dispatch_waiting() {
    // A condition that never holds and no time to wait: handles what has arrived and returns
    // without blocking.
    dispatch_until([] { return false; }, 0);
}

}  // namespace clipboard::wayland
