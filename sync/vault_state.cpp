/*
 * Compares the vault's records with the state last committed, and turns a merged state back into
 * record edits. observe_vault runs first and moves the records' texts into the state; the caller
 * then joins the other machines' states, materialise works out the deletes and inserts, summarise
 * counts them, and hold_after runs once the inserted records have ids. The held map ties the steps
 * together: it links a dot to its record's row and the digest of its texts. All steps before
 * hold_after must be given the same image.
 */
#include "sync/vault_state.h"

#include <openssl/sha.h>

#include <algorithm>
#include <optional>

namespace folder_sync {
namespace {

// The counter of a content dot: the first eight bytes of SHA-256 over the keyed hash and how many
// records of the same contents came before in the vault, never zero.
std::uint64_t content_counter(const std::string& hash, std::uint64_t occurrence) {
    std::string input = hash;
    for (int i = 0; i < 8; ++i) {
        // Low byte first whatever the machine's byte order, so that equal records get equal dots
        // on every machine.
        input += static_cast<char>(occurrence >> (8 * i));
    }
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(input.data()), input.size(), digest);
    std::uint64_t counter = 0;
    for (int i = 0; i < 8; ++i) {
        // High byte first: eight bytes that are zero but for a final 1 and 2 give 258.
        counter = counter << 8 | digest[i];
    }
    return counter == 0 ? 1 : counter;
}

RecordValue value_of(const vault::StoredRecord& r) {
    return {r.service, r.username_token, r.password_token};
}

std::map<vault::ProfileId, std::string> profile_names(const vault::SyncImage& image) {
    std::map<vault::ProfileId, std::string> names;
    for (const vault::StoredProfile& p : image.profiles) {
        names.emplace(p.id, p.username);
    }
    return names;
}

}  // namespace

namespace {

// The position of record `id` in the image's records, which come in ascending id; none when absent.
std::optional<std::size_t> position(const vault::SyncImage& image, vault::RecordId id) {
    const auto it =
        std::lower_bound(image.records.begin(), image.records.end(), id,
                         [](const auto& entry, vault::RecordId wanted) { return entry.second.id < wanted; });
    // The search stops at the first id not below the wanted one: among 2, 5 and 9, looking for 6
    // lands on 9, which is no match.
    if (it == image.records.end() || it->second.id != id) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(it - image.records.begin());
}

}  // namespace

void observe_vault(CommittedState& c, vault::SyncImage& image, const ContentHash* first_sync) {
    const auto names = profile_names(image);
    const auto take = [](vault::StoredRecord& r) {
        return RecordValue{std::move(r.service), std::move(r.username_token), std::move(r.password_token)};
    };
    // A reference into the state, so making a dot also marks it as seen. A vault id not met before
    // starts at 0 and its first dot is 1.
    std::uint64_t& counter = c.state.seen[c.vault_id];
    const auto next_dot = [&] { return Dot{c.vault_id, ++counter}; };
    std::map<vault::RecordId, std::vector<Dot>> edited;  // a record's new texts replace these instances
    std::vector<bool> unchanged(image.records.size());   // by position in the image
    for (auto it = c.held.begin(); it != c.held.end();) {
        const auto& [dot, held] = *it;
        const auto at = position(image, held.row);
        // Throws if a held dot has no instance; the two maps must agree on entry.
        Instance& instance = c.state.instances.at(dot);
        if (at) {
            auto& [owner, record] = image.records[*at];
            // A record moved to another profile counts as changed, as does one with new texts. The
            // flag lets a record confirm one instance at most, since its texts are moved out at
            // the first match.
            if (names.at(owner) == instance.profile && value_digest(value_of(record)) == held.digest &&
                !unchanged[*at]) {
                unchanged[*at] = true;
                instance.value = take(record);
                ++it;
                continue;
            }
            // The record is still there but differs: its old dot is kept for the new instance to
            // name as replaced. A record that is gone leaves no entry here and is a plain removal.
            edited[held.row].push_back(dot);
        }
        // A content dot's counter comes from a hash, not from counting up, so its removal is
        // written down by itself.
        if (dot.origin == kContentOrigin) {
            c.state.removed_content.insert(dot);
        }
        // dot refers into the held entry, so that entry must be erased last.
        c.state.instances.erase(dot);
        it = c.held.erase(it);
    }
    // Equal records are numbered 0, 1, 2 in the image's order. Two vaults under one key that each
    // hold the same record twice thus arrive at the same two dots, and not at four.
    std::map<std::string, std::uint64_t> occurrences;
    for (std::size_t at = 0; at < image.records.size(); ++at) {
        if (unchanged[at]) {
            continue;
        }
        auto& [owner, record] = image.records[at];
        const std::string& profile = names.at(owner);
        Dot dot;
        std::optional<std::string> hash;
        // A record that does not open has no hash, and takes a counted dot even at a first sync.
        if (first_sync && (hash = (*first_sync)(profile, record))) {
            dot = Dot{std::string(kContentOrigin), content_counter(*hash, occurrences[*hash]++)};
        } else {
            dot = next_dot();
        }
        const auto replaced = edited.find(record.id);
        Instance instance{profile, take(record),
                          replaced == edited.end() ? std::vector<Dot>{} : replaced->second};
        // The digest is taken before the next line moves the instance away.
        c.held[dot] = Held{record.id, value_digest(instance.value)};
        c.state.instances[dot] = std::move(instance);
    }
    for (const vault::StoredProfile& p : image.profiles) {
        join_profile(c.state, p.username, p.master_password_token);
    }
}

