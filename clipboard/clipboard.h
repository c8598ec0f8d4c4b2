#pragma once

#include <memory>
#include <string>

#include "clipboard/clipboard_error.h"
#include "vault/wiped.h"

namespace clipboard {

// A text offered on the desktop's clipboard by this process, for as long as the object lives or until
// another program puts something else there.
class ClipboardOffer {
public:
    virtual ~ClipboardOffer() = default;
    ClipboardOffer() = default;
    ClipboardOffer(const ClipboardOffer&) = delete;
    ClipboardOffer& operator=(const ClipboardOffer&) = delete;

    // A descriptor that becomes readable when the offer has something to do: poll it, then call serve().
    virtual int descriptor() const = 0;
    // Answers what programs asked of the clipboard meanwhile; false once another program has taken it.
    virtual bool serve() = 0;
    // Empties the clipboard if it still holds this offer's text, and never touches another's.
    virtual void withdraw() = 0;
};

// The text on the clipboard, marked secret for clipboard managers (x-kde-passwordManagerHint), so that
// their histories do not keep it. In a Wayland session on the compositor (the one WAYLAND_DISPLAY
// names, else the session's socket in XDG_RUNTIME_DIR), else on the X display. A Wayland session
// whose compositor cannot be reached is an error rather than the X11 clipboard: Wayland programs
// may not be able to paste from that while no X11 window has the focus.
std::unique_ptr<ClipboardOffer> offer_on_clipboard(vault::Wiped text);

std::unique_ptr<ClipboardOffer> offer_on_x11_clipboard(vault::Wiped text);
// On the compositor at `socket` (a name in XDG_RUNTIME_DIR), or at WAYLAND_DISPLAY when it is empty.
std::unique_ptr<ClipboardOffer> offer_on_wayland_clipboard(vault::Wiped text, const std::string& socket = {});

}  // namespace clipboard
