// Which clipboard a copy goes to. A program started outside the desktop's own environment (a
// terminal multiplexer's, an X11 terminal's under Xwayland, a service's) may lack WAYLAND_DISPLAY in
// a Wayland session. The X11 clipboard would then seem to work but serve only X11 programs: the
// compositors pass an X11 program's selection on only while an X11 window has the focus.

#include <dirent.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "clipboard/clipboard.h"
#include "clipboard/clipboard_error.h"

namespace clipboard {
namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The compositors' sockets in the runtime folder (wayland-0, wayland-1, ...; not their lock files),
// in order of their names.
std::vector<std::string> runtime_wayland_sockets(const std::string& runtime_dir) {
    std::vector<std::string> names;
    DIR* dir = runtime_dir.empty() ? nullptr : ::opendir(runtime_dir.c_str());
    if (!dir) {
        return names;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        struct stat st {};
        if (name.rfind("wayland-", 0) == 0 && ::lstat((runtime_dir + "/" + name).c_str(), &st) == 0 &&
            S_ISSOCK(st.st_mode)) {
            names.push_back(name);
        }
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

enum class Socket { answers, stale, unreachable };

// A bare connect(2): a socket that refuses is one a compositor left behind when it ended.
Socket probe(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path)) {
        return Socket::unreachable;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return Socket::unreachable;
    }
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    const int error = errno;
    ::close(fd);
    return connected ? Socket::answers : error == ECONNREFUSED ? Socket::stale : Socket::unreachable;
}

}  // namespace

std::unique_ptr<ClipboardOffer> offer_on_clipboard(vault::Wiped text) {
    if (!environment("WAYLAND_DISPLAY").empty()) {
        return offer_on_wayland_clipboard(std::move(text));
    }
    const std::string session = environment("XDG_SESSION_TYPE");
    const bool x11 = !environment("DISPLAY").empty();
    if (session == "x11" && x11) {
        return offer_on_x11_clipboard(std::move(text));  // a nested compositor's socket is not the session's
    }
    const std::string runtime_dir = environment("XDG_RUNTIME_DIR");
    bool wayland = session == "wayland";
    for (const std::string& name : runtime_wayland_sockets(runtime_dir)) {
        const Socket socket = probe(runtime_dir + "/" + name);
        if (socket == Socket::answers) {
            return offer_on_wayland_clipboard(std::move(text), name);
        }
        wayland = wayland || socket == Socket::unreachable;
    }
    if (wayland) {
        throw ClipboardError(
            "this is a Wayland session, but WAYLAND_DISPLAY is not set and no Wayland compositor answers "
            "in XDG_RUNTIME_DIR: Wayland programs may not be able to paste from the X11 clipboard, so "
            "nothing was put there");
    }
    if (!x11) {
        throw ClipboardError("no clipboard: neither WAYLAND_DISPLAY nor DISPLAY is set");
    }
    return offer_on_x11_clipboard(std::move(text));
}

}  // namespace clipboard
