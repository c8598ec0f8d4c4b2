// The Wayland clipboard, set by this process itself: the text never leaves its wiped buffer except
// to a program that pastes it, and it goes marked secret (x-kde-passwordManagerHint) as on X11.
//
// With a data-control protocol (wlroots' or the standard one) the selection is set without a
// window. Without one (GNOME, weston) a client may set it only with the serial of its own keyboard
// focus, so a one-pixel window is mapped for that moment, as other clipboard tools do.
//
// Withdrawing never touches another program's text: the offer is withdrawn by destroying it, which
// empties the clipboard only while the offer is still its selection. Some compositors (weston, and
// clipboard keepers built into others) then bring back a copy of the last text; a copy that is this
// text is replaced by an empty one.

#include <string>

#include "clipboard/clipboard.h"
#include "clipboard/clipboard_error.h"
#include "clipboard/wayland/selection.h"
#include "clipboard/wayland/wayland_client.h"

namespace clipboard {
namespace {

class WaylandOffer final : public ClipboardOffer {
public:
    WaylandOffer(std::unique_ptr<wayland::WaylandClient> client, vault::Wiped text)
        : text_(std::move(text)), client_(std::move(client)), device_(wayland::selection_device(*client_)) {
        source_ = device_->make_source(text_.str(), true);
        device_->set_selection(*source_);
        client_->roundtrip();
        if (source_->cancelled()) {
            throw ClipboardError("the Wayland compositor did not take the text for the clipboard");
        }
    }
    // Also on the way out of an error: the text is not left behind in a compositor's copy.
    ~WaylandOffer() override {
        try {
            withdraw();
        } catch (...) {
        }
    }

    int descriptor() const override { return device_->pastes().descriptor(); }

    bool serve() override {
        client_->dispatch_waiting();
        device_->pastes().advance();
        return !source_->cancelled();
    }

    void withdraw() override {
        if (!source_ || source_->cancelled()) {
            return;
        }
        device_->with_focus([&] {
            if (source_->cancelled()) {
                return;
            }
            source_.reset();
            device_->pastes().drop_all();  // no program gets the text once it is withdrawn
            client_->roundtrip();
            const auto now = device_->selection_text(text_.str().size());
            if (now && now->str() == text_.str()) {
                const auto empty = device_->make_source("", false);
                device_->set_selection(*empty);
                client_->roundtrip();  // a compositor that keeps copies has asked for this one meanwhile
            }
        });
        source_.reset();
    }

private:
    vault::Wiped text_;
    std::unique_ptr<wayland::WaylandClient> client_;
    std::unique_ptr<wayland::SelectionDevice> device_;
    std::unique_ptr<wayland::SelectionSource> source_;
};

}  // namespace

std::unique_ptr<ClipboardOffer> offer_on_wayland_clipboard(vault::Wiped text, const std::string& socket) {
    auto client = wayland::WaylandClient::connect(socket);
    if (!client) {
        throw ClipboardError("cannot reach the Wayland compositor (WAYLAND_DISPLAY) for the clipboard");
    }
    return std::make_unique<WaylandOffer>(std::move(client), std::move(text));
}

}  // namespace clipboard
