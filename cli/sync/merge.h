#pragma once

#include <compare>
#include <map>
#include <string>

// The three-way merge of one profile's records, on values alone: no file, no database, no key.
namespace cli::sync {

// A record as the merge knows it: its three texts. Two records holding the same texts are the same
// record; a vault may hold it more than once, so records are counted.
struct Credential {
    std::string service;
    std::string username;
    std::string password;
    auto operator<=>(const Credential&) const = default;
};

// How many times each record is held; no entry holds zero.
using Counts = std::map<Credential, int>;

// What another vault changed since the base, kept small: for every (service, username) of which a
// record was added or removed there, the counts of all its records in the base and there. The rest is
// the same on both sides and cannot change anything here.
struct PeerChanges {
    Counts base;
    Counts there;
    bool empty() const { return base.empty() && there.empty(); }
};
PeerChanges changes_since_base(const Counts& base, const Counts& there);

// The merge's verdict for this vault: the new count of every record it touched (zero: none left), and
// how many (service, username) kept the versions of both sides because both changed it differently.
struct Outcome {
    Counts now;
    int conflicts = 0;
};
// `here` is this vault's current profile. A record's count follows the side that changed it; where
// both changed it, additions on both sides keep the larger count, removals the smaller, and an addition
// against a removal adds up both.
Outcome merge_changes(const PeerChanges& changes, const Counts& here);

// The same, told as what to add and to remove here.
struct Changes {
    Counts added;
    Counts removed;
    int conflicts = 0;
    bool operator==(const Changes&) const = default;
};
Changes merge(const Counts& base, const Counts& here, const Counts& there);

// The count of `c` in `counts`, zero when absent.
int count_of(const Counts& counts, const Credential& c);

}  // namespace cli::sync
