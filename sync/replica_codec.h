#pragma once

#include <array>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "sync/replica.h"
#include "vault/database.h"

// The replicated state as bytes: what a snapshot carries (under the vault key) and what this vault
// keeps of its own sync beside its database. A compact binary layout of counts, numbers and
// length-prefixed strings; decoding checks every length against what is left and every invariant of
// the state, since a snapshot comes from a folder anyone with access may write.
namespace folder_sync {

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
// The same bytes handed to `sink` a piece at a time, so that they are never held whole.
using ByteSink = std::function<void(std::string_view)>;
void encode_shared(std::string_view vault_id, const ReplicaState& state, const ByteSink& sink);
SharedState decode_shared(std::string_view bytes);  // throws DamagedState
// The vault id that the state in `bytes` is of, read from its head alone. Throws DamagedState.
std::string shared_vault_id(std::string_view bytes);

// Instances that the reader of states holds already (`holds` tells them), which states read are joined
// with as their dots alone: a dot names one instance for ever, and the reader has it whole.
struct HeldApart {
    std::function<bool(const Dot&)> holds;
    DotSet dots;  // those of them that the join read so far holds
};
// The state in `bytes` joined into `into` as it is decoded, an instance at a time, so that it is never
// held whole beside `into`; with `apart`, the instances it tells are joined into its dots instead, and
// `into` never holds them. Throws DamagedState, leaving both as they were.
void join_shared(ReplicaState& into, std::string_view bytes, HeldApart* apart = nullptr);

// Where this vault holds an instance: the record, and a digest of the value it was committed with.
// The digest of a record's value: SHA-256 of its length-prefixed texts, the first 16 bytes in hexadecimal.
using ValueDigest = std::array<char, 32>;
ValueDigest value_digest(const RecordValue& value);
struct Held {
    vault::RecordId row = 0;
    ValueDigest digest{};
    auto operator<=>(const Held&) const = default;
};

// What this vault committed with its last sync: its id, where its folder stood (to tell a copied or
// moved data folder), the state, and where each instance is held. The vault's records hold the
// instances' values, so the committed state keeps only their digests: decoded, its instances have
// empty values until the vault's records fill them in.
struct CommittedState {
    std::string vault_id;
    std::string place;
    ReplicaState state;
    std::map<Dot, Held> held;
};
std::string encode_committed(const CommittedState& committed);
std::string encode_committed(std::string_view vault_id, std::string_view place, const ReplicaState& state,
                             const std::map<Dot, Held>& held);
CommittedState decode_committed(std::string_view bytes);  // throws DamagedState

}  // namespace folder_sync
