#include "cli/sync/vault_state.h"

#include <openssl/sha.h>

namespace cli::sync {
namespace {

// The counter of a content dot: the first eight bytes of SHA-256 over the keyed hash and how many
// records of the same contents came before in the vault, never zero.
std::uint64_t content_counter(const std::string& hash, std::uint64_t occurrence) {
    std::string input = hash;
    for (int i = 0; i < 8; ++i) {
        input += static_cast<char>(occurrence >> (8 * i));
    }
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(input.data()), input.size(), digest);
    std::uint64_t counter = 0;
    for (int i = 0; i < 8; ++i) {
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

void observe_vault(CommittedState& c, const vault::SyncImage& image, const ContentHash* first_sync) {
    const auto names = profile_names(image);
    std::map<vault::RecordId, std::pair<const std::string*, const vault::StoredRecord*>> rows;
    for (const auto& [owner, record] : image.records) {
        rows.emplace(record.id, std::pair(&names.at(owner), &record));
    }
    std::uint64_t& counter = c.state.seen[c.vault_id];
    const auto next_dot = [&] { return Dot{c.vault_id, ++counter}; };
    std::map<vault::RecordId, std::vector<Dot>> edited;  // a record's new texts replace these instances
    std::set<vault::RecordId> unchanged;
    for (auto it = c.rows.begin(); it != c.rows.end();) {
        const auto& [dot, id] = *it;
        const auto row = rows.find(id);
        const Instance& held = c.state.instances.at(dot);
        if (row != rows.end() && *row->second.first == held.profile &&
            value_of(*row->second.second) == held.value && unchanged.insert(id).second) {
            ++it;
            continue;
        }
        if (row != rows.end()) {
            edited[id].push_back(dot);
        }
        if (dot.origin == kContentOrigin) {
            c.state.removed_content.insert(dot);
        }
        c.state.instances.erase(dot);
        it = c.rows.erase(it);
    }
    std::map<std::string, std::uint64_t> occurrences;
    for (const auto& [id, row] : rows) {
        if (unchanged.contains(id)) {
            continue;
        }
        const auto& [profile, record] = row;
        Dot dot;
        std::optional<std::string> hash;
        if (first_sync && (hash = (*first_sync)(*profile, *record))) {
            dot = Dot{std::string(kContentOrigin), content_counter(*hash, occurrences[*hash]++)};
        } else {
            dot = next_dot();
        }
        const auto replaced = edited.find(id);
        Instance instance{*profile, value_of(*record),
                          replaced == edited.end() ? std::vector<Dot>{} : replaced->second};
        c.state.instances[dot] = std::move(instance);
        c.rows[dot] = id;
    }
    for (const vault::StoredProfile& p : image.profiles) {
        join_profile(c.state, p.username, p.master_password_token);
    }
}

vault::SyncEdit materialise(const ReplicaState& merged, const CommittedState& local,
                            const vault::SyncImage& image, std::vector<Dot>& inserted) {
    vault::SyncEdit edit;
    std::map<vault::RecordId, vault::ProfileId> owners;
    for (const auto& [owner, record] : image.records) {
        owners.emplace(record.id, owner);
    }
    for (const auto& [dot, id] : local.rows) {
        if (!merged.instances.contains(dot)) {
            edit.deletes.emplace_back(owners.at(id), id);
        }
    }
    for (const auto& [dot, instance] : merged.instances) {
        if (!local.rows.contains(dot)) {
            edit.inserts.push_back(
                {instance.profile,
                 {instance.value.service, instance.value.username_token, instance.value.password_token}});
            inserted.push_back(dot);
        }
    }
    std::set<std::string> held;
    for (const vault::StoredProfile& p : image.profiles) {
        held.insert(p.username);
    }
    for (const auto& [name, tokens] : merged.profiles) {
        if (!held.contains(name)) {
            edit.new_profiles.emplace_back(name, *tokens.begin());
        }
    }
    return edit;
}

std::map<Dot, vault::RecordId> rows_after(const CommittedState& local, const ReplicaState& merged,
                                          const std::vector<Dot>& inserted,
                                          const std::vector<vault::RecordId>& ids) {
    std::map<Dot, vault::RecordId> rows;
    for (const auto& [dot, id] : local.rows) {
        if (merged.instances.contains(dot)) {
            rows.emplace(dot, id);
        }
    }
    for (std::size_t i = 0; i < inserted.size(); ++i) {
        rows.emplace(inserted[i], ids.at(i));
    }
    return rows;
}

std::map<std::string, ProfileSummary> summarise(const ReplicaState& merged,
                                                const std::map<std::string, std::set<Dot>>& before,
                                                const vault::SyncEdit& edit, const vault::SyncImage& image) {
    std::map<std::string, ProfileSummary> out;
    for (const auto& [name, tokens] : merged.profiles) {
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
            out[profile].conflicts += known == before.end() || !known->second.contains(d);
        }
    }
    for (const auto& [name, token] : edit.new_profiles) {
        out[name].notes.push_back("profile created from another machine, with its master password");
    }
    return out;
}

}  // namespace cli::sync
