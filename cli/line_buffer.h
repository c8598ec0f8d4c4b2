#pragma once

#include <cstddef>
#include <limits>
#include <string>

#include "vault/wiped.h"

namespace cli {

// A line as it is read from a descriptor (standard input, a password file), in a buffer wiped
// however the reading ends and whenever a longer line moves it. The bytes go from read(2) straight
// into it: no stdio buffer ever holds them.
class LineBuffer {
public:
    LineBuffer() : bytes_(kFirstSize, '\0') {}
    ~LineBuffer();
    LineBuffer(const LineBuffer&) = delete;
    LineBuffer& operator=(const LineBuffer&) = delete;

    // Reads up to the next line feed, which is read and dropped. False when input ended first with
    // nothing read at all; a last line without its line feed counts. `source` names the input in
    // errors; a line longer than `most` bytes is an error.
    bool read_line(int fd, const std::string& source = "standard input",
                   std::size_t most = std::numeric_limits<std::size_t>::max());
    // Reads everything `fd` holds from where it stands to its end. `expected`: the size it likely has
    // (a regular file's), so that it is read into one block; more than `limit` bytes in all are an
    // error naming `source`.
    void read_to_end(int fd, std::size_t limit, const std::string& source, std::size_t expected);
    // Drops the "\r" of a line that ended "\r\n", as Windows editors write them.
    void drop_carriage_return();
    // The line, moved without a copy into a text that wipes itself.
    vault::Wiped take();

private:
    // Beyond what the short-string buffer holds, so the line lives in one heap block from the start.
    static constexpr std::size_t kFirstSize = 256;

    // Moves the bytes to a block of `bytes` (more than now), wiping the old one before it is freed.
    void grow(std::size_t bytes);

    std::string bytes_;
    std::size_t size_ = 0;
};

// Everything `fd` holds from where it stands to its end (as LineBuffer::read_to_end reads it), as a
// text that wipes itself: no stdio or stack buffer ever holds a byte of it.
vault::Wiped read_to_end(int fd, std::size_t limit, const std::string& source, std::size_t expected = 0);
// The error of an input beyond `limit` bytes.
std::string too_large_to_import(const std::string& source, std::size_t limit);

}  // namespace cli
