#pragma once

// The desktop's clipboard for the companion (this folder): one interface (clipboard.h) over the X11
// clipboard (XCB) and the Wayland one (wayland/, a Wayland client of its own), each offering a text
// marked secret from a buffer that wipes itself. It uses libxcb, libwayland-client and the vault
// core's wiped text alone: no Qt, no command line.

#include <stdexcept>

namespace clipboard {

// A failure of the clipboard, said in one line naming what failed and why, never the text.
class ClipboardError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace clipboard
