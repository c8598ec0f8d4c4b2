#include "cli/sync/snapshot_file.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <fstream>

#include "cli/sync/sync_files.h"
#include "vault/errors.h"
#include "vault/secure_random.h"

namespace cli::sync {
namespace {

constexpr std::string_view kMagic = "tessarine-sync ";

// The next line of `text` after `pos`, without its line break; false when there is none.
bool next_line(std::string_view text, std::size_t& pos, std::string_view& line) {
    const std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) {
        return false;
    }
    line = text.substr(pos, end - pos);
    pos = end + 1;
    return true;
}

// The number after `label` and a space on a line, or false.
bool field(std::string_view line, std::string_view label, std::uint64_t& value) {
    if (line.size() <= label.size() + 1 || line.substr(0, label.size()) != label ||
        line[label.size()] != ' ') {
        return false;
    }
    const std::string_view digits = line.substr(label.size() + 1);
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return error == std::errc() && end == digits.data() + digits.size();
}

[[noreturn]] void damaged(const std::string& why) {
    throw UnusableSnapshot("damaged: " + why);
}

constexpr std::size_t kChunk = 256 * 1024;  // payload bytes a chunk holds
constexpr std::size_t kNonce = 16;
constexpr std::size_t kChunkHead = kNonce + 8;  // nonce, index and count, 4 bytes each, big-endian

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
    const std::size_t raw = 1 + 8 + 16 + (plain / 16 + 1) * 16 + 32;
    return (raw + 2) / 3 * 4;
}

// Reads the header, counting the bytes it takes; returns the length of the rest that it announces.
std::uint64_t read_header(std::istream& in, const std::string& key_id, std::size_t& consumed) {
    std::string line;
    std::uint64_t format = 0;
    const bool whole_line = static_cast<bool>(std::getline(in, line)) && !in.eof();
    consumed = line.size() + 1;
    if (!whole_line && kMagic.substr(0, line.size()) == line) {
        throw UnusableSnapshot("incomplete: it ends within its first line (still being copied?)");
    }
    if (line.substr(0, kMagic.size()) != kMagic || !field(line, "tessarine-sync", format)) {
        throw UnusableSnapshot("not a Tessarine snapshot");
    }
    if (format > static_cast<std::uint64_t>(kSnapshotFormat)) {
        throw UnusableSnapshot("written by a newer Tessarine (snapshot format " + std::to_string(format) +
                               "); update Tessarine here to read it");
    }
    if (format != static_cast<std::uint64_t>(kSnapshotFormat)) {
        damaged("unknown snapshot format");
    }
    std::string key, length, blank;
    std::uint64_t announced = 0;
    if (!std::getline(in, key) || !std::getline(in, length) || !std::getline(in, blank) || !blank.empty() ||
        key.substr(0, 4) != "key " || !field(length, "length", announced)) {
        throw UnusableSnapshot("incomplete or damaged: its header is cut short");
    }
    if (key.substr(4) != key_id) {
        throw UnusableSnapshot("made under another vault key (copy this vault's key to every machine once)");
    }
    consumed += key.size() + length.size() + blank.size() + 3;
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
    if (index == 0) {
        std::copy(chunk.begin(), chunk.begin() + kNonce, nonce.begin());
        count = get_u32(chunk.data() + kNonce + 4);
        payload.reserve(std::min(count, std::size_t{4096}) * kChunk);
    }
    if (!std::equal(nonce.begin(), nonce.end(), chunk.begin()) || get_u32(chunk.data() + kNonce) != index ||
        get_u32(chunk.data() + kNonce + 4) != count) {
        damaged("its chunks are not of one snapshot, or out of order");
    }
    payload.insert(payload.end(), chunk.begin() + kChunkHead, chunk.end());
}

