/*
 * Joins replica states and answers questions about their dots. A join goes through Joining: each
 * instance of the other state is offered in dot order, the new ones are added, and finish applies
 * the result. Offers are judged against the target as it stood before the join, so the target must
 * not change until finish. join_with drives these steps for a state held whole, and join_dots
 * applies the same keeping rule to dots held without their instances.
 */
#include "sync/replica.h"

#include <algorithm>
#include <stdexcept>
#include <type_traits>

namespace folder_sync {

// The size is narrowed to a byte before the length is checked, but a text over 32 characters then
// throws, so no Origin with a cut size comes to exist.
Origin::Origin(std::string_view text) : size_(static_cast<std::uint8_t>(text.size())) {
    if (text.size() > kMaxSize) {
        throw std::length_error("a dot's origin is longer than a vault id");
    }
    std::copy(text.begin(), text.end(), text_.begin());
}

bool seen(const ReplicaState& state, const Dot& dot) {
    if (dot.origin == kContentOrigin) {
        return state.instances.contains(dot) || state.removed_content.contains(dot);
    }
    // With a counter of 5 for a vault, its dots 1 to 5 count as seen, whether still held or
    // removed, and dot 6 does not.
    const auto it = state.seen.find(dot.origin.view());
    return it != state.seen.end() && dot.counter <= it->second;
}

void join_profile(ReplicaState& state, const std::string& name, const std::string& token) {
    state.profiles[name].insert(token);
}

bool Joining::offer(const Dot& dot) {
    if (into_.instances.contains(dot)) {
        // Offers come in dot order, so this list stays sorted, as the binary search in finish
        // needs.
        held_by_both_.push_back(dot);
        return false;
    }
    // Held there only, and not seen here: new here. Checked against what this side saw before the join,
    // which `into` is until the end.
    return !seen(into_, dot);
}

void Joining::add(Dot dot, Instance instance) {
    fresh_.emplace_hint(fresh_.end(), std::move(dot), std::move(instance));
}

void Joining::finish() {
    // Held here only, and seen there: removed there.
    const auto held_there = [this](const Dot& dot) {
        return std::binary_search(held_by_both_.begin(), held_by_both_.end(), dot) ||
               (other_holds_too_ && other_holds_too_->contains(dot));
    };
    // If `into` holds A1, A2 and A3, and `other` has seen A up to 2 but holds A1 alone, A2 goes
    // and A3 stays. This must come before the merge: the fresh instances are not in held_by_both_
    // and would be taken for removed ones.
    std::erase_if(into_.instances,
                  [&](const auto& entry) { return !held_there(entry.first) && seen(other_, entry.first); });
    into_.instances.merge(fresh_);
    for (const auto& [origin, counter] : other_.seen) {
        std::uint64_t& mine = into_.seen[origin];
        mine = std::max(mine, counter);
    }
    into_.removed_content.insert(other_.removed_content.begin(), other_.removed_content.end());
    for (const Dot& dot : other_.removed_content) {
        // Removal wins even where `other` lists a content dot both as held and as removed, so this
        // runs after the fresh instances are in.
        into_.instances.erase(dot);
    }
    for (const auto& [name, tokens] : other_.profiles) {
        into_.profiles[name].insert(tokens.begin(), tokens.end());
    }
}

namespace {

// Whether `state`, holding `dots` besides its instances, has seen `dot`.
bool seen_with(const ReplicaState& state, const DotSet& dots, const Dot& dot) {
    return seen(state, dot) || dots.contains(dot);
}

// The join, with `other`'s instances copied or, where it is to be used up, moved.
template <typename State>
void join_with(ReplicaState& into, State&& other, const DotSet* other_holds_too = nullptr) {
    Joining joining(into, other, other_holds_too);
    for (auto& [dot, instance] : other.instances) {
        if (joining.offer(dot)) {
            if constexpr (std::is_const_v<std::remove_reference_t<State>>) {
                joining.add(dot, instance);
            } else {
                // The dot is a map key and is copied; only the instance is moved out. The keys
                // left in `other` still let finish ask what it has seen.
                joining.add(dot, std::move(instance));
            }
        }
    }
    joining.finish();
}

}  // namespace

void join_into(ReplicaState& into, const ReplicaState& other) {
    join_with(into, other);
}

void join_into(ReplicaState& into, ReplicaState&& other, const DotSet* other_holds_too) {
    join_with(into, std::move(other), other_holds_too);
}

void DotSet::push_back(const Dot& dot) {
    by_origin_[dot.origin].push_back(dot.counter);
}

bool DotSet::contains(const Dot& dot) const {
    const auto it = by_origin_.find(dot.origin);
    // The binary search holds only while each origin's counters were pushed in ascending order.
    return it != by_origin_.end() && std::binary_search(it->second.begin(), it->second.end(), dot.counter);
}

DotSet join_dots(const ReplicaState& into, const DotSet& into_dots, const ReplicaState& other,
                 const DotSet& other_dots) {
    // Each kept where both hold it, or where one holds it that the other has not seen; and, as the join of
    // instances does, not where `other` has seen it removed.
    const auto kept = [&](const Dot& dot, bool in_into, bool in_other) {
        const bool held = (in_into && in_other) || (in_into && !seen_with(other, other_dots, dot)) ||
                          (in_other && !seen_with(into, into_dots, dot));
        return held && !other.removed_content.contains(dot);
    };
    DotSet out;
    std::set<Origin> origins;
    for (const auto* set : {&into_dots, &other_dots}) {
        for (const auto& [origin, counters] : set->by_origin_) {
            origins.insert(origin);
        }
    }
    static const std::vector<std::uint64_t> none;
    for (const Origin& origin : origins) {
        const auto find = [&origin](const DotSet& set) -> const std::vector<std::uint64_t>& {
            const auto it = set.by_origin_.find(origin);
            return it == set.by_origin_.end() ? none : it->second;
        };
        const auto &a = find(into_dots), &b = find(other_dots);
        auto i = a.begin(), k = b.begin();
        while (i != a.end() || k != b.end()) {
            // Walks two sorted lists as one. For 1, 3 and 3, 4 it meets 1 from a alone, 3 from
            // both and 4 from b alone; a shared counter advances both sides, so it is judged once.
            const bool from_a = k == b.end() || (i != a.end() && *i <= *k);
            const bool from_b = i == a.end() || (k != b.end() && *k <= *i);
            const Dot dot{origin, from_a ? *i : *k};
            if (kept(dot, from_a, from_b)) {
                out.push_back(dot);
            }
            i += from_a;
            k += from_b;
        }
    }
    return out;
}

ReplicaState join(ReplicaState a, const ReplicaState& b) {
    join_into(a, b);
    return a;
}

std::map<std::string, std::set<Dot>> conflicts(const ReplicaState& state) {
    std::map<std::string, std::map<Dot, int>> replacers;
    for (const auto& [dot, instance] : state.instances) {
        for (const Dot& replaced : instance.replaces) {
            ++replacers[instance.profile][replaced];
        }
    }
    std::map<std::string, std::set<Dot>> out;
    for (const auto& [profile, counts] : replacers) {
        for (const auto& [replaced, n] : counts) {
            // A chain of edits, each replacing the one before, counts one replacer per dot and is
            // no conflict; two instances replacing the same dot count two.
            if (n > 1) {
                out[profile].insert(replaced);
            }
        }
    }
    return out;
}

}  // namespace folder_sync
