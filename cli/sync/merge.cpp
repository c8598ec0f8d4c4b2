#include "cli/sync/merge.h"

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

namespace cli::sync {
namespace {

// A service and username: the records an edit of one record touches share it unless the edit changed
// them, so a conflict is looked for among them.
using Account = std::pair<std::string, std::string>;

Account account_of(const Credential& c) {
    return {c.service, c.username};
}

// The records of one account, which stand together in the map's order.
template <typename F>
void for_each_of_account(const Counts& counts, const Account& a, F&& visit) {
    for (auto it = counts.lower_bound(Credential{a.first, a.second, {}});
         it != counts.end() && it->first.service == a.first && it->first.username == a.second; ++it) {
        visit(it->first, it->second);
    }
}

// One record's count after the merge, from the base's, this side's and the other side's.
int merged_count(int base, int here, int there) {
    if (here == base || here == there) {
        return there;
    }
    if (there == base) {
        return here;
    }
    if (here > base && there > base) {
        return std::max(here, there);
    }
    if (here < base && there < base) {
        return std::min(here, there);
    }
    return std::max(0, here + there - base);
}

// The accounts of which a record was added or removed between the two sides.
std::set<Account> changed_accounts(const Counts& before, const Counts& after) {
    std::set<Account> changed;
    auto b = before.begin();
    auto a = after.begin();
    while (b != before.end() || a != after.end()) {
        if (a == after.end() || (b != before.end() && b->first < a->first)) {
            changed.insert(account_of((b++)->first));
        } else if (b == before.end() || a->first < b->first) {
            changed.insert(account_of((a++)->first));
        } else {
            if (a->second != b->second) {
                changed.insert(account_of(a->first));
            }
            ++a;
            ++b;
        }
    }
    return changed;
}

using AccountCounts = std::vector<std::pair<Credential, int>>;  // in order, no zero

AccountCounts nonzero(const Counts& counts) {
    AccountCounts out;
    for (const auto& [c, n] : counts) {
        if (n != 0) {
            out.emplace_back(c, n);
        }
    }
    return out;
}

}  // namespace

int count_of(const Counts& counts, const Credential& c) {
    const auto it = counts.find(c);
    return it == counts.end() ? 0 : it->second;
}

PeerChanges changes_since_base(const Counts& base, const Counts& there) {
    PeerChanges out;
    for (const Account& a : changed_accounts(base, there)) {
        for_each_of_account(base, a, [&](const Credential& c, int n) { out.base.emplace(c, n); });
        for_each_of_account(there, a, [&](const Credential& c, int n) { out.there.emplace(c, n); });
    }
    return out;
}

Outcome merge_changes(const PeerChanges& changes, const Counts& here) {
    std::set<Account> accounts;
    for (const Counts* side : {&changes.base, &changes.there}) {
        for (const auto& entry : *side) {
            accounts.insert(account_of(entry.first));
        }
    }
    Outcome outcome;
    for (const Account& a : accounts) {
        Counts h, t, r;  // this account's records here, there, and after the merge
        for_each_of_account(here, a, [&](const Credential& c, int n) { h.emplace(c, n); });
        for_each_of_account(changes.there, a, [&](const Credential& c, int n) { t.emplace(c, n); });
        std::set<Credential> records;
        for (const Counts* side :
             {&changes.base, static_cast<const Counts*>(&h), static_cast<const Counts*>(&t)}) {
            for_each_of_account(*side, a, [&](const Credential& c, int) { records.insert(c); });
        }
        for (const Credential& c : records) {
            r[c] = merged_count(count_of(changes.base, c), count_of(h, c), count_of(t, c));
        }
        // Both versions kept: the account ends as neither side had it.
        const AccountCounts merged = nonzero(r);
        if (merged != nonzero(h) && merged != nonzero(t)) {
            ++outcome.conflicts;
        }
        outcome.now.merge(r);
    }
    return outcome;
}

Changes merge(const Counts& base, const Counts& here, const Counts& there) {
    const Outcome outcome = merge_changes(changes_since_base(base, there), here);
    Changes changes;
    changes.conflicts = outcome.conflicts;
    for (const auto& [c, n] : outcome.now) {
        const int before = count_of(here, c);
        if (n > before) {
            changes.added.emplace(c, n - before);
        } else if (n < before) {
            changes.removed.emplace(c, before - n);
        }
    }
    return changes;
}

}  // namespace cli::sync
