#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "clipboard/wayland/paste_writes.h"
#include "vault/wiped.h"

struct wl_proxy;

namespace clipboard::wayland {

class WaylandClient;

// One text this process offers as the clipboard's selection: it answers each program that pastes,
// and notes when another program's selection has replaced it. Gone with the object.
class SelectionSource {
public:
    virtual ~SelectionSource() = default;
    SelectionSource(const SelectionSource&) = delete;
    SelectionSource& operator=(const SelectionSource&) = delete;

    bool cancelled() const { return cancelled_; }

protected:
    // `text` must outlive the source (it is served from where it is, never copied); `secret` adds the mark
    // that tells clipboard managers to keep no copy in their histories. Pastes are written by `pastes`.
    SelectionSource(std::string_view text, bool secret, PasteWrites& pastes)
        : text_(text), secret_(secret), pastes_(&pastes) {}
    // The types offered, each handed to `offer`.
    void offer_types(const std::function<void(const char*)>& offer) const;
    // Has what `mime_type` asks for written to `fd`, and then closed, without waiting for the reader.
    void send(const char* mime_type, int fd) const;
    void cancel() { cancelled_ = true; }

private:
    std::string_view text_;
    bool secret_;
    PasteWrites* pastes_;
    bool cancelled_ = false;
};

// The clipboard of the seat as one device of this client sees it: it sets the selection and tells
// what the selection holds.
class SelectionDevice {
public:
    virtual ~SelectionDevice() = default;

    virtual std::unique_ptr<SelectionSource> make_source(std::string_view text, bool secret) = 0;
    virtual void set_selection(SelectionSource& source) = 0;
    // Runs `step` where the device sees the selection and may set it: the core device needs the
    // keyboard focus for both, the data-control devices need nothing.
    virtual void with_focus(const std::function<void()>& step) = 0;
    // The selection's text as its owner serves it now, if it is a text of at most `limit` bytes.
    virtual std::optional<vault::Wiped> selection_text(std::size_t limit) = 0;
    // The pastes of this device's sources still being written, and what to wait on for them.
    PasteWrites& pastes() { return pastes_; }

protected:
    explicit SelectionDevice(int wayland_descriptor) : pastes_(wayland_descriptor) {}

private:
    PasteWrites pastes_;
};

// Through data-control where the compositor has it, else through the core data device.
std::unique_ptr<SelectionDevice> selection_device(WaylandClient& client);

}  // namespace clipboard::wayland
