/*
 * Derives the two kinds of identifier as fixed-width hex. The database hash needs the vault key,
 * while a record's uuid is just two ids written side by side, so record_of_uuid can split it again
 * without a lookup.
 */
#include "browser/identity.h"

#include <sodium.h>

#include <array>
#include <charconv>
#include <cstdio>

#include "vault/bytes.h"

namespace browser {

namespace {

std::string hex(const unsigned char* data, std::size_t size) {
    // sodium_bin2hex also writes a NUL, which needs the extra byte and is then removed.
    std::string out(size * 2 + 1, '\0');
    sodium_bin2hex(out.data(), out.size(), data, size);
    out.pop_back();
    return out;
}

std::string hex64(std::uint64_t value) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

}  // namespace

std::string database_hash(const vault::TokenCipher& cipher, vault::ProfileId profile) {
    const std::string label = "tessarine browser database " + std::to_string(profile);
    // The time and IV stay fixed so that the same key and profile repeat the same token. Changing
    // the label, the time or the IV would change the hash the extension already knows.
    const std::array<std::uint8_t, vault::TokenCipher::kIvSize> iv{};
    const std::string token = cipher.encrypt_at(vault::as_bytes(label), 0, iv);
    std::array<unsigned char, crypto_hash_sha256_BYTES> digest;
    crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(token.data()), token.size());
    return hex(digest.data(), digest.size());
}

std::string record_uuid(vault::ProfileId owner, vault::RecordId record) {
    return hex64(static_cast<std::uint64_t>(owner)) + hex64(static_cast<std::uint64_t>(record));
}

std::optional<vault::RecordId> record_of_uuid(std::string_view uuid, vault::ProfileId owner) {
    // For owner 1 and record 255 the uuid is 0000000000000001 followed by 00000000000000ff.
    // Another owner's prefix is refused here; whether the record exists is not checked.
    if (uuid.size() != 32 || uuid.substr(0, 16) != hex64(static_cast<std::uint64_t>(owner))) {
        return std::nullopt;
    }
    std::uint64_t record = 0;
    const auto tail = uuid.substr(16);
    const auto [end, error] = std::from_chars(tail.data(), tail.data() + tail.size(), record, 16);
    // from_chars stops at the first character that is not a hex digit, so the whole tail must have
    // been used.
    if (error != std::errc() || end != tail.data() + tail.size()) {
        return std::nullopt;
    }
    return static_cast<vault::RecordId>(record);
}

}  // namespace browser