vault::SyncEdit materialise(const ReplicaState& merged, const CommittedState& local,
                            const vault::SyncImage& image, std::vector<Dot>& inserted) {
    vault::SyncEdit edit;
    // With A and B held and A and C merged, B's row is deleted, C is inserted and A is left alone.
    for (const auto& [dot, held] : local.held) {
        if (!merged.instances.contains(dot)) {
            // The owner is looked up in the image; a held row missing from it throws, so local
            // must have been through observe_vault with this image.
            edit.deletes.emplace_back(image.records.at(position(image, held.row).value()).first, held.row);
        }
    }
    for (const auto& [dot, instance] : merged.instances) {
        if (!local.held.contains(dot)) {
            edit.inserts.push_back(
                {instance.profile,
                 {instance.value.service, instance.value.username_token, instance.value.password_token}});
            // Pushed in step with edit.inserts, as hold_after pairs dots and new ids by position.
            inserted.push_back(dot);
        }
    }
    std::set<std::string> held;
    for (const vault::StoredProfile& p : image.profiles) {
        held.insert(p.username);
    }
    for (const auto& [name, tokens] : merged.profiles) {
        if (!held.contains(name)) {
            // The set is ordered, so of several master password tokens the lowest is taken,
            // whatever order they arrived in.
            edit.new_profiles.emplace_back(name, *tokens.begin());
        }
    }
    return edit;
}

void hold_after(std::map<Dot, Held>& held, const ReplicaState& merged, const std::vector<Dot>& inserted,
                const std::vector<vault::RecordId>& ids) {
    // Drops the same dots whose rows materialise chose to delete, then adds the inserted ones
    // under their new ids. Fewer ids than dots throws.
    std::erase_if(held, [&merged](const auto& entry) { return !merged.instances.contains(entry.first); });
    for (std::size_t i = 0; i < inserted.size(); ++i) {
        held.emplace(inserted[i], Held{ids.at(i), value_digest(merged.instances.at(inserted[i]).value)});
    }
}

std::map<std::string, ProfileSummary> summarise(const ReplicaState& merged,
                                                const std::map<std::string, std::set<Dot>>& before,
                                                const vault::SyncEdit& edit, const vault::SyncImage& image) {
    std::map<std::string, ProfileSummary> out;
    for (const auto& [name, tokens] : merged.profiles) {
        // Naming the entry creates it, so a profile with no changes is still reported, with zeros.
        out[name];
    }
    for (const vault::SyncEdit::Insert& in : edit.inserts) {
        ++out[in.profile].added;
    }
    const auto names = profile_names(image);
    for (const auto& [owner, id] : edit.deletes) {
        ++out[names.at(owner)].removed;
    }
    for (const auto& [profile, dots] : conflicts(merged)) {
        const auto known = before.find(profile);
        for (const Dot& d : dots) {
            // Adds 1 for a dot that was not in conflict before: with A and B known, a conflict of
            // A, B and C counts 1.
            out[profile].conflicts += known == before.end() || !known->second.contains(d);
        }
    }
    for (const auto& [name, token] : edit.new_profiles) {
        out[name].notes.push_back("profile created from another machine, with its master password");
    }
    return out;
}

}  // namespace folder_sync
