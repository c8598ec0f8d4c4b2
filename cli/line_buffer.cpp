#include "cli/line_buffer.h"

#include <openssl/crypto.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "cli/cli_error.h"

namespace cli {

LineBuffer::~LineBuffer() {
    OPENSSL_cleanse(bytes_.data(), bytes_.size());
}

bool LineBuffer::read_line(int fd, const std::string& source, std::size_t most) {
    for (;;) {
        if (size_ == bytes_.size()) {
            grow(bytes_.size() * 2);
        }
        const ssize_t n = ::read(fd, &bytes_[size_], 1);  // one byte: what follows stays unread
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            throw CliError("cannot read " + source + ": " + std::strerror(errno));
        }
        if (n == 0) {
            return size_ > 0;
        }
        if (bytes_[size_] == '\n') {
            bytes_[size_] = '\0';
            return true;
        }
        if (++size_ > most) {
            throw CliError(source + " has a line longer than " + std::to_string(most) + " bytes");
        }
    }
}

void LineBuffer::drop_carriage_return() {
    if (size_ > 0 && bytes_[size_ - 1] == '\r') {
        bytes_[--size_] = '\0';
    }
}

vault::Wiped LineBuffer::take() {
    bytes_.resize(size_);  // within the same block: nothing is copied
    size_ = 0;
    return vault::Wiped(std::move(bytes_));
}

void LineBuffer::grow(std::size_t bytes) {
    std::string larger(bytes, '\0');
    std::memcpy(larger.data(), bytes_.data(), size_);
    OPENSSL_cleanse(bytes_.data(), bytes_.size());
    bytes_.swap(larger);
}

void LineBuffer::read_to_end(int fd, std::size_t limit, const std::string& source, std::size_t expected) {
    const std::size_t first = std::max<std::size_t>(std::min(expected, limit) + 1, 1 << 16);
    if (bytes_.size() - size_ < first) {
        grow(size_ + first);
    }
    for (;;) {
        if (size_ == bytes_.size()) {
            grow(std::min(bytes_.size() * 2, limit + 1));
        }
        const ssize_t n = ::read(fd, &bytes_[size_], bytes_.size() - size_);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            throw CliError("cannot read " + source + ": " + std::strerror(errno));
        }
        if (n == 0) {
            return;
        }
        size_ += static_cast<std::size_t>(n);
        if (size_ > limit) {
            throw CliError(too_large_to_import(source, limit));
        }
    }
}

std::string too_large_to_import(const std::string& source, std::size_t limit) {
    return source + " is larger than the " + std::to_string(limit >> 20) +
           " MiB an import takes; no export of passwords is that large";
}

vault::Wiped read_to_end(int fd, std::size_t limit, const std::string& source, std::size_t expected) {
    LineBuffer buffer;
    buffer.read_to_end(fd, limit, source, expected);
    return buffer.take();
}

}  // namespace cli
