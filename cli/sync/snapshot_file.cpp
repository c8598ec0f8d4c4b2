#include "cli/sync/snapshot_file.h"

#include <openssl/crypto.h>

#include <array>
#include <charconv>

#include "cli/sync/sync_files.h"
#include "vault/base64.h"
#include "vault/errors.h"
#include "vault/hmac_sha256.h"
#include "vault/secure_random.h"

namespace cli::sync {
namespace {

constexpr std::string_view kMagic = "tessarine-sync ";
constexpr std::string_view kPrefix = "tessarine-";
constexpr std::string_view kSuffix = ".snapshot";
constexpr std::size_t kIdDigits = 32;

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

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

[[noreturn]] void damaged(const std::string& why) {
    throw UnusableSnapshot("damaged: " + why);
}

// The header's fields past the first line, in order; returns where the token starts.
std::size_t read_header(std::string_view file, const std::string& key_id, std::uint64_t& length) {
    std::size_t pos = 0;
    std::string_view line;
    std::uint64_t format = 0;
    if (kMagic.substr(0, file.size()) == file) {
        throw UnusableSnapshot("incomplete: it ends within its first line (still being copied?)");
    }
    if (file.substr(0, kMagic.size()) != kMagic || !next_line(file, pos, line) ||
        !field(line, "tessarine-sync", format)) {
        throw UnusableSnapshot("not a Tessarine snapshot");
    }
    if (format > static_cast<std::uint64_t>(kSnapshotFormat)) {
        throw UnusableSnapshot("written by a newer Tessarine (snapshot format " + std::to_string(format) +
                               "); update Tessarine here to read it");
    }
    if (format != static_cast<std::uint64_t>(kSnapshotFormat)) {
        damaged("unknown snapshot format");
    }
    if (!next_line(file, pos, line) || line.substr(0, 4) != "key ") {
        damaged("no key line");
    }
    if (line.substr(4) != key_id) {
        throw UnusableSnapshot("made under another vault key (copy this vault's key to every machine once)");
    }
    if (!next_line(file, pos, line) || !field(line, "length", length) || !next_line(file, pos, line) ||
        !line.empty()) {
        throw UnusableSnapshot("incomplete or damaged: its header is cut short");
    }
    return pos;
}

// "merged <id> <generation>"
void read_merged(std::string_view line, MergedGenerations& merged) {
    constexpr std::string_view kLabel = "merged ";
    std::uint64_t n = 0;
    if (line.substr(0, kLabel.size()) != kLabel || line.size() < kLabel.size() + kIdDigits ||
        !is_vault_id(line.substr(kLabel.size(), kIdDigits)) ||
        !field("generation" + std::string(line.substr(kLabel.size() + kIdDigits)), "generation", n)) {
        damaged("a line inside is not understood");
    }
    merged[std::string(line.substr(kLabel.size(), kIdDigits))] = n;
}

}  // namespace

std::string new_vault_id() {
    std::array<std::uint8_t, kIdDigits / 2> bytes{};
    vault::secure_random_bytes(bytes);
    return to_hex(bytes);
}

bool is_vault_id(std::string_view text) {
    return text.size() == kIdDigits && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

std::string snapshot_name(const std::string& vault_id) {
    return std::string(kPrefix) + vault_id + std::string(kSuffix);
}

NameKind classify_name(std::string_view name) {
    if (name.substr(0, kPrefix.size()) != kPrefix ||
        name.size() < kPrefix.size() + kIdDigits + kSuffix.size() ||
        name.substr(name.size() - kSuffix.size()) != kSuffix) {
        return {};
    }
    const std::string_view id = name.substr(kPrefix.size(), kIdDigits);
    const std::string_view middle =
        name.substr(kPrefix.size() + kIdDigits, name.size() - kPrefix.size() - kIdDigits - kSuffix.size());
    if (!is_vault_id(id)) {
        return {};
    }
    if (middle.empty()) {
        return {NameKind::Snapshot, std::string(id)};
    }
    if (contains(middle, ".sync-conflict-") || contains(middle, "conflicted copy") ||
        contains(middle, "(Case Conflict")) {
        return {NameKind::ConflictCopy, std::string(id)};
    }
    return {};
}

std::string key_id(std::string_view key_text) {
    auto key = vault::base64_url_decode(key_text);
    if (!key || key->size() != 32) {
        throw vault::VaultError("the vault key is not valid: it must be 32 bytes in URL-safe Base64");
    }
    std::array<std::uint8_t, vault::HmacSha256::kTagSize> tag{};
    {
        const vault::HmacSha256 mac(*key);
        mac.tag(vault::as_bytes("tessarine-sync key id"), tag.data());
    }
    OPENSSL_cleanse(key->data(), key->size());
    return to_hex(std::span(tag).first(8));
}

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

SealedSnapshot seal_snapshot(const vault::TokenCipher& cipher, const std::string& key_id,
                             const vault::Bytes& payload) {
    SealedSnapshot out;
    out.token = cipher.encrypt(payload);
    out.header = std::string(kMagic) + std::to_string(kSnapshotFormat) + "\nkey " + key_id + "\nlength " +
                 std::to_string(out.token.size()) + "\n\n";
    return out;
}

OpenedSnapshot open_snapshot(std::string_view file, const vault::TokenCipher& cipher,
                             const std::string& key_id) {
    std::uint64_t length = 0;
    const std::size_t start = read_header(file, key_id, length);
    const std::size_t present = file.size() - start;
    if (present < length) {
        throw UnusableSnapshot("incomplete: " + std::to_string(present) + " of its " +
                               std::to_string(length) + " bytes are there (still being copied?)");
    }
    if (present > length) {
        damaged("longer than its header says");
    }
    OpenedSnapshot out;
    try {
        out.payload = cipher.decrypt(file.substr(start));
    } catch (const vault::InvalidToken&) {
        damaged("it does not open under the vault key");
    }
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
