#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sync/replica_codec.h"
#include "vault/database.h"

// Between the vault and its replicated state. The vault is the state's materialisation: every
// instance the state holds is one record of the vault. What the vault changed since the state was
// last committed (in the window or the companion) is found by comparing the two, and the merged state
// is written back as records to insert and to delete.
namespace folder_sync {

// The keyed hash of a record's profile and opened texts, for the content dots of a first sync; none
// when the record's tokens do not open here.
using ContentHash =
    std::function<std::optional<std::string>(const std::string& profile, const vault::StoredRecord& record)>;

// `committed` brought up to date with the vault: a record of the vault held by no instance is a new
// instance; one whose texts differ from its instance's is an edit (a new instance replacing it); an
// instance whose record is gone is removed. New instances take this vault's next dots, except at a
// first sync (`first_sync` set), where records are named by their contents. Every profile of the
// vault joins the state's profiles. The records' texts are taken from `image` into the state's
// instances, leaving the records' ids and owners.
void observe_vault(CommittedState& committed, vault::SyncImage& image, const ContentHash* first_sync);

// What makes the vault hold `merged`, this vault's state `local` joined with the others': the records
// of instances gone to delete, the new instances to insert (their dots in `inserted`, in order), the
// profiles the vault lacks to create.
vault::SyncEdit materialise(const ReplicaState& merged, const CommittedState& local,
                            const vault::SyncImage& image, std::vector<Dot>& inserted);

// `held`, where the instances of the state before the merge are held, becomes where those of
// `merged` are once the edit is applied with the insertions given `ids`.
void hold_after(std::map<Dot, Held>& held, const ReplicaState& merged, const std::vector<Dot>& inserted,
                const std::vector<vault::RecordId>& ids);

// Per profile, what a merge does: records added, removed, and new conflicts kept.
struct ProfileSummary {
    int added = 0;
    int removed = 0;
    int conflicts = 0;
    std::vector<std::string> notes;
};
// `before` are the conflicts this vault held before the merge.
std::map<std::string, ProfileSummary> summarise(const ReplicaState& merged,
                                                const std::map<std::string, std::set<Dot>>& before,
                                                const vault::SyncEdit& edit, const vault::SyncImage& image);

}  // namespace folder_sync
