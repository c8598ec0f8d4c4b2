#include "cli/sync/own_snapshot.h"

#include <algorithm>

#include "cli/cli_error.h"
#include "cli/sync/peer_snapshots.h"
#include "cli/sync/snapshot_file.h"
#include "cli/sync/sync_storage.h"
#include "vault/database.h"
#include "vault/key_file.h"

namespace cli::sync {
namespace {

bool within(const std::filesystem::path& inner, const std::filesystem::path& outer) {
    const auto [o, i] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
    return o == outer.end();
}

std::filesystem::path resolved(const std::filesystem::path& path) {
    return std::filesystem::weakly_canonical(std::filesystem::absolute(path));
}

}  // namespace

std::filesystem::path checked_sync_folder(const std::string& name) {
    std::error_code error;
    if (!std::filesystem::is_directory(name, error)) {
        throw CliError("the sync folder " + name + " is not a folder");
    }
    const std::filesystem::path folder = resolved(name);
    const std::filesystem::path data = resolved(vault::data_folder_path());
    if (within(folder, data)) {
        throw CliError("the sync folder " + name + " is inside the vault's data folder " + data.string() +
                       "; choose a folder of its own");
    }
    if (within(data, folder)) {
        throw CliError("the sync folder " + name + " holds the live vault " + data.string() +
                       ", which a sync tool would copy in the middle of a write; choose a folder of its own");
    }
    if (within(resolved(vault::key_folder_path()), folder)) {
        throw CliError("the sync folder " + name +
                       " holds the vault key, which must not travel with the snapshots; choose another");
    }
    return folder;
}

void prepare_vault() {
    vault::create_data_folder();
    vault::VaultDatabase db;
    db.create_users_table();
    db.create_records_table();
    create_state_folder();
}

SyncState claim_vault_id(const std::filesystem::path& folder, std::ostream& err) {
    SyncState state = load_state();
    if (!state.vault_id.empty()) {
        const std::filesystem::path own = folder / snapshot_name(state.vault_id);
        if (!std::filesystem::exists(own)) {
            return state;
        }
        const std::string digest = file_sha256(own);
        if (digest == state.file_digest || digest == state.previous_file_digest) {
            return state;
        }
        report(err, own,
               " was not written by this vault: another vault has its id (was .data copied?);"
               " this vault takes a new id and merges that one as another");
    }
    state = SyncState{new_vault_id(), 0, {}, {}, {}, {}};
    save_state(state);
    return state;
}

void write_own_snapshot(const std::filesystem::path& folder, const vault::TokenCipher& cipher,
                        const std::string& key_id, SyncState& state) {
    const std::filesystem::path copy = state_folder() / "copy.db";
    std::filesystem::remove(copy);
    copy_database(vault::database_path(), copy);
    vault::Bytes payload =
        start_payload(state.vault_id, state.generation + 1, state.merged, std::filesystem::file_size(copy));
    const std::size_t head = payload.size();
    append_file(copy, payload);
    std::filesystem::remove(copy);
    const std::string content = sha256_hex(
        {std::string_view(reinterpret_cast<const char*>(payload.data()) + head, payload.size() - head)});
    const std::filesystem::path own = folder / snapshot_name(state.vault_id);
    if (content == state.content_digest && std::filesystem::exists(own) &&
        file_sha256(own) == state.file_digest) {
        save_state(state);  // what was merged; it goes out with the next change
        return;
    }
    DurableFile out(own);
    const std::string digest = write_snapshot(out, cipher, key_id, payload);
    payload = vault::Bytes();
    state.generation += 1;
    state.content_digest = content;
    state.previous_file_digest = state.file_digest;
    state.file_digest = digest;
    save_state(state);
    out.commit();
}

}  // namespace cli::sync
