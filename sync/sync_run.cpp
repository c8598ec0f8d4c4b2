#include "sync/sync_run.h"

#include <openssl/crypto.h>

#include <optional>

#include "sync/folder_reading.h"
#include "sync/snapshot_file.h"
#include "sync/snapshot_names.h"
#include "sync/sync_error.h"
#include "sync/sync_files.h"
#include "sync/sync_folder.h"
#include "vault/base64.h"
#include "vault/errors.h"
#include "vault/hmac_sha256.h"
#include "vault/key_file.h"
#include "vault/text_tokens.h"

namespace folder_sync {
namespace {

// The vault key as the sync uses it: the cipher of the records, the key's id for snapshot headers,
// and the key of the content dots, drawn from the vault key so that no other key can name records.
struct SyncKeys {
    vault::TokenCipher cipher;
    std::string key_id;
    std::unique_ptr<vault::HmacSha256> content;
};

SyncKeys sync_keys() {
    if (!std::filesystem::exists(vault::key_file_path())) {
        throw SyncError("no vault key at " + vault::key_file_path().string() +
                        ": copy the key of the other machines there first");
    }
    std::string key_text = vault::load_or_generate_key();
    auto key = vault::base64_url_decode(key_text);
    try {
        std::array<std::uint8_t, vault::HmacSha256::kTagSize> content_key{};
        SyncKeys keys{vault::TokenCipher(key_text), key_id(key_text), nullptr};
        vault::HmacSha256(*key).tag(vault::as_bytes("tessarine-sync content dots"), content_key.data());
        keys.content = std::make_unique<vault::HmacSha256>(content_key);
        OPENSSL_cleanse(content_key.data(), content_key.size());
        OPENSSL_cleanse(key_text.data(), key_text.size());
        OPENSSL_cleanse(key->data(), key->size());
        return keys;
    } catch (...) {
        OPENSSL_cleanse(key_text.data(), key_text.size());
        if (key) {
            OPENSSL_cleanse(key->data(), key->size());
        }
        throw;
    }
}

// The keyed hash of a record's profile and opened texts, each length-prefixed; none when it does not
// open. The opened texts are wiped.
std::optional<std::string> content_hash(const SyncKeys& keys, const std::string& profile,
                                        const vault::StoredRecord& record) {
    std::string message;
    const auto add = [&message](std::string_view part) {
        message += std::to_string(part.size()) + ":";
        message += part;
    };
    try {
        std::string username = vault::decrypt_text(keys.cipher, record.username_token);
        std::string password = vault::decrypt_text(keys.cipher, record.password_token);
        add(profile);
        add(record.service);
        add(username);
        add(password);
        OPENSSL_cleanse(username.data(), username.size());
        OPENSSL_cleanse(password.data(), password.size());
    } catch (const vault::VaultError&) {
        return std::nullopt;
    }
    std::array<std::uint8_t, vault::HmacSha256::kTagSize> tag{};
    keys.content->tag(vault::as_bytes(message), tag.data());
    OPENSSL_cleanse(message.data(), message.size());
    return std::string(tag.begin(), tag.end());
}

std::optional<std::string> opened(const vault::TokenCipher& cipher, const std::string& token) {
    try {
        return vault::decrypt_text(cipher, token);
    } catch (const vault::VaultError&) {
        return std::nullopt;
    }
}

// The state this vault committed at its last sync, read before the folder so that the snapshots'
// copies of the values of the instances it holds (which the vault's records hold) need not be kept,
// with the digest of its blob, to be sure it is still the one committed when the merge is decided.
struct LookAhead {
    std::optional<CommittedState> committed;
    std::string digest;
    bool holds(const Dot& dot) const { return committed && committed->held.contains(dot); }
};

CommittedState decode_own_state(const std::string& blob) {
    try {
        return decode_committed(blob);
    } catch (const DamagedState& e) {
        throw SyncError(state_database().string() + " is damaged (" + e.what() +
                        "); move it away and this vault syncs as at its first time");
    }
}

LookAhead look_ahead() {
    const auto blob = vault::VaultDatabase::peek_sync_blob(state_database());
    if (!blob) {
        return {};
    }
    return {decode_own_state(*blob), sha256_hex({*blob})};
}

// The run's work inside the vault's write transaction, kept between deciding and sealing.
class Merge {
public:
    Merge(const SyncKeys& keys, FolderReading& reading, LookAhead& ahead, const Say& say)
        : keys_(keys), reading_(reading), ahead_(ahead), say_(say) {}