vault::Bytes read_payload(const std::filesystem::path& file, const vault::TokenCipher& cipher,
                          const std::string& key_id) {
    std::ifstream in(file, std::ios::binary);
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    if (!in || error) {
        throw UnusableSnapshot("cannot be read");
    }
    std::size_t consumed = 0;
    const std::uint64_t length = read_header(in, key_id, consumed);
    const std::uint64_t present = size - std::min<std::uintmax_t>(size, consumed);
    if (present < length) {
        throw UnusableSnapshot("incomplete: " + std::to_string(present) + " of its " +
                               std::to_string(length) + " bytes are there (still being copied?)");
    }
    if (present > length) {
        damaged("longer than its header says");
    }
    vault::Bytes payload;
    std::array<std::uint8_t, kNonce> nonce{};
    std::size_t count = 1;
    std::size_t index = 0;
    for (std::string token; index < count && std::getline(in, token); ++index) {
        add_chunk(cipher, token, index, nonce, count, payload);
    }
    if (index != count || in.peek() != std::char_traits<char>::eof()) {
        damaged("its chunks do not add up");
    }
    return payload;
}

// "merged <id> <generation>"
void read_merged(std::string_view line, MergedGenerations& merged) {
    constexpr std::string_view kLabel = "merged ";
    std::uint64_t n = 0;
    if (line.substr(0, kLabel.size()) != kLabel || line.size() < kLabel.size() + kVaultIdDigits ||
        !is_vault_id(line.substr(kLabel.size(), kVaultIdDigits)) ||
        !field("generation" + std::string(line.substr(kLabel.size() + kVaultIdDigits)), "generation", n)) {
        damaged("a line inside is not understood");
    }
    merged[std::string(line.substr(kLabel.size(), kVaultIdDigits))] = n;
}

}  // namespace

vault::Bytes start_payload(const std::string& vault_id, std::uint64_t generation,
                           const MergedGenerations& merged, std::size_t image_size) {
    std::string head = "vault " + vault_id + "\ngeneration " + std::to_string(generation) + "\n";
    for (const auto& [id, n] : merged) {
        head += "merged " + id + " " + std::to_string(n) + "\n";
    }
    head += "\n";
    vault::Bytes payload;
    payload.reserve(head.size() + image_size);
    payload.assign(head.begin(), head.end());
    return payload;
}

std::string write_snapshot(DurableFile& out, const vault::TokenCipher& cipher, const std::string& key_id,
                           const vault::Bytes& payload) {
    const std::size_t count = std::max<std::size_t>(1, (payload.size() + kChunk - 1) / kChunk);
    std::size_t length = 0;
    for (std::size_t i = 0; i < count; ++i) {
        length += token_length(kChunkHead + std::min(kChunk, payload.size() - i * kChunk)) + 1;
    }
    const std::string header = std::string(kMagic) + std::to_string(kSnapshotFormat) + "\nkey " + key_id +
                               "\nlength " + std::to_string(length) + "\n\n";
    Sha256 digest;
    out.write(header);
    digest.add(header);
    std::array<std::uint8_t, kNonce> nonce{};
    vault::secure_random_bytes(nonce);
    vault::Bytes chunk;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t start = i * kChunk, n = std::min(kChunk, payload.size() - start);
        chunk.assign(nonce.begin(), nonce.end());
        chunk.resize(kChunkHead + n);
        put_u32(chunk.data() + kNonce, i);
        put_u32(chunk.data() + kNonce + 4, count);
        std::copy_n(payload.begin() + static_cast<std::ptrdiff_t>(start), n, chunk.begin() + kChunkHead);
        const std::string token = cipher.encrypt(chunk) + "\n";
        out.write(token);
        digest.add(token);
    }
    return digest.hex();
}

OpenedSnapshot open_snapshot(const std::filesystem::path& file, const vault::TokenCipher& cipher,
                             const std::string& key_id) {
    OpenedSnapshot out;
    out.payload = read_payload(file, cipher, key_id);
    const std::string_view text(reinterpret_cast<const char*>(out.payload.data()), out.payload.size());
    std::size_t pos = 0;
    std::string_view line;
    if (!next_line(text, pos, line) || line.substr(0, 6) != "vault " || !is_vault_id(line.substr(6))) {
        damaged("no vault id inside");
    }
    out.vault_id = line.substr(6);
    if (!next_line(text, pos, line) || !field(line, "generation", out.generation)) {
        damaged("no generation inside");
    }
    while (next_line(text, pos, line) && !line.empty()) {
        read_merged(line, out.merged);
    }
    if (!line.empty()) {
        damaged("its inner header is cut short");
    }
    out.image_offset = pos;
    return out;
}

}  // namespace cli::sync
