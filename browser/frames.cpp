/*
 * Turns byte streams into whole messages and back. read_frame is for a descriptor that may block
 * until a message is complete; FrameBuffer is for a poll loop, which appends whatever has arrived
 * and calls next until it returns nothing. An oversized message is handled differently in the two:
 * read_frame drops its bytes and stays in step, while FrameBuffer gives up on the stream.
 */
#include "browser/frames.h"

#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace browser {

namespace {

// Exactly `size` bytes, or fewer at the end of the stream; -1 on a failed read.
long read_full(int fd, char* out, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, out + got, size - got);
        // A signal arrived before any data, so nothing was lost and the read is repeated.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return -1;
        }
        if (n == 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    return static_cast<long>(got);
}

bool skip(int fd, std::size_t size) {
    char chunk[65536];
    while (size > 0) {
        const std::size_t piece = size < sizeof chunk ? size : sizeof chunk;
        if (read_full(fd, chunk, piece) != static_cast<long>(piece)) {
            return false;
        }
        size -= piece;
    }
    return true;
}

}  // namespace

// No bytes at all is a clean end, but one to three bytes are a cut-off length and count as broken.
// A length of 0 gives an empty message.
FrameRead read_frame(int fd, std::string& message, std::size_t limit) {
    std::uint32_t length = 0;
    const long got = read_full(fd, reinterpret_cast<char*>(&length), sizeof length);
    if (got == 0) {
        return FrameRead::end;
    }
    if (got != static_cast<long>(sizeof length)) {
        return FrameRead::broken;
    }
    if (length > limit) {
        return skip(fd, length) ? FrameRead::oversized : FrameRead::broken;
    }
    // Wiped before the assign, which may move to a larger block and free the old one with its text
    // still in it.
    wipe(message);
    message.assign(length, '\0');
    if (read_full(fd, message.data(), length) != static_cast<long>(length)) {
        return FrameRead::broken;
    }
    return FrameRead::message;
}

std::string frame_header(std::size_t size) {
    const auto length = static_cast<std::uint32_t>(size);
    return std::string(reinterpret_cast<const char*>(&length), sizeof length);
}

bool write_frame(int fd, std::string_view message) {
    // Header and text go into one buffer, so a partial write is resumed from a single offset.
    std::string whole = frame_header(message.size());
    whole.append(message);
    std::size_t sent = 0;
    while (sent < whole.size()) {
        const ssize_t n = ::write(fd, whole.data() + sent, whole.size() - sent);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            wipe(whole);
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    wipe(whole);
    return true;
}

FrameBuffer::~FrameBuffer() {
    wipe(bytes_);
}

std::optional<std::string> FrameBuffer::next() {
    std::uint32_t length = 0;
    if (broken_ || bytes_.size() < sizeof length) {
        return std::nullopt;
    }
    std::memcpy(&length, bytes_.data(), sizeof length);
    if (length > limit_) {
        broken_ = true;
        wipe(bytes_);
        bytes_.clear();
        return std::nullopt;
    }
    // The message is still incomplete; its bytes stay in place for the next append.
    if (bytes_.size() - sizeof length < length) {
        return std::nullopt;
    }
    std::string message = bytes_.substr(sizeof length, length);
    // The rest moves to the front; the bytes it leaves behind are wiped.
    const std::size_t used = sizeof length + length;
    // With 12 bytes held and a 5-byte message, used is 9: the last 3 bytes move to the front, and
    // the 9 from offset 3 are zeroed before the string shrinks to 3.
    std::memmove(bytes_.data(), bytes_.data() + used, bytes_.size() - used);
    sodium_memzero(bytes_.data() + bytes_.size() - used, used);
    bytes_.resize(bytes_.size() - used);
    return message;
}

void wipe(std::string& text) {
    if (text.capacity() > 0) {
        // Unlike a plain memset, sodium_memzero is not optimised away when the text is about to be
        // freed.
        sodium_memzero(text.data(), text.capacity());
    }
    text.clear();
}

}  // namespace browser
