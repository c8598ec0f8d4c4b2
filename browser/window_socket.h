#pragma once

// Where the window listens for browser hosts, and the check that the other end of a connection is this
// same user: the socket sits in a folder of the user's runtime folder that only they can enter, is
// itself readable by them alone, and both ends ask the kernel who the peer is (SO_PEERCRED).

#include <filesystem>
#include <optional>

namespace browser {

// $XDG_RUNTIME_DIR/tessarine/browser; nothing when XDG_RUNTIME_DIR is unset or not absolute.
std::optional<std::filesystem::path> window_socket_path();

// Creates the socket's folder (0700) when missing; false, with errno set, when it cannot, or when what
// stands there is no folder of this user's alone.
bool make_socket_folder(const std::filesystem::path& socket);

// Whether the process at the other end of a connected Unix socket runs as this user.
bool peer_is_this_user(int fd);

// A connection to the window's socket, checked with peer_is_this_user; -1 when there is none.
int connect_to_window(const std::filesystem::path& socket);

}  // namespace browser
