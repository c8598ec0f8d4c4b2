/*
 * Sets and reads the text selection of a Wayland seat in two ways behind one interface: through
 * data-control, or through the core data device with a short-lived focus window. Events fill a
 * TrackedOffers with the offers and their types, and read_selection() asks the current one for its
 * text over a pipe. In the other direction a source announces its types and answers each paste
 * request through SelectionSource::send(), which hands the writing to the device's PasteWrites.
 * Nothing arrives by itself: the callbacks run only while the client dispatches.
 */
#include "clipboard/wayland/selection.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <poll.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <string_view>
#include <vector>

#include "clipboard/clipboard_error.h"
#include "clipboard/wayland/data_control.h"
#include "clipboard/wayland/focus_window.h"
#include "clipboard/wayland/wayland_client.h"

namespace clipboard::wayland {
namespace {

// An extra type offered beside the text ones when the text is secret; send() answers it with the
// word "secret", not with the text.
constexpr const char* kSecretType = "x-kde-passwordManagerHint";
// The names a text goes by, the preferred first, as the X11 clipboard offers it too.
constexpr const char* kTextTypes[] = {"text/plain;charset=utf-8", "text/plain", "UTF8_STRING", "TEXT"};
constexpr int kTransferMs = 2000;  // the longest one read of the selection may take

using Clock = std::chrono::steady_clock;

int ms_until(Clock::time_point deadline) {
    // Rounded up, so that 0.4 ms left waits 1 ms; rounded down it would be 0 and the poll would
    // give up before the deadline.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

bool is_text_type(std::string_view type) {
    for (const char* t : kTextTypes) {
        if (type == t) {
            return true;
        }
    }
    return false;
}

template <typename Events>
void listen(wl_proxy* object, const Events& events, void* data) {
    // libwayland takes a listener as an array of function pointers, which is how these structs are
    // laid out, and finds a handler by the event's number. It keeps the address and does not copy
    // the table, so `events` must have static storage, as the constexpr tables below do.
    wl_proxy_add_listener(object, reinterpret_cast<void (**)(void)>(const_cast<Events*>(&events)), data);
}

// The offers a device has announced, with their types, and which of them is the selection. An
// offer is destroyed once it is neither the selection nor new.
class TrackedOffers {
public:
    // The two protocols destroy an offer with different requests, so the device passes in the
    // right one.
    explicit TrackedOffers(void (*destroy)(wl_proxy*)) : destroy_(destroy) {}
    ~TrackedOffers() { clear(); }
    TrackedOffers(const TrackedOffers&) = delete;
    TrackedOffers& operator=(const TrackedOffers&) = delete;

    // Makes an empty list of types; the offer's own events fill it through typed() before the
    // selection event names the offer.
    void added(wl_proxy* offer) { types_[offer]; }
    // `data` is the TrackedOffers itself, not the device: the devices register their offer
    // listeners with the address of offers_.
    static void typed(void* data, wl_proxy* offer, const char* type) {
        static_cast<TrackedOffers*>(data)->types_[offer].emplace_back(type);
    }
    // A null `offer` means the selection is empty; it matches no entry, so all offers are
    // destroyed. Otherwise only the named one survives, which also removes the previous selection
    // and offers that never became one.
    void selected(wl_proxy* offer) {
        for (auto it = types_.begin(); it != types_.end();) {
            it = it->first == offer ? std::next(it) : drop(it);
        }
        selection_ = offer;
    }
    // For an offer that turned out to be something other than the clipboard's selection. The
    // current selection is kept, and a null or unknown offer is ignored, so nothing is destroyed
    // twice.
    void dropped(wl_proxy* offer) {
        const auto it = types_.find(offer);
        if (offer && offer != selection_ && it != types_.end()) {
            drop(it);
        }
    }
    // The devices call this before they destroy themselves; the destructor's second call then
    // finds an empty map.
    void clear() {
        while (!types_.empty()) {
            drop(types_.begin());
        }
        selection_ = nullptr;
    }
    wl_proxy* selection() const { return selection_; }
    // The selection's preferred text type, or null when it offers no text.
    const char* selection_text_type() const {
        const auto it = types_.find(selection_);
        // The order of kTextTypes decides, not the order of the offer: an owner that lists "TEXT"
        // and then "text/plain" is asked for "text/plain". The returned pointer is to the constant
        // table, so it stays valid when the offer is destroyed.
        for (const char* t : kTextTypes) {
            for (std::size_t i = 0; it != types_.end() && i < it->second.size(); ++i) {
                if (it->second[i] == t) {
                    return t;
                }
            }
        }
        return nullptr;
    }

private:
    // Destroys the proxy and returns the entry after it, so that selected() can go on with its
    // loop.
    std::map<wl_proxy*, std::vector<std::string>>::iterator drop(
        std::map<wl_proxy*, std::vector<std::string>>::iterator it) {
        destroy_(it->first);
        return types_.erase(it);
    }

    void (*destroy_)(wl_proxy*);
    std::map<wl_proxy*, std::vector<std::string>> types_;
    wl_proxy* selection_ = nullptr;
};

// Reads the selection's text from its owner through a pipe: nothing if it offers no text, or
// more than `limit` bytes, or does not finish in time.
std::optional<vault::Wiped> read_selection(WaylandClient& client, const TrackedOffers& offers,
                                           std::size_t limit,
                                           const std::function<void(wl_proxy*, const char*, int)>& receive) {
    const char* type = offers.selection_text_type();
    int fds[2];
    if (!type || ::pipe2(fds, O_CLOEXEC) != 0) {
        return std::nullopt;
    }
    // Has to come before the roundtrip below, whose events may replace the selection and destroy
    // this offer. Our write end is closed right after, since the read would never see the end of
    // the file while it is open.
    receive(offers.selection(), type, fds[1]);
    ::close(fds[1]);  // the request carries its own copy of the descriptor
    // Sends the request out and waits until the compositor has handled it.
    client.roundtrip();
    // One byte above the limit tells a text that just fits from one too long. With a limit of 10,
    // a text of 10 bytes leaves room for one more read, which returns 0 and ends it; an 11th byte
    // makes `size` 11 and stops the loop.
    std::string bytes(limit + 1, '\0');
    std::size_t size = 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(kTransferMs);
    bool ended = false;
    while (!ended && size <= limit) {
        pollfd readable{fds[0], POLLIN, 0};
        // Each wait gets only what remains of the 2000 ms, so an owner that sends a byte now and
        // then cannot stretch the whole read beyond it.
        if (::poll(&readable, 1, ms_until(deadline)) <= 0) {
            break;
        }
        const ssize_t n = ::read(fds[0], bytes.data() + size, bytes.size() - size);
        if (n < 0 && errno != EINTR) {
            break;
        }
        // Only a read of 0 bytes marks the end. An interrupted read gives -1, adds nothing and
        // goes round again.
        ended = n == 0;
        size += n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    ::close(fds[0]);
    // A text cut off by the timeout, a read error or the limit counts as no text; a part of it is
    // never returned.
    const bool whole = ended && size <= limit;
    bytes.resize(whole ? size : 0);  // vault::Wiped clears the whole block, past the end too
    vault::Wiped text(std::move(bytes));
    OPENSSL_cleanse(bytes.data(), bytes.capacity());  // a short text was copied out of its own buffer
    if (!whole) {
        return std::nullopt;
    }
    return text;
}

// --- data-control --------------------------------------------------------------------------------

class DataControlSource final : public SelectionSource {
public:
    DataControlSource(WaylandClient& client, std::string_view text, bool secret, PasteWrites& pastes)
        : SelectionSource(text, secret, pastes) {
        wl_proxy* manager = client.data_control();
        // The manager creates the source with the interface of its own family, so the one class
        // serves both. The null argument holds the place of the new object's id.
        proxy_ = wl_proxy_marshal_flags(manager, data_control::kManagerCreateSource,
                                        client.data_control_family().source, wl_proxy_get_version(manager), 0,
                                        nullptr);
        listen(proxy_, kEvents, this);
        // All types have to be offered before the source is set as the selection, so the
        // constructor does it.
        offer_types([&](const char* type) {
            wl_proxy_marshal_flags(proxy_, data_control::kSourceOffer, nullptr, wl_proxy_get_version(proxy_),
                                   0, type);
        });
    }
    // Destroying the source also withdraws the selection if it is still this one.
    ~DataControlSource() override { data_control::destroy(proxy_, data_control::kSourceDestroy); }

    wl_proxy* proxy() const { return proxy_; }

private:
    // The event passes the descriptor on to us, and send() gives it to PasteWrites, which closes
    // it.
    static void sent(void* data, wl_proxy*, const char* type, std::int32_t fd) {
        static_cast<DataControlSource*>(data)->send(type, fd);
    }
    static void cancelled(void* data, wl_proxy*) { static_cast<DataControlSource*>(data)->cancel(); }
    static constexpr data_control::SourceEvents kEvents{sent, cancelled};

    wl_proxy* proxy_;
};

void destroy_data_control_offer(wl_proxy* offer) {
    data_control::destroy(offer, data_control::kOfferDestroy);
}

class DataControlDevice final : public SelectionDevice {
public:
    explicit DataControlDevice(WaylandClient& client)
        : SelectionDevice(client.descriptor()), client_(client), offers_(destroy_data_control_offer) {
        wl_proxy* manager = client.data_control();
        device_ = wl_proxy_marshal_flags(manager, data_control::kManagerGetDevice,
                                         client.data_control_family().device, wl_proxy_get_version(manager),
                                         0, nullptr, client.seat());
        listen(device_, kEvents, this);
        // The listener must be in place first: the compositor reports the current selection as
        // soon as the device exists, and this roundtrip delivers it to offers_.
        client_.roundtrip();  // the selection as it stands
    }
    ~DataControlDevice() override {
        // The offers came from the device, so they are destroyed ahead of it.
        offers_.clear();
        data_control::destroy(device_, data_control::kDeviceDestroy);
    }

    std::unique_ptr<SelectionSource> make_source(std::string_view text, bool secret) override {
        return std::make_unique<DataControlSource>(client_, text, secret, pastes());
    }
    void set_selection(SelectionSource& source) override {
        // After the finished event the device is of no more use, so the caller gets an error
        // instead of a request without effect.
        if (finished_) {
            throw ClipboardError("the Wayland seat of the clipboard is gone");
        }
        wl_proxy_marshal_flags(device_, data_control::kDeviceSetSelection, nullptr,
                               wl_proxy_get_version(device_), 0,
                               static_cast<DataControlSource&>(source).proxy());
    }
    // Data-control sees and sets the selection without the focus, so the step runs directly.
    void with_focus(const std::function<void()>& step) override { step(); }
    std::optional<vault::Wiped> selection_text(std::size_t limit) override {
        // The lambda holds all that differs between the protocols here: how to ask an offer for a
        // type.
        return read_selection(client_, offers_, limit, [](wl_proxy* offer, const char* type, int fd) {
            wl_proxy_marshal_flags(offer, data_control::kOfferReceive, nullptr, wl_proxy_get_version(offer),
                                   0, type, fd);
        });
    }

private:
    static DataControlDevice& of(void* data) { return *static_cast<DataControlDevice*>(data); }
    static void data_offer(void* data, wl_proxy*, wl_proxy* offer) {
        of(data).offers_.added(offer);
        // The listener is added inside the event's handler, because the offer's types follow at
        // once and would otherwise be lost.
        listen(offer, kOfferEvents, &of(data).offers_);
    }
    static void selection(void* data, wl_proxy*, wl_proxy* offer) { of(data).offers_.selected(offer); }
    static void finished(void* data, wl_proxy*) { of(data).finished_ = true; }
    // The primary selection is not used here, so its offer is destroyed as soon as it is named.
    static void primary_selection(void* data, wl_proxy*, wl_proxy* offer) { of(data).offers_.dropped(offer); }
    static constexpr data_control::DeviceEvents kEvents{data_offer, selection, finished, primary_selection};
    static constexpr data_control::OfferEvents kOfferEvents{TrackedOffers::typed};

    WaylandClient& client_;
    wl_proxy* device_;
    TrackedOffers offers_;
    bool finished_ = false;
};

// --- the core data device, which needs the keyboard focus ----------------------------------------

class CoreSource final : public SelectionSource {
public:
    CoreSource(WaylandClient& client, std::string_view text, bool secret, PasteWrites& pastes)
        : SelectionSource(text, secret, pastes) {
        source_ = wl_data_device_manager_create_data_source(client.data_device_manager());
        wl_data_source_add_listener(source_, &kEvents, this);
        offer_types([&](const char* type) { wl_data_source_offer(source_, type); });
    }
    ~CoreSource() override { wl_data_source_destroy(source_); }

    wl_data_source* source() const { return source_; }

private:
    // This event and the three after cancelled() concern drag and drop, which a source used only
    // for the selection does not take part in. They still need handlers, since libwayland calls
    // through the table by position.
    static void target(void*, wl_data_source*, const char*) {}
    static void sent(void* data, wl_data_source*, const char* type, std::int32_t fd) {
        static_cast<CoreSource*>(data)->send(type, fd);
    }
    static void cancelled(void* data, wl_data_source*) { static_cast<CoreSource*>(data)->cancel(); }
    static void dropped(void*, wl_data_source*) {}
    static void drag_finished(void*, wl_data_source*) {}
    static void action(void*, wl_data_source*, std::uint32_t) {}
    static constexpr wl_data_source_listener kEvents{target, sent, cancelled, dropped, drag_finished, action};

    wl_data_source* source_;
};

void destroy_core_offer(wl_proxy* offer) {
    wl_data_offer_destroy(reinterpret_cast<wl_data_offer*>(offer));
}

class CoreDevice final : public SelectionDevice {
public:
    // No roundtrip for the selection here, unlike the data-control device: the compositor tells a
    // core device about it only when the client gets the keyboard focus.
    explicit CoreDevice(WaylandClient& client)
        : SelectionDevice(client.descriptor()), client_(client), offers_(destroy_core_offer) {
        device_ = wl_data_device_manager_get_data_device(client.data_device_manager(), client.seat());
        wl_data_device_add_listener(device_, &kEvents, this);
    }
    ~CoreDevice() override {
        offers_.clear();
        wl_data_device_destroy(device_);
    }

    std::unique_ptr<SelectionSource> make_source(std::string_view text, bool secret) override {
        return std::make_unique<CoreSource>(client_, text, secret, pastes());
    }
    void set_selection(SelectionSource& source) override {
        // Zero means that no focus window is open. with_focus() then opens one and calls back here
        // with a serial that is not zero, so the recursion goes one level deep. Inside a caller's
        // own with_focus() the request is sent directly.
        if (serial_ == 0) {
            with_focus([&] { set_selection(source); });
            return;
        }
        wl_data_device_set_selection(device_, static_cast<CoreSource&>(source).source(), serial_);
        client_.roundtrip();  // taken while the window has the focus
    }
    // The window lives as long as `step` runs, so reading and setting the selection in one step
    // share a single focus. Without the focus in time, wait_for_focus() throws and `step` does not
    // run.
    void with_focus(const std::function<void()>& step) override {
        FocusWindow window(client_);
        serial_ = window.wait_for_focus();
        // Resets the serial however the step ends, by an exception too. Declared after the window,
        // it is destroyed before it, so no serial outlives its window.
        struct Unfocused {
            std::uint32_t& serial;
            ~Unfocused() { serial = 0; }
        } unfocused{serial_};
        client_.roundtrip();  // the selection the focus brings
        step();
    }
    std::optional<vault::Wiped> selection_text(std::size_t limit) override {
        // The offer is the one that came with the focus, so call this inside with_focus().
        return read_selection(client_, offers_, limit, [](wl_proxy* offer, const char* type, int fd) {
            wl_data_offer_receive(reinterpret_cast<wl_data_offer*>(offer), type, fd);
        });
    }

private:
    static CoreDevice& of(void* data) { return *static_cast<CoreDevice*>(data); }
    static void data_offer(void* data, wl_data_device*, wl_data_offer* offer) {
        auto* proxy = reinterpret_cast<wl_proxy*>(offer);
        of(data).offers_.added(proxy);
        // The drag-and-drop offers come this way too; they stay in the map until the next
        // selection event clears them out.
        listen(proxy, kOfferEvents, &of(data).offers_);
    }
    static void enter(void*, wl_data_device*, std::uint32_t, wl_surface*, wl_fixed_t, wl_fixed_t,
                      wl_data_offer*) {}
    static void leave(void*, wl_data_device*) {}
    static void motion(void*, wl_data_device*, std::uint32_t, wl_fixed_t, wl_fixed_t) {}
    static void drop(void*, wl_data_device*) {}
    static void selection(void* data, wl_data_device*, wl_data_offer* offer) {
        of(data).offers_.selected(reinterpret_cast<wl_proxy*>(offer));
    }
    static constexpr wl_data_device_listener kEvents{data_offer, enter, leave, motion, drop, selection};
    // Only adapts the signature: the generated listener wants a wl_data_offer, the shared
    // bookkeeping takes a wl_proxy.
    static void offered(void* data, wl_data_offer* offer, const char* type) {
        TrackedOffers::typed(data, reinterpret_cast<wl_proxy*>(offer), type);
    }
    static void source_actions(void*, wl_data_offer*, std::uint32_t) {}
    static void action(void*, wl_data_offer*, std::uint32_t) {}
    static constexpr wl_data_offer_listener kOfferEvents{offered, source_actions, action};

    WaylandClient& client_;
    wl_data_device* device_;
    TrackedOffers offers_;
    std::uint32_t serial_ = 0;
};

}  // namespace

// The secret mark comes in addition to the text types, so programs that do not know it can still
// paste.
void SelectionSource::offer_types(const std::function<void(const char*)>& offer) const {
    for (const char* type : kTextTypes) {
        offer(type);
    }
    if (secret_) {
        offer(kSecretType);
    }
}

void SelectionSource::send(const char* mime_type, int fd) const {
    const std::string_view type = mime_type;
    std::string_view what;  // a view of the text itself: no copy of it is made
    if (type == kSecretType) {
        // A literal lasts as long as the program, so it meets the rule of PasteWrites::add() that
        // the text must stay in place.
        what = "secret";
    } else if (is_text_type(type)) {
        what = text_;
    }
    // For a type never offered `what` is empty, and add() closes the pipe at once, so the reader
    // is not left waiting.
    pastes_->add(fd, what);
}

// The seat is needed by both ways. Whether the compositor has the window support that the core way
// needs shows only later, when a FocusWindow is made.
std::unique_ptr<SelectionDevice> selection_device(WaylandClient& client) {
    if (!client.seat()) {
        throw ClipboardError("the Wayland compositor has no seat, hence no clipboard");
    }
    if (client.data_control()) {
        return std::make_unique<DataControlDevice>(client);
    }
    if (!client.data_device_manager()) {
        throw ClipboardError("the Wayland compositor offers no clipboard");
    }
    return std::make_unique<CoreDevice>(client);
}

}  // namespace clipboard::wayland
