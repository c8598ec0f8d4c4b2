/*
 * Writes texts into the pipes of pasting programs without blocking, with one epoll descriptor that
 * gathers all there is to wait for. add() writes what fits at once and keeps only an unfinished
 * paste, watched for room in its pipe; advance() carries on with those and ends the ones past
 * their deadline. One timer serves them all, so each change to the list is followed by
 * arm_timer().
 */
#include "clipboard/wayland/paste_writes.h"

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string_view>

#include "clipboard/clipboard_error.h"

namespace clipboard::wayland {
namespace {

constexpr auto kPasteTime = std::chrono::milliseconds(2000);  // the longest one paste may take

bool watched(int epoll, int fd, std::uint32_t events) {
    epoll_event event{};
    event.events = events;
    event.data.fd = fd;
    return ::epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &event) == 0;
}

// Writes what the pipe takes now; whether the paste is over, taken whole or failed.
bool write_some(int fd, std::string_view& rest) {
    while (!rest.empty()) {
        const ssize_t n = ::write(fd, rest.data(), rest.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // EAGAIN leaves the paste open with `rest` at the first unwritten byte; another error,
        // such as EPIPE, counts as over, since more writing cannot help.
        if (n < 0) {
            return errno != EAGAIN;  // full for now, or the reader is gone
        }
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

PasteWrites::PasteWrites(int wayland_descriptor)
    : epoll_(::epoll_create1(EPOLL_CLOEXEC)),
      timer_(::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK)) {
    if (epoll_ < 0 || timer_ < 0 || !watched(epoll_, wayland_descriptor, EPOLLIN) ||
        !watched(epoll_, timer_, EPOLLIN)) {
        // The destructor does not run when the constructor throws, so whichever descriptor was
        // opened is closed here.
        close_descriptors();
        throw ClipboardError("cannot wait for the programs that paste");
    }
}

PasteWrites::~PasteWrites() {
    // Before the epoll descriptor goes, since drop() still uses it.
    drop_all();
    close_descriptors();
}

void PasteWrites::close_descriptors() {
    for (int* fd : {&timer_, &epoll_}) {
        if (*fd >= 0) {
            ::close(*fd);
        }
        *fd = -1;
    }
}

void PasteWrites::add(int fd, std::string_view text) {
    ::fcntl(fd, F_SETFL, O_NONBLOCK);
    Paste paste{fd, text, Clock::now() + kPasteTime};
    // A short text usually fits the pipe whole and never enters the list; an empty one is over at
    // once, and the reader just sees the end of the file.
    if (write_some(fd, paste.rest)) {
        ::close(fd);
        return;
    }
    if (!watched(epoll_, fd, EPOLLOUT)) {
        ::close(fd);  // never to be woken for it: the paste ends here, cut short
        return;
    }
    pastes_.push_back(paste);
    arm_timer();
}

void PasteWrites::advance() {
    std::uint64_t expirations = 0;
    // Reading clears the timer's readiness, or descriptor() would stay readable. The timer is
    // non-blocking, so when something else caused the wake-up the read simply fails.
    [[maybe_unused]] const ssize_t n = ::read(timer_, &expirations, sizeof expirations);
    const auto now = Clock::now();
    // Every paste is tried, without asking epoll which pipe has room: a full one answers EAGAIN
    // and stays. drop() runs here, while the element still holds its own descriptor, before
    // erase() removes the leftovers.
    const auto over = std::remove_if(pastes_.begin(), pastes_.end(), [&](Paste& paste) {
        const bool ended = now >= paste.deadline || write_some(paste.fd, paste.rest);
        if (ended) {
            drop(paste);
        }
        return ended;
    });
    pastes_.erase(over, pastes_.end());
    arm_timer();
}

void PasteWrites::drop_all() {
    for (const Paste& paste : pastes_) {
        drop(paste);
    }
    pastes_.clear();
    arm_timer();
}

void PasteWrites::drop(const Paste& paste) {
    ::epoll_ctl(epoll_, EPOLL_CTL_DEL, paste.fd, nullptr);
    ::close(paste.fd);
}

// The timer rings at the first paste's deadline, and not at all without a paste.
void PasteWrites::arm_timer() {
    if (timer_ < 0) {
        return;
    }
    itimerspec when{};
    if (!pastes_.empty()) {
        const auto first =
            std::min_element(pastes_.begin(), pastes_.end(),
                             [](const Paste& a, const Paste& b) { return a.deadline < b.deadline; });
        // A zero time would disarm the timer, so a deadline already past becomes 1 ns and rings at
        // once. Otherwise 1,999,500,000 ns left becomes 1 s and 999,500,000 ns.
        const auto left = std::max(std::chrono::nanoseconds(1), first->deadline - Clock::now());
        when.it_value.tv_sec = static_cast<time_t>(left.count() / 1000000000);
        when.it_value.tv_nsec = static_cast<long>(left.count() % 1000000000);
    }
    ::timerfd_settime(timer_, 0, &when, nullptr);
}

}  // namespace clipboard::wayland
