#include "sync/replica.h"

#include <algorithm>
#include <stdexcept>
#include <type_traits>

namespace folder_sync {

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
    const auto it = state.seen.find(dot.origin.view());
    return it != state.seen.end() && dot.counter <= it->second;
}

void join_profile(ReplicaState& state, const std::string& name, const std::string& token) {
    state.profiles[name].insert(token);
}

namespace {

// The join, with `other`'s instances copied or, where it is to be used up, moved.
template <typename State>
void join_with(ReplicaState& into, State&& other) {
    // Held here only, and seen there: removed there.
    std::erase_if(into.instances, [&](const auto& entry) {
        return !other.instances.contains(entry.first) && seen(other, entry.first);
    });
    // Held there only, and not seen here: new here. Checked against what this side saw before the join.
    for (auto& [dot, instance] : other.instances) {
        if (!into.instances.contains(dot) && !seen(into, dot)) {
            if constexpr (std::is_const_v<std::remove_reference_t<State>>) {
                into.instances.emplace(dot, instance);
            } else {
                into.instances.emplace(dot, std::move(instance));
            }
        }
    }
    for (const auto& [origin, counter] : other.seen) {
        std::uint64_t& mine = into.seen[origin];
        mine = std::max(mine, counter);
    }
    into.removed_content.insert(other.removed_content.begin(), other.removed_content.end());
    for (const Dot& dot : other.removed_content) {
        into.instances.erase(dot);
    }
    for (const auto& [name, tokens] : other.profiles) {
        into.profiles[name].insert(tokens.begin(), tokens.end());
    }
}

}  // namespace

void join_into(ReplicaState& into, const ReplicaState& other) {
    join_with(into, other);
}

void join_into(ReplicaState& into, ReplicaState&& other) {
    // The empty state is the join's identity: joined into it, a state is taken whole, not copied
    // instance by instance beside itself.
    if (into.seen.empty() && into.removed_content.empty() && into.instances.empty() &&
        into.profiles.empty()) {
        into = std::move(other);
        for (const Dot& dot : into.removed_content) {
            into.instances.erase(dot);
        }
        return;
    }
    join_with(into, std::move(other));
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
            if (n > 1) {
                out[profile].insert(replaced);
            }
        }
    }
    return out;
}

}  // namespace folder_sync
