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
            grow();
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

Wiped LineBuffer::take() {
    bytes_.resize(size_);  // within the same block: nothing is copied
    size_ = 0;
    return Wiped(std::move(bytes_));
}

void LineBuffer::grow() {
    std::string larger(bytes_.size() * 2, '\0');
    std::memcpy(larger.data(), bytes_.data(), size_);
    OPENSSL_cleanse(bytes_.data(), bytes_.size());
    bytes_.swap(larger);
}

std::string too_large_to_import(const std::string& source, std::size_t limit) {
    return source + " is larger than the " + std::to_string(limit >> 20) +
           " MiB an import takes; no export of passwords is that large";
}

Wiped read_to_end(int fd, std::size_t limit, const std::string& source, std::size_t expected) {
    std::string bytes(std::max<std::size_t>(std::min(expected, limit) + 1, 1 << 16), '\0');
    std::size_t size = 0;
    for (;;) {
        if (size == bytes.size()) {
            // A larger block, the bytes copied over and the old block wiped before it is freed.
            std::string larger(std::min(bytes.size() * 2, limit + 1), '\0');
            std::memcpy(larger.data(), bytes.data(), size);
            OPENSSL_cleanse(bytes.data(), bytes.size());
            bytes.swap(larger);
        }
        const ssize_t n = ::read(fd, bytes.data() + size, bytes.size() - size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 || (n > 0 && size + static_cast<std::size_t>(n) > limit)) {
            const int error = errno;
            OPENSSL_cleanse(bytes.data(), bytes.size());
            if (n < 0) {
                throw CliError("cannot read " + source + ": " + std::strerror(error));
            }
            throw CliError(too_large_to_import(source, limit));
        }
        if (n == 0) {
            break;
        }
        size += static_cast<std::size_t>(n);
    }
    bytes.resize(size);  // no reallocation: the block Wiped clears is the one that holds them
    return Wiped(std::move(bytes));
}

}  // namespace cli
