#include "cli/sync/sync_command.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <iostream>
#include <optional>
#include <sstream>

#include "cli/cli_error.h"
#include "cli/display.h"
#include "cli/sync/own_snapshot.h"
#include "cli/sync/peer_snapshots.h"
#include "cli/sync/snapshot_file.h"
#include "cli/sync/sync_files.h"
#include "cli/sync/sync_storage.h"
#include "vault/database.h"
#include "vault/errors.h"
#include "vault/key_file.h"
#include "vault/text_tokens.h"

namespace cli {
namespace {

using namespace cli::sync;

std::optional<std::string> stored_hash(const vault::TokenCipher& cipher, const std::string& token) {
    try {
        return vault::decrypt_text(cipher, token);
    } catch (const vault::VaultError&) {
        return std::nullopt;
    }
}

// A profile of the same name with another master password keeps this machine's: said when the
// other machine's is new to this vault, not again at every run.
void compare_master_passwords(const vault::TokenCipher& cipher, HereProfile& here, const PeerProfile& peer) {
    const auto mine = stored_hash(cipher, here.master_password_token);
    const auto theirs = stored_hash(cipher, peer.master_password_token);
    if (!mine || !theirs || *mine == *theirs ||
        (!peer.base_token.empty() && stored_hash(cipher, peer.base_token) == theirs)) {
        return;
    }
    const std::string note = "its master password differs on another machine; this machine's is kept";
    if (std::find(here.notes.begin(), here.notes.end(), note) == here.notes.end()) {
        here.notes.push_back(note);
    }
}

void merge_profile(const vault::TokenCipher& cipher, Here& here, const std::string& name,
                   const PeerProfile& peer) {
    auto it = here.find(name);
    if (it == here.end()) {
        if (!peer.there || !stored_hash(cipher, peer.master_password_token)) {
            return;  // gone there as here, or no login could ever open it
        }
        it = here.emplace(name, HereProfile{}).first;
        it->second.master_password_token = peer.master_password_token;
        it->second.notes.push_back("profile created from another machine, with its master password");
    } else if (peer.there) {
        compare_master_passwords(cipher, it->second, peer);
    }
    HereProfile& p = it->second;
    if (peer.changes.empty()) {
        return;
    }
    const Outcome outcome = merge_changes(peer.changes, p.records);
    for (const auto& [c, n] : outcome.now) {
        if (n != count_of(p.records, c)) {
            p.set(c, n);
        }
    }
    p.conflicts += outcome.conflicts;
}

std::string summary(const std::string& name, const HereProfile& p) {
    std::ostringstream line;
    line << escape_for_terminal(name) << ": " << p.added() << " added, " << p.removed() << " removed, "
         << p.conflicts << (p.conflicts == 1 ? " conflict kept" : " conflicts kept");
    for (const std::string& note : p.notes) {
        line << "; " << note;
    }
    return line.str();
}

vault::TokenCipher vault_cipher(std::string& key_id_out) {
    if (!std::filesystem::exists(vault::key_file_path())) {
        throw CliError("no vault key at " + vault::key_file_path().string() +
                       ": copy the key of the other machines there first");
    }
    std::string key_text = vault::load_or_generate_key();
    try {
        key_id_out = key_id(key_text);
        vault::TokenCipher cipher(key_text);
        OPENSSL_cleanse(key_text.data(), key_text.size());
        return cipher;
    } catch (...) {
        OPENSSL_cleanse(key_text.data(), key_text.size());
        throw;
    }
}

}  // namespace

int sync_folder(const std::string& folder_name, bool dry_run) {
    const std::filesystem::path folder = checked_sync_folder(folder_name);
    std::string kid;
    const vault::TokenCipher cipher = vault_cipher(kid);
    const bool have_vault = std::filesystem::exists(vault::database_path());
    std::optional<StateLock> lock;
    if (!dry_run) {
        prepare_vault();
        lock.emplace();
    }
    SyncState state = dry_run ? load_state() : claim_vault_id(folder, std::cerr);
    FolderReading reading = read_peers(folder, state.vault_id, cipher, kid, !dry_run, std::cerr);
    std::size_t unreadable = 0;
    const auto merge = [&](Here& here) {
        for (const PeerSnapshot& peer : reading.peers) {
            for (const auto& [name, profile] : peer.profiles) {
                merge_profile(cipher, here, name, profile);
            }
        }
    };
    Here here;
    if (have_vault || !dry_run) {
        here = merge_into_vault(vault::database_path(), cipher, merge, !dry_run, unreadable);
    } else {
        merge(here);
    }
    if (unreadable > 0) {
        std::cerr << "tessarine-cli: " << unreadable
                  << " records of this vault do not open under the vault key and were left as they are"
                     " (tessarine-cli check lists them)\n";
    }
    if (!dry_run) {
        for (const PeerSnapshot& peer : reading.peers) {
            rename_durably(peer.incoming, base_path(peer.vault_id));
            state.merged[peer.vault_id] = peer.generation;
        }
        write_own_snapshot(folder, cipher, kid, state);
    }
    for (const auto& [name, profile] : here) {
        std::cout << summary(name, profile) << '\n';
    }
    if (dry_run) {
        std::cout << "dry run: nothing was changed\n";
    }
    std::cout << std::flush;
    return reading.skipped ? 1 : 0;
}

}  // namespace cli
