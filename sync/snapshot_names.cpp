/*
 * Makes and recognises the names the sync works with: random vault ids, the snapshot file names
 * built from them, and a short identifier derived from the vault key. Sorting a name is done by
 * length and position, with the id cut from its fixed place and checked digit by digit; what does
 * not match exactly falls to `Other` with an empty id.
 */
#include "sync/snapshot_names.h"

#include <openssl/crypto.h>

#include <array>

#include "sync/sync_files.h"
#include "vault/base64.h"
#include "vault/errors.h"
#include "vault/hmac_sha256.h"
#include "vault/secure_random.h"

namespace folder_sync {
namespace {

constexpr std::string_view kPrefix = "tessarine-";
constexpr std::string_view kSuffix = ".snapshot";

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

}  // namespace

std::string new_vault_id() {
    std::array<std::uint8_t, kVaultIdDigits / 2> bytes{};
    vault::secure_random_bytes(bytes);
    return to_hex(bytes);
}

bool is_vault_id(std::string_view text) {
    return text.size() == kVaultIdDigits &&
           text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

std::string snapshot_name(const std::string& vault_id) {
    return std::string(kPrefix) + vault_id + std::string(kSuffix);
}

// ".tessarine-<id>.snapshot.tmp-XXXXXX", the temporary file of a snapshot being written here.
static bool is_own_temporary(std::string_view name) {
    constexpr std::string_view kTemporary = ".tmp-";
    // The stem is 1 + 10 + 32 + 9 = 52 characters, so the whole name must have exactly 63. This
    // length check also keeps the `substr` calls below within the name.
    const std::size_t stem = 1 + kPrefix.size() + kVaultIdDigits + kSuffix.size();
    if (name.size() != stem + kTemporary.size() + 6 || name[0] != '.' ||
        name.substr(stem, kTemporary.size()) != kTemporary) {
        return false;
    }
    const std::string_view random = name.substr(stem + kTemporary.size());
    // `classify_name` calls back into this function, but with 51 characters, which fail the length
    // test at once, so the recursion ends there.
    return classify_name(name.substr(1, stem - 1)).kind == NameKind::Snapshot &&
           random.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789") ==
               std::string_view::npos;
}

NameKind classify_name(std::string_view name) {
    if (is_own_temporary(name)) {
        return {NameKind::OwnTemporary, std::string(name.substr(1 + kPrefix.size(), kVaultIdDigits))};
    }
    if (name.substr(0, kPrefix.size()) != kPrefix ||
        name.size() < kPrefix.size() + kVaultIdDigits + kSuffix.size() ||
        name.substr(name.size() - kSuffix.size()) != kSuffix) {
        return {};
    }
    const std::string_view id = name.substr(kPrefix.size(), kVaultIdDigits);
    // What stands between id and suffix: empty for a snapshot, ".sync-conflict-1" for
    // "tessarine-<id>.sync-conflict-1.snapshot".
    const std::string_view middle = name.substr(
        kPrefix.size() + kVaultIdDigits, name.size() - kPrefix.size() - kVaultIdDigits - kSuffix.size());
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
    // Unlike a plain fill, this wipe is not optimised away. It clears the decoded copy only;
    // `key_text` stays with the caller.
    OPENSSL_cleanse(key->data(), key->size());
    // 8 of the tag's bytes give 16 digits, which snapshot headers carry and compare, so changing
    // the text or the length makes existing snapshots look like another key's.
    return to_hex(std::span(tag).first(8));
}

}  // namespace folder_sync