    vault::SyncEdit decide(vault::SyncImage& image, const vault::VaultDatabase::SyncBlob* blob) {
        // Only a dry run, which takes no lock, can meet a state committed since the look ahead.
        if (ahead_.committed && (!blob || digest_of(*blob) != ahead_.digest)) {
            throw SyncError("another sync committed while this one read the folder; run it again");
        }
        const bool first = !blob;
        local_ = first              ? CommittedState{first_id(), place_, {}, {}}
                 : ahead_.committed ? std::move(*ahead_.committed)
                                    : decode_own_state(blob->whole());
        ahead_ = {};
        before_ = local_.state.profiles;
        claim_id();
        const ContentHash hash = [this](const std::string& profile, const vault::StoredRecord& record) {
            return content_hash(keys_, profile, record);
        };
        observe_vault(local_, image, first ? &hash : nullptr);
        const auto conflicts_before = conflicts(local_.state);
        // The vault's own state and the folder's join are used up by the merge, not copied.
        merged_ = std::move(local_.state);
        join_into(merged_, std::move(reading_.joined), &reading_.held_apart.dots);
        reading_.joined = {};
        reading_.held_apart = {};
        vault::SyncEdit edit = materialise(merged_, local_, image, inserted_);
        outcome_.profiles = summarise(merged_, conflicts_before, edit, image);
        note_master_passwords(image);
        return edit;
    }

    std::string seal(const std::vector<vault::RecordId>& ids) {
        // The merged state is encoded where it stands: it still serves the snapshot.
        hold_after(local_.held, merged_, inserted_, ids);
        std::string blob = encode_committed(local_.vault_id, local_.place, merged_, local_.held);
        local_.held = {};  // of no more use, while the snapshot is yet to be written
        return blob;
    }

    const std::string& vault_id() const { return local_.vault_id; }
    const ReplicaState& merged() const { return merged_; }
    SyncOutcome& outcome() { return outcome_; }

private:
    static std::string digest_of(const vault::VaultDatabase::SyncBlob& blob) {
        Sha256 sha;
        blob.in_pieces([&sha](std::string_view piece) { sha.add(piece); });
        return sha.hex();
    }

    static std::string first_id() {
        const std::string legacy = legacy_vault_id();
        return legacy.empty() ? new_vault_id() : legacy;
    }

    // Dots are this vault's alone: where its state was committed elsewhere (a copied or moved data
    // folder), or where a snapshot has seen more of its dots than it has made (a data folder restored
    // from an older copy), it takes a new id before making any, keeping all it knows.
    void claim_id() {
        const auto counter = [this](const ReplicaState& s) {
            const auto it = s.seen.find(local_.vault_id);
            return it == s.seen.end() ? 0 : it->second;
        };
        std::string why;
        if (local_.place != place_) {
            why = "the data folder was copied or moved";
        }
        if (why.empty() && counter(reading_.joined) > counter(local_.state)) {
            why =
                "a snapshot has seen more of this vault than its data folder holds (restored from an older "
                "copy?)";
        }
        if (!why.empty()) {
            say_(why + "; this vault syncs under a new id from now on");
            local_.vault_id = new_vault_id();
            local_.place = place_;
        }
    }

