#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/private_file.h"

// Files of the sync: what this vault keeps of it in its data folder, and whole-file reads and
// copies, for the sync folder and the data folder alike (durable writes are in cli/private_file.h).
namespace cli::sync {

// .data/sync: this vault's id, and a base for each other vault. Made owner-only when missing.
std::filesystem::path state_folder();
void create_state_folder();

// Held for a whole run that writes: a second run on the same vault (the timer's and one by hand)
// waits for the first to finish, since both would write the same files of the state folder.
class StateLock {
public:
    StateLock();
    ~StateLock();
    StateLock(const StateLock&) = delete;
    StateLock& operator=(const StateLock&) = delete;

private:
    int fd_ = -1;
};

// What this vault knows of its own snapshot: its id, the generation it wrote last, and digests of that
// snapshot's database and of its file, so that an unchanged vault writes nothing new.
struct SyncState {
    std::string vault_id;
    std::uint64_t generation = 0;
    std::string content_digest;
    std::string file_digest;
    std::string previous_file_digest;  // the state is saved before its file is written: a crash between
    std::map<std::string, std::uint64_t> merged;  // the generation merged of each other vault
};
// The saved state; an empty one when none was saved. Throws CliError when the file is damaged.
SyncState load_state();
void save_state(const SyncState& state);

// The file's bytes, read into storage of exactly its size. Throws CliError.
std::string read_file(const std::filesystem::path& file);

// Appends the file's bytes to `out`. Throws CliError.
void append_file(const std::filesystem::path& file, std::vector<std::uint8_t>& out);

// `to` replaced durably by a copy of `from`.
void copy_durably(const std::filesystem::path& from, const std::filesystem::path& to);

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

// SHA-256 of the parts one after the other, and of a whole file read a block at a time, in hexadecimal.
std::string sha256_hex(std::initializer_list<std::string_view> parts);
std::string file_sha256(const std::filesystem::path& file);

}  // namespace cli::sync
