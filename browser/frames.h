#pragma once

// Messages as they cross a pipe or a socket: a 32-bit length in the machine's byte order, then that
// many bytes. The browser frames its native messages so, and the host and the window frame theirs the
// same way, since a read from a stream is never sure to be one whole message.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace browser {

// The most a browser takes from its host in one message (and the most the host takes from the
// browser): 1 MiB.
inline constexpr std::size_t kMaxMessage = 1024 * 1024;

enum class FrameRead { message, end, oversized, broken };

// One whole message from a blocking descriptor. `end` at a clean end of the stream before a length;
// `oversized`, with the message's bytes read and dropped, when it is longer than `limit`; `broken` when
// the stream ends inside a message or the read fails.
FrameRead read_frame(int fd, std::string& message, std::size_t limit);

// The length and the message, written whole. False when the descriptor refuses them.
bool write_frame(int fd, std::string_view message);

// The length prefix of a message, for writers that keep their own buffers.
std::string frame_header(std::size_t size);

// Bytes as they arrive, handed out as whole messages. A length over the limit breaks the stream for
// good: nothing after it can be told apart.
class FrameBuffer {
public:
    explicit FrameBuffer(std::size_t limit) : limit_(limit) {}
    ~FrameBuffer();
    void append(const char* data, std::size_t size) { bytes_.append(data, size); }
    std::optional<std::string> next();
    bool broken() const { return broken_; }

private:
    std::size_t limit_;
    std::string bytes_;
    bool broken_ = false;
};

// Overwrites the whole of a text's block, also past its end: for requests and answers once used.
void wipe(std::string& text);

}  // namespace browser
