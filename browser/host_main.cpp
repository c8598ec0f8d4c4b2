// tessarine-browser-host: the native-messaging host the KeePassXC-Browser extension starts.

#include <csignal>
#include <cstdio>

#include "browser/box.h"
#include "browser/relay.h"
#include "browser/window_socket.h"
#include "vault/hardening.h"

int main() {
    if (!vault::harden_process("tessarine-browser-host")) {
        return 1;
    }
    if (!browser::sodium_ready()) {
        std::fputs("tessarine-browser-host: cannot start: libsodium cannot start\n", stderr);
        return 1;
    }
    std::signal(SIGPIPE, SIG_IGN);  // a closed pipe or socket is seen as a failed write
    browser::Relay relay(0, 1, browser::window_socket_path());
    return relay.run();
}
