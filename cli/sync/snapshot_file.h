#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "cli/private_file.h"
#include "cli/sync/snapshot_names.h"
#include "vault/bytes.h"
#include "vault/token_cipher.h"

// The file a vault leaves in the sync folder: a short header in clear (the format, which vault key,
// how long the rest is), then tokens under the vault key, one a line, holding the vault's id, the
// snapshot's generation and a consistent copy of the vault database. Nothing else is in clear: no profile or
// service name.
namespace cli::sync {

constexpr int kSnapshotFormat = 1;

// Why a snapshot cannot be merged, said in a few words after its file name.
class UnusableSnapshot : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The generation of each other vault's snapshot a vault has merged, by vault id.
using MergedGenerations = std::map<std::string, std::uint64_t>;

// The token's plaintext: "vault <id>\ngeneration <n>\n", a line "merged <id> <n>" for each other vault
// merged, an empty line, and the database. Start with this, append the database, then seal.
vault::Bytes start_payload(const std::string& vault_id, std::uint64_t generation,
                           const MergedGenerations& merged, std::size_t image_size);
// Writes the snapshot of `payload` to `out` and returns the SHA-256 of what it wrote, in hexadecimal;
// the caller commits. The token is cut in chunks, each a token of its own holding the snapshot's
// random nonce, its index and the number of chunks, so that no chunk can be moved, dropped or taken
// from another snapshot, and so that neither side ever holds the whole snapshot twice.
std::string write_snapshot(DurableFile& out, const vault::TokenCipher& cipher, const std::string& key_id,
                           const vault::Bytes& payload);

struct OpenedSnapshot {
    std::string vault_id;
    std::uint64_t generation = 0;
    MergedGenerations merged;
    vault::Bytes payload;
    std::size_t image_offset = 0;
    std::span<const std::uint8_t> image() const { return std::span(payload).subspan(image_offset); }
};
// Throws UnusableSnapshot: not a snapshot, a newer format, another vault key, shorter or longer than
// its header says (still being copied), or a chunk that does not open or does not belong (damaged).
OpenedSnapshot open_snapshot(const std::filesystem::path& file, const vault::TokenCipher& cipher,
                             const std::string& key_id);

}  // namespace cli::sync
