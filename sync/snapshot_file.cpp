/*
 * Writes a payload as a clear header followed by encrypted chunks, one token a line, and reads
 * such a file back, refusing what does not fit. The writer needs the payload's size first, since
 * the header announces the length of the tokens before they exist; then come `add` calls up to
 * exactly that size and one `finish`, which seals the last chunk and returns the digest. Reading
 * goes from the header to a comparison of the announced length with the file's size, and only then
 * to decryption, where the first chunk supplies the nonce and count that later chunks must repeat.
 */
#include "sync/snapshot_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "sync/sync_files.h"
#include "vault/errors.h"
#include "vault/secure_random.h"

namespace folder_sync {
namespace {

constexpr std::string_view kMagic = "tessarine-sync ";

// The number after `label` and a space on a line, or false.
bool field(std::string_view line, std::string_view label, std::uint64_t& value) {
    if (line.size() <= label.size() + 1 || line.substr(0, label.size()) != label ||
        line[label.size()] != ' ') {
        return false;
    }
    const std::string_view digits = line.substr(label.size() + 1);
    // `from_chars` takes no sign or leading blank here and reports a number too large for 64 bits.
    // Comparing `end` refuses trailing characters: "length 121" gives 121, "length 121x" gives
    // false.
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return error == std::errc() && end == digits.data() + digits.size();
}

[[noreturn]] void damaged(const std::string& why) {
    throw UnusableSnapshot("damaged: " + why);
}

constexpr std::size_t kChunk = 256 * 1024;  // payload bytes a chunk holds
constexpr std::size_t kNonce = 16;
constexpr std::size_t kChunkHead = kNonce + 8;  // nonce, index and count, 4 bytes each, big-endian

// Stores 258 as 0, 0, 1, 2. Higher bits are dropped, so the value must be below 2^32.
void put_u32(std::uint8_t* at, std::size_t value) {
    for (int i = 0; i < 4; ++i) {
        at[i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
    }
}

std::size_t get_u32(const std::uint8_t* at) {
    return std::size_t{at[0]} << 24 | std::size_t{at[1]} << 16 | std::size_t{at[2]} << 8 | at[3];
}

// The length of the token of `plain` bytes: version, time, IV, the padded text, the tag, in Base64.
std::size_t token_length(std::size_t plain) {
    // Padding adds a whole block when the text already fills its last one. A chunk head alone, 24
    // bytes, pads to 32, which makes 89 raw bytes and 120 characters; a full chunk makes 349644
    // characters. The writer announces lengths and the reader caps lines by this figure, so it
    // must agree with what the cipher produces.
    const std::size_t raw = 1 + 8 + 16 + (plain / 16 + 1) * 16 + 32;
    return (raw + 2) / 3 * 4;
}

// A snapshot file in the sync folder, read as untrusted input: opened without following a link and
// without waiting on a FIFO, accepted only as a regular file, and read a line at a time with every
// line's length capped, so that no file makes the reader spin, wait, or take more memory than a
// snapshot of the largest size may.
class SnapshotReader {
public:
    explicit SnapshotReader(const std::filesystem::path& file)
        : fd_(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)) {
        struct stat st {};
        if (fd_ < 0 && errno == ELOOP) {
            throw UnusableSnapshot("a symbolic link, not a file");
        }
        // The checks from here on ask the open descriptor, not the path, so the file judged is the
        // one that is read.
        if (fd_ < 0 || ::fstat(fd_, &st) != 0) {
            throw UnusableSnapshot(std::string("cannot be read: ") + std::strerror(errno));
        }
        if (!S_ISREG(st.st_mode)) {
            throw UnusableSnapshot("not a regular file");
        }
        size_ = static_cast<std::uint64_t>(st.st_size);
    }
    ~SnapshotReader() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    SnapshotReader(const SnapshotReader&) = delete;
    SnapshotReader& operator=(const SnapshotReader&) = delete;

    std::uint64_t size() const { return size_; }
    std::uint64_t consumed() const { return consumed_; }

    // The next line without its break; false at the end of the file, or when the line is longer
    // than `limit` (then `too_long` is set).
    bool line(std::string& out, std::size_t limit, bool& too_long) {
        out.clear();
        too_long = false;
        for (;;) {
            const std::size_t end = buffer_.find('\n', pos_);
            const std::size_t have = (end == std::string::npos ? buffer_.size() : end) - pos_;
            // Tested before more is read, so a line that never breaks stops growing the buffer
            // soon after it passes `limit`.
            if (have > limit) {
                too_long = true;
                return false;
            }
            if (end != std::string::npos) {
                out.assign(buffer_, pos_, have);
                pos_ = end + 1;
                consumed_ += have + 1;
                return true;
            }
            // Drops the lines already handed out and keeps the partial one. A last line without a
            // break is never returned; it stays in the buffer, so `at_end` is then false.
            buffer_.erase(0, pos_);
            pos_ = 0;
            if (!fill()) {
                return false;
            }
        }
    }
    bool at_end() { return pos_ == buffer_.size() && !fill(); }

private:
    bool fill() {
        char block[1 << 16];
        for (;;) {
            const ssize_t n = ::read(fd_, block, sizeof block);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                throw UnusableSnapshot(std::string("cannot be read: ") + std::strerror(errno));
            }
            buffer_.append(block, static_cast<std::size_t>(n));
            return n > 0;
        }
    }

