#include "cli/line_buffer.h"

#include <openssl/crypto.h>
#include <unistd.h>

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

}  // namespace cli
