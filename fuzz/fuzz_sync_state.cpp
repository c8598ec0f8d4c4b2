// Fuzzes the decoding of the sync's state: what a snapshot carries and what a vault commits beside
// its database. For every input, either decoding refuses it with DamagedState, or the state it gives
// encodes to bytes that decode to that same state (an input may list entries out of order, which the
// encoding then puts in order), and joins as a join must: with itself to itself, and the same either
// way round with a small state of its own.

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "sync/replica.h"
#include "sync/replica_codec.h"

namespace {

using namespace folder_sync;

[[noreturn]] void violated(const char* what) {
    __builtin_printf("property violated: %s\n", what);
    __builtin_trap();
}

// A state of a few instances, one of them a content dot, one replacing another.
ReplicaState other_state() {
    ReplicaState s;
    const std::string id(32, 'e');
    s.seen[id] = 2;
    s.profiles["alice"].insert("token");
    s.instances[{id, 1}] = {"alice", {"github", "u", "p"}, {}};
    s.instances[{id, 2}] = {"alice", {"mail", "u", "p"}, {{std::string(kContentOrigin), 5}}};
    s.removed_content.insert({std::string(kContentOrigin), 5});
    s.instances[{std::string(kContentOrigin), 9}] = {"alice", {"shop", "u", "p"}, {}};
    return s;
}

void check(const ReplicaState& s) {
    if (join(s, s) != s) {
        violated("a state joined with itself changed");
    }
    static const ReplicaState other = other_state();
    if (join(s, other) != join(other, s)) {
        violated("the join depends on its order");
    }
    const ReplicaState both = join(s, other);
    if (join(both, s) != both) {
        violated("a state joined again with one it holds changed");
    }
}

// Decoded with some of its instances known, a state is the same but for their values, left empty.
// Read with every other instance held apart (as a vault reads the instances it holds already), a state
// is the same once those dots are put back; and joined so into a state that holds them or has seen
// them, it gives what the whole state gives.
void check_held_apart(std::string_view bytes, const ReplicaState& whole) {
    std::set<Dot> held;
    bool take = false;
    for (const auto& [dot, instance] : whole.instances) {
        if ((take = !take)) {
            held.insert(dot);
        }
    }
    HeldApart apart{[&held](const Dot& dot) { return held.contains(dot); }, {}};
    ReplicaState bare;
    join_shared(bare, bytes, &apart);
    std::set<Dot> apart_dots;
    apart.dots.for_each([&apart_dots](const Dot& dot) { apart_dots.insert(dot); });
    if (apart_dots != held) {
        violated("the dots held apart are not those of the state");
    }
    for (const Dot& dot : held) {
        if (bare.instances.contains(dot)) {
            violated("an instance held apart was joined whole");
        }
    }
    static const ReplicaState other = other_state();
    for (const ReplicaState& mine : {whole, join(whole, other), join(other, whole)}) {
        ReplicaState joined = mine;
        join_into(joined, ReplicaState(bare), &apart.dots);
        if (joined != join(mine, whole)) {
            violated("a state joined with instances held apart differs from its join with them whole");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    try {
        const SharedState shared = decode_shared(bytes);
        const SharedState again = decode_shared(encode_shared(shared));
        if (again.vault_id != shared.vault_id || again.state != shared.state) {
            violated("a snapshot's state did not decode back from its encoding");
        }
        std::string pieces;
        encode_shared(shared.vault_id, shared.state, [&pieces](std::string_view piece) { pieces += piece; });
        if (pieces != encode_shared(shared)) {
            violated("a state encoded in pieces differs from its encoding whole");
        }
        check_held_apart(bytes, shared.state);
        check(shared.state);
    } catch (const DamagedState&) {
    }
    try {
        const CommittedState committed = decode_committed(bytes);
        const CommittedState again = decode_committed(encode_committed(committed));
        if (again.vault_id != committed.vault_id || again.place != committed.place ||
            again.state != committed.state || again.held != committed.held) {
            violated("a committed state did not decode back from its encoding");
        }
        check(committed.state);
    } catch (const DamagedState&) {
    }
    return 0;
}