    // A profile of one name under another master password keeps this machine's: said when the state
    // first holds the other one.
    void note_master_passwords(const vault::SyncImage& image) {
        for (const vault::StoredProfile& p : image.profiles) {
            const auto was = before_.find(p.username);
            const auto mine = opened(keys_.cipher, p.master_password_token);
            for (const std::string& theirs : merged_.profiles.at(p.username)) {
                if (theirs == p.master_password_token ||
                    (was != before_.end() && was->second.contains(theirs))) {
                    continue;
                }
                const auto other = opened(keys_.cipher, theirs);
                if (mine && other && *mine != *other) {
                    outcome_.profiles[p.username].notes.push_back(
                        "its master password differs on another machine; this machine's is kept");
                    break;
                }
            }
        }
    }

    const SyncKeys& keys_;
    const std::string place_ = vault_place();  // where this vault stands now, read once a run
    FolderReading& reading_;
    LookAhead& ahead_;
    const Say& say_;
    CommittedState local_;
    std::map<std::string, std::set<std::string>> before_;
    ReplicaState merged_;
    std::vector<Dot> inserted_;
    SyncOutcome outcome_;
};

// This vault's snapshot written into the folder, unless its file there holds exactly this state. The
// state is encoded twice, a piece at a time, to learn its size and digest and then to write it, rather
// than held whole as bytes beside itself.
void write_own_snapshot(const std::filesystem::path& folder, const SyncKeys& keys, const Merge& merge,
                        const FolderReading& reading) {
    std::size_t size = 0;
    Sha256 digest;
    encode_shared(merge.vault_id(), merge.merged(), [&](std::string_view piece) {
        size += piece.size();
        digest.add(piece);
    });
    const auto there = reading.payload_digests.find(merge.vault_id());
    if (there != reading.payload_digests.end() && there->second == digest.hex()) {
        return;
    }
    vault::DurableFile out(folder / snapshot_name(merge.vault_id()));
    SnapshotWriter writer(out, keys.cipher, keys.key_id, size);
    encode_shared(merge.vault_id(), merge.merged(), [&](std::string_view piece) { writer.add(piece); });
    writer.finish();
    out.commit();
}

}  // namespace

SyncOutcome run_sync(const std::filesystem::path& folder, bool dry_run, const Say& say) {
    const SyncKeys keys = sync_keys();
    const bool have_vault = std::filesystem::exists(vault::database_path());
    std::optional<StateLock> lock;
    if (!dry_run) {
        prepare_vault();
        lock.emplace();
        remove_stale_temporaries(folder);
    }
    LookAhead ahead = look_ahead();
    FolderReading reading = read_folder(
        folder, keys.cipher, keys.key_id, [&ahead](const Dot& dot) { return ahead.holds(dot); }, say);
    Merge merge(keys, reading, ahead, say);
    const bool had_state = std::filesystem::exists(state_database());
    if (have_vault || !dry_run) {
        vault::VaultDatabase db(vault::database_path());
        db.edit_for_sync(
            state_database(),
            [&](vault::SyncImage& image, const vault::VaultDatabase::SyncBlob* blob) {
                return merge.decide(image, blob);
            },
            [&](const std::vector<vault::RecordId>& ids) { return merge.seal(ids); }, !dry_run);
    } else {
        vault::SyncImage none;
        merge.decide(none, nullptr);
    }
    // This vault's own file of the older format is replaced below: nothing of it is lost.
    for (const FolderReading::Unusable& u : reading.unusable) {
        if (!(u.older_format && u.vault_id == merge.vault_id() && !dry_run)) {
            say(u.file.string() + ": " + u.why + "; skipped");
            merge.outcome().skipped = true;
        }
    }
    if (!dry_run) {
        if (!had_state) {
            remove_legacy_files();
        }
        write_own_snapshot(folder, keys, merge, reading);
    }
    return merge.outcome();
}

}  // namespace folder_sync
