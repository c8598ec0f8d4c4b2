/*
 * Shuttles framed messages between the browser and the window in one thread, driven by poll. A
 * browser message is forwarded over a connection made on first need, and a copy is kept under the
 * nonce its answer will carry; the window's answer removes that copy and goes out unchanged. If
 * the window goes, the copies left over are answered with errors and the loop ends. Handling one
 * descriptor at a time means pending_ needs no lock.
 */
#include "browser/relay.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <nlohmann/json.hpp>

#include "browser/box.h"
#include "browser/responder.h"
#include "browser/window_socket.h"

namespace browser {

namespace {

// The Base64 nonce an answer to this request carries, or empty.
std::string answer_nonce(const nlohmann::json& request) {
    const auto it = request.find("nonce");
    if (it == request.end() || !it->is_string()) {
        return {};
    }
    const auto nonce = from_base64(it->get<std::string>());
    // This must give the same text as the nonce Responder puts in its reply, since from_window
    // looks the request up by it.
    return nonce && nonce->size() == kNonceSize ? to_base64(incremented(*nonce)) : std::string();
}

}  // namespace

Relay::Relay(int input, int output, std::optional<std::filesystem::path> socket)
    : input_(input), output_(output), socket_(std::move(socket)) {}

// Closes the window connection, which this class opened; the input and output descriptors came
// from the caller and are left open.
Relay::~Relay() {
    if (window_ >= 0) {
        ::close(window_);
    }
    for (auto& [nonce, request] : pending_) {
        wipe(request);
    }
}

int Relay::run() {
    for (;;) {
        pollfd fds[2] = {{input_, POLLIN, 0}, {window_, POLLIN, 0}};
        // Until a window is connected window_ is -1, and the second entry is left out of the poll.
        const nfds_t count = window_ >= 0 ? 2 : 1;
        if (::poll(fds, count, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            std::cerr << "tessarine-browser-host: poll failed" << std::endl;
            return 1;
        }
        // Tests for any event and not just POLLIN, so a hang-up also leads to a read, which then
        // reports the end.
        if (count == 2 && fds[1].revents != 0 && !from_window()) {
            answer_pending();
            return 0;
        }
        if (fds[0].revents != 0 && !from_browser()) {
            return 0;
        }
    }
}

bool Relay::from_browser() {
    std::string message;
    switch (read_frame(input_, message, kMaxMessage)) {
        case FrameRead::end:
        case FrameRead::broken:
            return false;
        case FrameRead::oversized:
            std::cerr << "tessarine-browser-host: a message over 1 MiB from the browser, dropped"
                      << std::endl;
            // The message was dropped unread, so there is no action, nonce or id to repeat in the
            // error.
            return to_browser(Responder::error_reply("", Error::unknown));
        case FrameRead::message:
            break;
    }
    pass_to_window(message);
    wipe(message);
    return true;
}

void Relay::pass_to_window(std::string& message) {
    const auto request = nlohmann::json::parse(message, nullptr, false);
    if (!request.is_object()) {
        to_browser(Responder::error_reply(message, Error::unknown));
        return;
    }
    // The connection is tried again on each request while there is none, so a window opened later
    // is still found.
    if (window_ < 0 && socket_) {
        window_ = connect_to_window(*socket_);
    }
    if (window_ < 0 || !write_frame(window_, message)) {
        to_browser(Responder::error_reply(message, Error::database_not_opened));
        return;
    }
    // Recording after the write is early enough, because the answer is not read until control is
    // back in run. A request without a proper nonce is passed on but not remembered, as its answer
    // could not be matched.
    if (const std::string nonce = answer_nonce(request); !nonce.empty()) {
        pending_[nonce] = message;
    }
}

bool Relay::from_window() {
    char chunk[65536];
    const ssize_t n = ::read(window_, chunk, sizeof chunk);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
        return true;
    }
    if (n <= 0) {
        return false;
    }
    from_window_.append(chunk, static_cast<std::size_t>(n));
    // One read may hold several messages or part of one, so the buffer is emptied of whole
    // messages each time. A message that matches no request, such as a lock notice, is forwarded
    // as well.
    while (auto message = from_window_.next()) {
        const auto reply = nlohmann::json::parse(*message, nullptr, false);
        if (reply.is_object() && reply.contains("nonce") && reply["nonce"].is_string()) {
            if (const auto it = pending_.find(reply["nonce"].get<std::string>()); it != pending_.end()) {
                wipe(it->second);
                pending_.erase(it);
            }
        }
        const bool sent = to_browser(*message);
        wipe(*message);
        if (!sent) {
            return false;
        }
    }
    // A length over the limit is treated like a lost window: run answers what is pending and ends.
    return !from_window_.broken();
}

// The window went with requests unanswered: each gets the error of a vault that is not open.
void Relay::answer_pending() {
    for (auto& [nonce, request] : pending_) {
        to_browser(Responder::error_reply(request, Error::database_not_opened));
        wipe(request);
    }
    pending_.clear();
}

bool Relay::to_browser(std::string_view message) {
    if (!write_frame(output_, message)) {
        std::cerr << "tessarine-browser-host: the browser closed its end" << std::endl;
        return false;
    }
    return true;
}

}  // namespace browser
