#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "sync/snapshot_names.h"
#include "sync/sync_files.h"
#include "vault/bytes.h"
#include "vault/durable_file.h"
#include "vault/token_cipher.h"

// The file a vault leaves in the sync folder: a short header in clear (the format, which vault key,
// how long the rest is), then tokens under the vault key, one a line, holding the vault's replicated
// state. Nothing else is in clear: no profile or service name.
namespace folder_sync {

constexpr int kSnapshotFormat = 2;

// The largest snapshot read: far above the state of a million records, far below what would strain
// a machine's memory or disk.
constexpr std::uint64_t kMaxSnapshotBytes = std::uint64_t{1} << 30;

// Why a snapshot cannot be merged, said in a few words after its file name.
class UnusableSnapshot : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A snapshot in the format of an older Tessarine, which this one no longer reads.
class OlderSnapshot : public UnusableSnapshot {
public:
    using UnusableSnapshot::UnusableSnapshot;
};

// Writes the snapshot of `payload` to `out` and returns the SHA-256 of what it wrote, in hexadecimal;
// the caller commits. The token is cut in chunks, each a token of its own holding the snapshot's
// random nonce, its index and the number of chunks, so that no chunk can be moved, dropped or taken
// from another snapshot, and so that neither side ever holds the whole snapshot twice.
std::string write_snapshot(vault::DurableFile& out, const vault::TokenCipher& cipher,
                           const std::string& key_id, std::string_view payload);

// The same, with the payload of `size` bytes handed in pieces, so that it need not be held whole.
class SnapshotWriter {
public:
    SnapshotWriter(vault::DurableFile& out, const vault::TokenCipher& cipher, const std::string& key_id,
                   std::size_t size);
    void add(std::string_view bytes);
    std::string finish();  // once every byte announced was added

private:
    void start_chunk();
    void seal_chunk();

    vault::DurableFile& out_;
    const vault::TokenCipher& cipher_;
    std::size_t size_, added_ = 0, count_, written_ = 0;
    std::array<std::uint8_t, 16> nonce_{};
    vault::Bytes chunk_;
    Sha256 digest_;
};

// The payload of the snapshot in `file`. Throws UnusableSnapshot: not a regular file, not a snapshot,
// an older or newer format, another vault key, shorter or longer than its header says (still being
// copied), larger than any snapshot, or a chunk that does not open or does not belong (damaged).
vault::Bytes open_snapshot(const std::filesystem::path& file, const vault::TokenCipher& cipher,
                           const std::string& key_id);

}  // namespace folder_sync
