// A keyboard for a headless Wayland compositor, for the tests: KWin's fake input or, on wlroots
// compositors (sway), a virtual keyboard with the US layout. It says "ok" once the compositor has the
// keyboard, then reads "CODE STATE" lines (a Linux input code, 1 pressed or 0 released) from its
// standard input and says "ok" once the compositor has taken each. The keyboard goes when the input
// ends.

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "fake_input-client-protocol.h"
#include "virtual_keyboard-client-protocol.h"

namespace {

// The keymap a wlroots compositor compiles for the virtual keyboard, from the system's XKB data.
constexpr char kKeymap[] = R"keymap(xkb_keymap {
    xkb_keycodes { include "evdev+aliases(qwerty)" };
    xkb_types { include "complete" };
    xkb_compat { include "complete" };
    xkb_symbols { include "pc+us+inet(evdev)" };
};
)keymap";
constexpr std::uint32_t kShiftMask = 1 << 0, kControlMask = 1 << 2, kAltMask = 1 << 3;

struct Globals {
    wl_seat* seat = nullptr;
    org_kde_kwin_fake_input* fake_input = nullptr;
    zwp_virtual_keyboard_manager_v1* keyboards = nullptr;
};

void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
            std::uint32_t version) {
    auto* g = static_cast<Globals*>(data);
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && !g->seat) {
        g->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    } else if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4) {
        g->fake_input = static_cast<org_kde_kwin_fake_input*>(
            wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4));
    } else if (std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0) {
        g->keyboards = static_cast<zwp_virtual_keyboard_manager_v1*>(
            wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
    }
}
void global_remove(void*, wl_registry*, std::uint32_t) {}
constexpr wl_registry_listener kRegistry{global, global_remove};

// The keymap in a file the compositor maps, as the protocol passes it.
bool send_keymap(zwp_virtual_keyboard_v1* keyboard) {
    const int fd = memfd_create("tessarine-test-keymap", MFD_CLOEXEC);
    const std::size_t size = sizeof kKeymap;  // with its final NUL
    if (fd < 0 || write(fd, kKeymap, size) != static_cast<ssize_t>(size)) {
        return false;
    }
    zwp_virtual_keyboard_v1_keymap(keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, size);
    close(fd);
    return true;
}

std::uint32_t modifier_mask(int code) {
    switch (code) {
        case 42:
        case 54:
            return kShiftMask;
        case 29:
        case 97:
            return kControlMask;
        case 56:
            return kAltMask;
        default:
            return 0;
    }
}

std::uint32_t now_ms() {
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

int fail(const char* why) {
    std::printf("%s\n", why);
    return 1;
}

}  // namespace

int main() {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        return fail("no Wayland compositor on WAYLAND_DISPLAY");
    }
    Globals g;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistry, &g);
    wl_display_roundtrip(display);
    zwp_virtual_keyboard_v1* keyboard = nullptr;
    if (g.fake_input) {
        org_kde_kwin_fake_input_authenticate(g.fake_input, "tessarine tests", "key presses of a test");
    } else if (g.keyboards && g.seat) {
        keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(g.keyboards, g.seat);
        if (!send_keymap(keyboard)) {
            return fail("cannot pass the keymap");
        }
    } else {
        return fail("the compositor offers neither KWin's fake input nor a virtual keyboard");
    }
    if (wl_display_roundtrip(display) < 0) {
        return fail("the compositor refused the keyboard");
    }
    std::printf("ok\n");
    std::uint32_t modifiers = 0;
    int code = 0, state = 0;
    while (std::cin >> code >> state) {
        if (keyboard) {
            zwp_virtual_keyboard_v1_key(keyboard, now_ms(), code, state);
            const std::uint32_t mask = modifier_mask(code);
            if (mask != 0) {
                modifiers = state ? modifiers | mask : modifiers & ~mask;
                zwp_virtual_keyboard_v1_modifiers(keyboard, modifiers, 0, 0, 0);
            }
        } else {
            org_kde_kwin_fake_input_keyboard_key(g.fake_input, code, state);
        }
        if (wl_display_roundtrip(display) < 0) {
            return fail("the compositor went away");
        }
        std::printf("ok\n");
    }
    if (keyboard) {
        zwp_virtual_keyboard_v1_destroy(keyboard);
    }
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    return 0;
}
