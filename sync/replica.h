#pragma once

#include <algorithm>
#include <array>
#include <compare>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// The replicated state of the vault's records: an observed-remove multiset with dots and a version
// vector (Bieniusa et al., "An optimized conflict-free replicated set", 2012), plus a grow-only map of
// profiles. Values alone: no file, no database, no key.
//
// Every record instance carries a dot, the vault that made it and that vault's count of instances
// made so far; a vault's version vector says which dots it has seen. Joining two states keeps an
// instance held by both, or held by one and not seen by the other; a dot that one side has seen and
// no longer holds was removed there. The join is commutative, associative and idempotent, so a
// vault's state depends only on which changes it has seen: never on the order, the number of times
// or the path by which snapshots reach it.
namespace folder_sync {

// Records found in a vault at its first sync, before it kept dots, are named by their contents (a
// keyed hash, so that the same record held on two machines is one instance). No counter covers
// them, so the state keeps those of them it has seen removed.
inline constexpr std::string_view kContentOrigin = "content";

// Who made a dot: a vault id, or kContentOrigin. Held inline, since a state holds thousands of dots of a
// handful of vaults and a string of an id's length would take an allocation for each.
class Origin {
public:
    static constexpr std::size_t kMaxSize = 32;  // a vault id's digits

    Origin() = default;
    // Throws std::length_error for a text longer than any origin; readers check what they read first.
    Origin(std::string_view text);
    Origin(const std::string& text) : Origin(std::string_view(text)) {}
    Origin(const char* text) : Origin(std::string_view(text)) {}

    std::string_view view() const { return {text_.data(), size_}; }
    operator std::string() const { return std::string(view()); }
    friend bool operator==(const Origin& a, const Origin& b) { return a.view() == b.view(); }
    friend std::strong_ordering operator<=>(const Origin& a, const Origin& b) {
        return a.view() <=> b.view();
    }
    friend bool operator==(const Origin& a, std::string_view b) { return a.view() == b; }

private:
    std::array<char, kMaxSize> text_{};
    std::uint8_t size_ = 0;
};

struct Dot {
    Origin origin;
    std::uint64_t counter = 0;
    auto operator<=>(const Dot&) const = default;
};

// What a record holds, as the vault stores it: the service in clear, the username and the password as
// tokens under the vault key. All vaults share the key, so tokens travel as they are.
struct RecordValue {
    std::string service;
    std::string username_token;
    std::string password_token;
    auto operator<=>(const RecordValue&) const = default;
};

struct Instance {
    std::string profile;
    RecordValue value;
    // The instances an edit replaced; two instances that replaced one are a conflict, both kept.
    std::vector<Dot> replaces;
    auto operator<=>(const Instance&) const = default;
};

struct ReplicaState {
    std::map<std::string, std::uint64_t, std::less<>> seen;  // the version vector
    std::set<Dot> removed_content;                           // content dots seen removed
    std::map<Dot, Instance> instances;
    // Profiles by name, never removed, each with the master-password tokens it was created with on
    // the machines. Two machines may hold one name under two master passwords: a vault keeps its own
    // profile's whatever the state holds, and a vault that lacks the profile creates it with the
    // smallest token, so that every such vault agrees.
    std::map<std::string, std::set<std::string>> profiles;
    auto operator<=>(const ReplicaState&) const = default;
};

// Dots in their order, held by origin as counters: eight bytes a dot, where a state holds thousands of
// them.
class DotSet {
public:
    void push_back(const Dot& dot);  // after every dot the set holds
    bool contains(const Dot& dot) const;
    template <typename Visit>
    void for_each(Visit&& visit) const {
        for (const auto& [origin, counters] : by_origin_) {
            for (const std::uint64_t counter : counters) {
                visit(Dot{origin, counter});
            }
        }
    }
    friend DotSet join_dots(const ReplicaState& into, const DotSet& into_dots, const ReplicaState& other,
                            const DotSet& other_dots);

private:
    std::map<Origin, std::vector<std::uint64_t>> by_origin_;
};

// Whether `state` has seen the instance `dot`: held now or removed.
bool seen(const ReplicaState& state, const Dot& dot);

// `into` becomes the join of itself and `other`; a state given to be used up lends its instances.
// `other_holds_too` are dots `other` holds besides its instances, each one `into` has seen: instances of
// `into`'s own that `other` was read without.
void join_into(ReplicaState& into, const ReplicaState& other);
void join_into(ReplicaState& into, ReplicaState&& other, const DotSet* other_holds_too = nullptr);
ReplicaState join(ReplicaState a, const ReplicaState& b);

// Of the dots that two states hold besides their instances (`into_dots` and `other_dots`), those their
// join holds: by the same rule as the join's instances, each kept where both hold it, or where one holds
// it that the other has not seen. Asked before `into` is joined with `other`.
DotSet join_dots(const ReplicaState& into, const DotSet& into_dots, const ReplicaState& other,
                 const DotSet& other_dots);

// The join taken an instance of `other` at a time, for a state joined as it is decoded rather than held
// whole beside `into`. It is handed `other` without its instances (its version vector, its removed
// content dots, its profiles), then each of its instances once, in the order of their dots: `offer`
// says whether one is new to `into`, to be handed over with `add`. `into` changes at `finish` alone.
class Joining {
public:
    Joining(ReplicaState& into, const ReplicaState& other, const DotSet* other_holds_too = nullptr)
        : into_(into), other_(other), other_holds_too_(other_holds_too) {}
    bool offer(const Dot& dot);
    void add(Dot dot, Instance instance);
    void finish();

private:
    ReplicaState& into_;
    const ReplicaState& other_;
    const DotSet* other_holds_too_;
    std::vector<Dot> held_by_both_;  // in order
    std::map<Dot, Instance> fresh_;
};

// Adds a profile, or a token to a profile's.
void join_profile(ReplicaState& state, const std::string& name, const std::string& token);

// The dots that two or more instances of `state` replaced, by profile: each an edit made on two
// machines at once, whose versions are all kept.
std::map<std::string, std::set<Dot>> conflicts(const ReplicaState& state);

}  // namespace folder_sync