    int fd_;
    std::uint64_t size_ = 0;
    std::uint64_t consumed_ = 0;
    std::string buffer_;
    std::size_t pos_ = 0;
};

constexpr std::size_t kHeaderLine = 128;

// Reads the header; returns the length of the rest that it announces.
std::uint64_t read_header(SnapshotReader& in, const std::string& key_id) {
    std::string line;
    bool too_long = false;
    std::uint64_t format = 0;
    if (!in.line(line, kHeaderLine, too_long)) {
        // The shortest first line is the 15 characters of `kMagic`, one digit and the break: 17
        // bytes. A smaller file without a break may be a copy just begun.
        if (!too_long && in.consumed() == 0 && in.size() < kMagic.size() + 2) {
            throw UnusableSnapshot("incomplete: it ends within its first line (still being copied?)");
        }
        throw UnusableSnapshot("not a Tessarine snapshot");
    }
    if (line.substr(0, kMagic.size()) != kMagic || !field(line, "tessarine-sync", format)) {
        throw UnusableSnapshot("not a Tessarine snapshot");
    }
    // The format is judged before the other header lines are read, so a file of another format
    // gets its own message whatever follows. Only 0 gets past the next two tests to be called
    // unknown.
    if (format > static_cast<std::uint64_t>(kSnapshotFormat)) {
        throw UnusableSnapshot("written by a newer Tessarine (snapshot format " + std::to_string(format) +
                               "); update Tessarine here to read it");
    }
    if (format == 1) {
        throw OlderSnapshot(
            "written by an older Tessarine (snapshot format 1); that machine needs this version to sync");
    }
    if (format != static_cast<std::uint64_t>(kSnapshotFormat)) {
        damaged("unknown snapshot format");
    }
    std::string key, length, blank;
    std::uint64_t announced = 0;
    if (!in.line(key, kHeaderLine, too_long) || !in.line(length, kHeaderLine, too_long) ||
        !in.line(blank, kHeaderLine, too_long) || !blank.empty() || key.substr(0, 4) != "key " ||
        !field(length, "length", announced)) {
        throw UnusableSnapshot("incomplete or damaged: its header is cut short");
    }
    // Told apart here because under another key the first chunk would fail to decrypt and look
    // damaged.
    if (key.substr(4) != key_id) {
        throw UnusableSnapshot("made under another vault key (copy this vault's key to every machine once)");
    }
    if (announced > kMaxSnapshotBytes) {
        damaged("its header announces " + std::to_string(announced) + " bytes, more than any snapshot");
    }
    return announced;
}

// The next chunk's bytes appended to `payload`, after checking it belongs where it stands.
void add_chunk(const vault::TokenCipher& cipher, std::string_view token, std::size_t index,
               std::array<std::uint8_t, kNonce>& nonce, std::size_t& count, vault::Bytes& payload) {
    vault::Bytes chunk;
    try {
        chunk = cipher.decrypt(token);
    } catch (const vault::InvalidToken&) {
        damaged("it does not open under the vault key");
    }
    if (chunk.size() < kChunkHead) {
        damaged("a chunk is too short");
    }
    // The first chunk sets what the others are compared with, so for itself the test below only
    // proves that its index is 0. The count comes from the file, hence the reserve is capped at 64
    // chunks, 16 MiB.
    if (index == 0) {
        std::copy(chunk.begin(), chunk.begin() + kNonce, nonce.begin());
        count = get_u32(chunk.data() + kNonce + 4);
        payload.reserve(std::min(count, std::size_t{64}) * kChunk);
    }
    if (!std::equal(nonce.begin(), nonce.end(), chunk.begin()) || get_u32(chunk.data() + kNonce) != index ||
        get_u32(chunk.data() + kNonce + 4) != count) {
        damaged("its chunks are not of one snapshot, or out of order");
    }
    payload.insert(payload.end(), chunk.begin() + kChunkHead, chunk.end());
}

vault::Bytes read_payload(const std::filesystem::path& file, const vault::TokenCipher& cipher,
                          const std::string& key_id) {
    SnapshotReader in(file);
    const std::uint64_t length = read_header(in, key_id);
    // The size dates from the opening, so a file that grew since may have more consumed than that;
    // `min` then gives 0 where the subtraction would wrap.
    const std::uint64_t present = in.size() - std::min(in.size(), in.consumed());
    if (present < length) {
        throw UnusableSnapshot("incomplete: " + std::to_string(present) + " of its " +
                               std::to_string(length) + " bytes are there (still being copied?)");
    }
    if (present > length) {
        damaged("longer than its header says");
    }
    vault::Bytes payload;
    std::array<std::uint8_t, kNonce> nonce{};
    // Starts at 1 so that the loop reads the first token, whose chunk replaces it with the real
    // count.
    std::size_t count = 1;
    std::size_t index = 0;
    std::string token;
    bool too_long = false;
    const std::size_t limit = token_length(kChunkHead + kChunk);
    while (index < count && in.line(token, limit, too_long)) {
        add_chunk(cipher, token, index, nonce, count, payload);
        if (payload.size() > length) {
            damaged("it holds more than its header says");
        }
        ++index;
    }
    // Asked first, since an overlong line also leaves `index` short of `count` and would be
    // reported less exactly below.
    if (too_long) {
        damaged("a chunk is longer than any chunk");
    }
    // With 2 of 3 tokens there, `index` stops at 2; a first chunk claiming a count of 0 ends with
    // `index` 1; bytes after the last token fail `at_end`.
    if (index != count || !in.at_end()) {
        damaged("its chunks do not add up");
    }
    return payload;
}

}  // namespace

