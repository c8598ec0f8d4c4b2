// The X11 clipboard, owned by this process itself over XCB: the text never leaves its wiped buffer
// except to a program that pastes it, and the X server's selection timestamps let the offer be
// withdrawn only while nobody else has taken the clipboard since.

#include <xcb/xcb.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "clipboard/clipboard.h"
#include "clipboard/clipboard_error.h"

namespace clipboard {
namespace {

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

// The atoms the offer speaks, in this order.
enum Atom : std::size_t {
    kClipboard,
    kTargets,
    kTimestamp,
    kUtf8,
    kText,
    kPlain,
    kPlainUtf8,
    kSecret,
    kAtomCount
};
constexpr std::array<const char*, kAtomCount> kAtomNames = {"CLIPBOARD",
                                                            "TARGETS",
                                                            "TIMESTAMP",
                                                            "UTF8_STRING",
                                                            "TEXT",
                                                            "text/plain",
                                                            "text/plain;charset=utf-8",
                                                            "x-kde-passwordManagerHint"};

class X11Offer final : public ClipboardOffer {
public:
    explicit X11Offer(vault::Wiped text) : text_(std::move(text)) {
        connection_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection_)) {
            xcb_disconnect(connection_);
            throw ClipboardError("cannot reach the X display (DISPLAY) for the clipboard");
        }
        // One request carries the whole text: no incremental transfer for values beyond it.
        if (text_.str().size() + 64 > std::size_t{xcb_get_maximum_request_length(connection_)} * 4) {
            xcb_disconnect(connection_);
            throw ClipboardError("the text is too long for the X clipboard");
        }
        intern_atoms();
        make_window();
        take_clipboard();
    }
    ~X11Offer() override { xcb_disconnect(connection_); }

    int descriptor() const override { return xcb_get_file_descriptor(connection_); }

    bool serve() override {
        while (Reply<xcb_generic_event_t> event{xcb_poll_for_event(connection_)}) {
            const auto type = event->response_type & 0x7f;
            if (type == XCB_SELECTION_CLEAR) {
                owned_ = false;
            } else if (type == XCB_SELECTION_REQUEST) {
                answer(*reinterpret_cast<xcb_selection_request_event_t*>(event.get()));
            }
        }
        if (xcb_connection_has_error(connection_)) {
            throw ClipboardError("lost the connection to the X display");
        }
        return owned_;
    }

    void withdraw() override {
        // The server ignores this if the clipboard changed hands after `since_`: another program's
        // text is never cleared, even one that took it a moment ago.
        xcb_set_selection_owner(connection_, XCB_NONE, atoms_[kClipboard], since_);
        xcb_aux_sync();
        owned_ = false;
    }

private:
    void intern_atoms() {
        std::array<xcb_intern_atom_cookie_t, kAtomCount> cookies{};
        for (std::size_t i = 0; i < kAtomCount; ++i) {
            cookies[i] = xcb_intern_atom(
                connection_, 0, static_cast<std::uint16_t>(std::strlen(kAtomNames[i])), kAtomNames[i]);
        }
        for (std::size_t i = 0; i < kAtomCount; ++i) {
            Reply<xcb_intern_atom_reply_t> reply{xcb_intern_atom_reply(connection_, cookies[i], nullptr)};
            if (!reply) {
                throw ClipboardError("the X display refused the clipboard's names");
            }
            atoms_[i] = reply->atom;
        }
    }

    // An unmapped window to own the clipboard with; it also hears of its own property change, whose
    // timestamp is the time the clipboard is taken at.
    void make_window() {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        window_ = xcb_generate_id(connection_);
        const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, screen->root_visual, XCB_CW_EVENT_MASK, &events);
        xcb_change_property(connection_, XCB_PROP_MODE_APPEND, window_, atoms_[kTimestamp], XCB_ATOM_INTEGER,
                            32, 0, nullptr);
        xcb_flush(connection_);
        while (Reply<xcb_generic_event_t> event{xcb_wait_for_event(connection_)}) {
            if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
                since_ = reinterpret_cast<xcb_property_notify_event_t*>(event.get())->time;
                return;
            }
        }
        throw ClipboardError("lost the connection to the X display");
    }

    void take_clipboard() {
        xcb_set_selection_owner(connection_, window_, atoms_[kClipboard], since_);
        Reply<xcb_get_selection_owner_reply_t> owner{xcb_get_selection_owner_reply(
            connection_, xcb_get_selection_owner(connection_, atoms_[kClipboard]), nullptr)};
        if (!owner || owner->owner != window_) {
            throw ClipboardError("the X display did not give the clipboard to tessarine-cli");
        }
        owned_ = true;
    }

    bool is_text(xcb_atom_t target) const {
        for (const Atom a : {kUtf8, kText, kPlain, kPlainUtf8}) {
            if (target == atoms_[a]) {
                return true;
            }
        }
        return false;
    }

    // Writes what `request` asks for into its property; false for a target the offer does not have.
    bool write_target(const xcb_selection_request_event_t& request, xcb_atom_t property) {
        const auto put = [&](xcb_atom_t type, std::uint8_t format, std::size_t count, const void* data) {
            xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, request.requestor, property, type, format,
                                static_cast<std::uint32_t>(count), data);
        };
        if (request.target == atoms_[kTargets]) {
            std::vector<xcb_atom_t> targets(atoms_.begin() + kTargets, atoms_.end());
            put(XCB_ATOM_ATOM, 32, targets.size(), targets.data());
        } else if (request.target == atoms_[kTimestamp]) {
            put(XCB_ATOM_INTEGER, 32, 1, &since_);
        } else if (request.target == atoms_[kSecret]) {
            put(atoms_[kSecret], 8, 6, "secret");
        } else if (is_text(request.target)) {
            const xcb_atom_t type = request.target == atoms_[kText] ? atoms_[kUtf8] : request.target;
            put(type, 8, text_.str().size(), text_.str().data());
        } else {
            return false;
        }
        return true;
    }

    void answer(const xcb_selection_request_event_t& request) {
        // Clients older than ICCCM 2 name no property: the target's name stands for it.
        const xcb_atom_t property = request.property == XCB_NONE ? request.target : request.property;
        const bool written =
            owned_ && request.selection == atoms_[kClipboard] && write_target(request, property);
        xcb_selection_notify_event_t notify{};
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.time = request.time;
        notify.requestor = request.requestor;
        notify.selection = request.selection;
        notify.target = request.target;
        notify.property = written ? property : XCB_NONE;
        xcb_send_event(connection_, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&notify));
        xcb_flush(connection_);
    }

    void xcb_aux_sync() {
        Reply<xcb_get_input_focus_reply_t> reply{
            xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr)};
    }

    vault::Wiped text_;
    xcb_connection_t* connection_ = nullptr;
    std::array<xcb_atom_t, kAtomCount> atoms_{};
    xcb_window_t window_ = 0;
    xcb_timestamp_t since_ = XCB_CURRENT_TIME;
    bool owned_ = false;
};

}  // namespace

std::unique_ptr<ClipboardOffer> offer_on_x11_clipboard(vault::Wiped text) {
    return std::make_unique<X11Offer>(std::move(text));
}

}  // namespace clipboard
