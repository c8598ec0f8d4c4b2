#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>

// What the sync keeps in the data folder, its lock, and SHA-256 (durable writes are
// vault/durable_file.h's).
namespace folder_sync {

// .data/sync: the sync's state and its lock. Made owner-only when missing.
std::filesystem::path state_folder();
void create_state_folder();

// Held for a whole run that writes: a second run on the same vault (the timer's and one by hand)
// waits for the first to finish, since both would write the same files of the state folder. It waits
// at most `seconds`, then gives up with a SyncError.
class StateLock {
public:
    explicit StateLock(int seconds = kLockWaitSeconds);
    static constexpr int kLockWaitSeconds = 120;
    ~StateLock();
    StateLock(const StateLock&) = delete;
    StateLock& operator=(const StateLock&) = delete;

private:
    int fd_ = -1;
};

// The sync's own database beside the vault, committed with it (vault::VaultDatabase::edit_for_sync).
std::filesystem::path state_database();

// Where the vault is: this machine and the data folder's full path, hashed. A state committed
// elsewhere belongs to a copied or moved data folder.
std::string vault_place();

// The id an older Tessarine kept in .data/sync/state, if any, and the files it kept beside it, which
// are removed once this vault's first state is committed.
std::string legacy_vault_id();
void remove_legacy_files();

std::string to_hex(std::span<const std::uint8_t> bytes);

// SHA-256, fed a part at a time.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void add(std::string_view bytes);
    std::string hex();  // once, at the end

private:
    struct State;
    std::unique_ptr<State> state_;
};

// SHA-256 of the parts one after the other, in hexadecimal.
std::string sha256_hex(std::initializer_list<std::string_view> parts);

}  // namespace folder_sync
