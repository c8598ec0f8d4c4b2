#pragma once

#include <chrono>
#include <string_view>
#include <vector>

namespace clipboard::wayland {

// The texts on their way to programs that paste. Each is written as its pipe takes it, never waiting
// for the reader: a program that asks and then stops reading holds up neither the rest of the work
// nor the end (the timeout, a signal). A paste not taken whole within a short time is dropped, its
// pipe closed. descriptor() is readable when the Wayland connection has input, a pipe takes more or a
// paste's time is up: poll it, handle the connection's events, then call advance().
class PasteWrites {
public:
    explicit PasteWrites(int wayland_descriptor);
    ~PasteWrites();
    PasteWrites(const PasteWrites&) = delete;
    PasteWrites& operator=(const PasteWrites&) = delete;

    int descriptor() const { return epoll_; }
    // Writes `text` to `fd`, which it closes in the end; `text` must stay where it is until then.
    void add(int fd, std::string_view text);
    // Writes on where the pipes take more, and drops the pastes whose time is up.
    void advance();
    // Drops every paste still going: the text is no longer on offer.
    void drop_all();

private:
    using Clock = std::chrono::steady_clock;
    struct Paste {
        int fd;
        std::string_view rest;
        Clock::time_point deadline;
    };

    void drop(const Paste& paste);
    void close_descriptors();
    void arm_timer();

    int epoll_ = -1;
    int timer_ = -1;
    std::vector<Paste> pastes_;
};

}  // namespace clipboard::wayland