// The chunk count rounds up and is at least 1: 300000 bytes take chunks of 262144 and 37856, and
// an empty payload takes one chunk holding its head alone. `out` and `cipher` are kept by
// reference and must outlive the writer.
SnapshotWriter::SnapshotWriter(vault::DurableFile& out, const vault::TokenCipher& cipher,
                               const std::string& key_id, std::size_t size)
    : out_(out),
      cipher_(cipher),
      size_(size),
      count_(std::max<std::size_t>(1, (size + kChunk - 1) / kChunk)) {
    std::size_t length = 0;
    for (std::size_t i = 0; i < count_; ++i) {
        // The 1 is the line break that `seal_chunk` adds to each token, so an empty payload
        // announces 121.
        length += token_length(kChunkHead + std::min(kChunk, size - i * kChunk)) + 1;
    }
    const std::string header = std::string(kMagic) + std::to_string(kSnapshotFormat) + "\nkey " + key_id +
                               "\nlength " + std::to_string(length) + "\n\n";
    out_.write(header);
    digest_.add(header);
    // Must precede `start_chunk`, which copies the nonce into the chunk.
    vault::secure_random_bytes(nonce_);
    start_chunk();
}

void SnapshotWriter::start_chunk() {
    chunk_.assign(nonce_.begin(), nonce_.end());
    chunk_.resize(kChunkHead);
    put_u32(chunk_.data() + kNonce, static_cast<std::uint32_t>(written_));
    put_u32(chunk_.data() + kNonce + 4, static_cast<std::uint32_t>(count_));
}

void SnapshotWriter::seal_chunk() {
    const std::string token = cipher_.encrypt(chunk_) + "\n";
    out_.write(token);
    digest_.add(token);
    // Raised before `start_chunk`, which writes it as the next chunk's index.
    ++written_;
    start_chunk();
}

void SnapshotWriter::add(std::string_view bytes) {
    // `added_` never exceeds `size_`, so the subtraction cannot wrap. Without this test the loop
    // below could run for ever: once the last chunk is full, `n` stays 0.
    if (bytes.size() > size_ - added_) {
        throw std::logic_error("a snapshot's payload is longer than announced");
    }
    added_ += bytes.size();
    while (!bytes.empty()) {
        const std::size_t n = std::min(bytes.size(), kChunkHead + kChunk - chunk_.size());
        chunk_.insert(chunk_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
        bytes.remove_prefix(n);
        // The last chunk is left to `finish` even when full. For 262144 bytes `count_` is 1, and
        // sealing here would make `finish` write a second, empty chunk beyond the count.
        if (chunk_.size() == kChunkHead + kChunk && written_ + 1 < count_) {
            seal_chunk();
        }
    }
}

std::string SnapshotWriter::finish() {
    if (added_ != size_) {
        throw std::logic_error("a snapshot's payload is shorter than announced");
    }
    // Seals the last chunk whether full, partial or empty, which is why `finish` may run only
    // once.
    seal_chunk();
    return digest_.hex();
}

std::string write_snapshot(vault::DurableFile& out, const vault::TokenCipher& cipher,
                           const std::string& key_id, std::string_view payload) {
    SnapshotWriter writer(out, cipher, key_id, payload.size());
    writer.add(payload);
    return writer.finish();
}

vault::Bytes open_snapshot(const std::filesystem::path& file, const vault::TokenCipher& cipher,
                           const std::string& key_id) {
    return read_payload(file, cipher, key_id);
}

}  // namespace folder_sync
