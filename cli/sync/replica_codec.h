#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <string_view>

#include "cli/sync/replica.h"
#include "vault/database.h"

// The replicated state as bytes: what a snapshot carries (under the vault key) and what this vault
// keeps of its own sync beside its database. A compact binary layout of counts, numbers and
// length-prefixed strings; decoding checks every length against what is left and every invariant of
// the state, since a snapshot comes from a folder anyone with access may write.
namespace cli::sync {

class DamagedState : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A vault's state as its snapshot carries it.
struct SharedState {
    std::string vault_id;
    ReplicaState state;
};
std::string encode_shared(const SharedState& shared);
SharedState decode_shared(std::string_view bytes);  // throws DamagedState

// What this vault committed with its last sync: its id, where its folder stood (to tell a copied or
// moved data folder), the state, and which of its records holds each instance.
struct CommittedState {
    std::string vault_id;
    std::string place;
    ReplicaState state;
    std::map<Dot, vault::RecordId> rows;
};
std::string encode_committed(const CommittedState& committed);
CommittedState decode_committed(std::string_view bytes);  // throws DamagedState

}  // namespace cli::sync
