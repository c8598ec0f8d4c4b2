#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "import/import_error.h"
#include "import/import_limits.h"
#include "import/readers/keepassxc_entries.h"

namespace importer::readers {
namespace {

constexpr int kMaxDepth = 10;  // as deep as KeePassXC follows references

char upper(char c) {
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

// A reference found in a value: where it stands and what it asks for.
struct Reference {
    std::size_t at = 0, length = 0;
    char wanted = 0, search_in = 0;
    std::string_view text;
};

std::optional<Reference> next_reference(std::string_view value, std::size_t from) {
    for (std::size_t at = value.find('{', from); at != std::string_view::npos; at = value.find('{', at + 1)) {
        const std::string_view rest = value.substr(at);
        const std::size_t close = rest.find('}');
        if (close == std::string_view::npos || close < 10 || !rest.starts_with("{REF:") || rest[6] != '@' ||
            rest[8] != ':') {
            continue;
        }
        const char wanted = rest[5], search_in = rest[7];
        if (std::string_view("TUPANI").find(wanted) == std::string_view::npos ||
            std::string_view("TUPANIO").find(search_in) == std::string_view::npos) {
            continue;
        }
        return Reference{at, close + 1, wanted, search_in, rest.substr(9, close - 9)};
    }
    return std::nullopt;
}

// The value of an entry a reference's letter names.
EntryTable::Field field(char which) {
    switch (which) {
        case 'T':
            return EntryTable::kTitle;
        case 'U':
            return EntryTable::kUsername;
        case 'P':
            return EntryTable::kPassword;
        case 'A':
            return EntryTable::kUrl;
        case 'N':
            return EntryTable::kNotes;
        default:
            return EntryTable::kUuid;
    }
}

// The reference as a message shows it: the search text left out, as it may be a password.
std::string shown(const Reference& ref) {
    return std::string("{REF:") + ref.wanted + '@' + ref.search_in + ":...}";
}

// What references may add to the entries at most: a value resolved grows to no more than any value
// may hold, and all of them together by no more than this, so that references of references (each
// multiplying the text it finds) cannot make an import take more than a bounded amount of memory.
constexpr std::size_t kGrowthBytes = std::size_t{64} << 20;

class Resolver {
public:
    explicit Resolver(const EntryTable& entries) : entries_(entries) {}

    std::string resolve(std::size_t owner, std::string value, int depth = 0) {
        for (auto ref = next_reference(value, 0); ref; ref = next_reference(value, ref->at)) {
            const std::optional<std::size_t> found = find(*ref);
            const std::size_t line = entries_.line(owner);
            if (!found && entries_.value(owner, EntryTable::kUuid).empty() &&
                (ref->search_in == 'I' || ref->search_in == 'O')) {
                throw ImportError(line, "the field reference " + shown(*ref) + " finds its entry by " +
                                            (ref->search_in == 'I' ? "UUID" : "a further attribute") +
                                            ", which KeePassXC's CSV export does not carry; export the "
                                            "database as XML (keepassxc-cli export --format xml), which "
                                            "keeps them");
            }
            if (!found) {
                throw ImportError(line, "the field reference " + shown(*ref) + " finds no entry in the file");
            }
            if (depth >= kMaxDepth) {
                throw ImportError(line, "the field reference " + shown(*ref) +
                                            " leads back to itself or more than 10 references deep");
            }
            const std::string_view target = resolved(*found, ref->wanted, depth);
            if (value.size() - ref->length + target.size() > limits::kValueBytes ||
                (target.size() > ref->length && (grown_ += target.size() - ref->length) > kGrowthBytes)) {
                throw ImportError(
                    line, "its field references make the entries larger than any export of passwords");
            }
            value.replace(ref->at, ref->length, target);
            ref->at += target.size();  // what the target holds is resolved already
        }
        return value;
    }

private:
    // Compares values as a search in `search_in` does: UUIDs in either case.
    static int compare(std::string_view a, std::string_view b, char search_in) {
        if (search_in != 'I') {
            return a.compare(b);
        }
        const auto [ia, ib] = std::mismatch(a.begin(), a.end(), b.begin(), b.end(),
                                            [](char x, char y) { return upper(x) == upper(y); });
        if (ia == a.end() || ib == b.end()) {
            return ia == a.end() ? (ib == b.end() ? 0 : -1) : 1;
        }
        return upper(*ia) < upper(*ib) ? -1 : 1;
    }

    // The first entry, in the file's order, that the reference asks for. Each field searched is
    // indexed once, at its first search: its places in the order of their values, then of the file.
    std::optional<std::size_t> find(const Reference& ref) {
        const char in = ref.search_in;
        auto [index, added] = indexes_.try_emplace(in);
        std::vector<EntryTable::Place>& places = index->second;
        if (added) {
            build_index(in, places);
        }
        const auto it = std::lower_bound(
            places.begin(), places.end(), ref.text,
            [&](EntryTable::Place at, auto text) { return compare(entries_.value(at), text, in) < 0; });
        if (it == places.end() || compare(entries_.value(*it), ref.text, in) != 0) {
            return std::nullopt;
        }
        return entries_.entry_of(*it);
    }

    // The values searched, those not empty alone: no search text is empty.
    void build_index(char in, std::vector<EntryTable::Place>& places) const {
        for (std::size_t e = 0; e < entries_.size(); ++e) {
            if (in == 'O') {
                const EntryTable::Place end = entries_.end_place(e);
                for (EntryTable::Place at = entries_.place(e, EntryTable::kOthers); at < end;
                     at = entries_.next_place(at)) {
                    places.push_back(at);
                }
            } else if (const EntryTable::Place at = entries_.place(e, field(in)); at != EntryTable::kEmpty) {
                places.push_back(at);
            }
        }
        std::stable_sort(places.begin(), places.end(), [&](EntryTable::Place a, EntryTable::Place b) {
            return compare(entries_.value(a), entries_.value(b), in) < 0;
        });
    }

    // The field of an entry with its own references resolved; kept, once resolved, only where it
    // holds references, so that the many entries referred to as they stand cost nothing more.
    std::string_view resolved(std::size_t entry, char wanted, int depth) {
        const EntryTable::Place at = entries_.place(entry, field(wanted));
        const std::string_view value = at == EntryTable::kEmpty ? std::string_view() : entries_.value(at);
        if (!next_reference(value, 0)) {
            return value;
        }
        if (const auto it = done_.find(at); it != done_.end()) {
            return it->second;
        }
        std::string text = resolve(entry, std::string(value), depth + 1);
        return done_.insert_or_assign(at, std::move(text)).first->second;
    }

    const EntryTable& entries_;
    std::map<char, std::vector<EntryTable::Place>> indexes_;
    std::unordered_map<EntryTable::Place, std::string> done_;
    std::size_t grown_ = 0;
};

bool holds_reference(const KeePassEntry& e) {
    return !e.in_recycle_bin && (next_reference(e.title, 0) || next_reference(e.username, 0) ||
                                 next_reference(e.password, 0) || next_reference(e.url, 0));
}

// The row of an entry: the title is the service, else the URL.
void yield_row(std::size_t line, std::string title, std::string username, std::string password,
               std::string url, bool notes, DropSet dropped, RowSink& sink) {
    if (!title.empty() && !url_adds_nothing(title, url)) {
        dropped.set(static_cast<std::size_t>(Dropped::Urls));
    }
    if (notes) {
        dropped.set(static_cast<std::size_t>(Dropped::Notes));
    }
    std::string service = title.empty() ? std::move(url) : std::move(title);
    sink.row({line, std::move(service), std::move(username), std::move(password)}, dropped);
}

// Every entry of the table, its references resolved from the entries as the file holds them.
void yield_resolved(const EntryTable& entries, RowSink& sink) {
    Resolver resolver(entries);
    for (std::size_t e = 0; e < entries.size(); ++e) {
        if (entries.in_recycle_bin(e)) {
            sink.skipped(Skipped::InTrash);  // not imported, though still found by the references of others
            continue;
        }
        const auto value = [&](EntryTable::Field f) {
            const std::string_view v = entries.value(e, f);
            return next_reference(v, 0) ? resolver.resolve(e, std::string(v)) : std::string(v);
        };
        yield_row(entries.line(e), value(EntryTable::kTitle), value(EntryTable::kUsername),
                  value(EntryTable::kPassword), value(EntryTable::kUrl),
                  !entries.value(e, EntryTable::kNotes).empty(), entries.dropped(e), sink);
    }
}

}  // namespace

void yield_entries(const EntrySource& entries, RowSink& sink) {
    bool references = false;
    std::size_t count = 0, bytes = 0;
    entries([&](KeePassEntry&& e) {
        references = references || holds_reference(e);
        ++count;
        bytes += 1 + e.uuid.size() + e.title.size() + e.username.size() + e.password.size() + e.url.size() +
                 e.notes.size() + 6;
        for (const std::string& v : e.other_values) {
            bytes += v.size() + 1;
        }
    });
    if (!references) {
        entries([&sink](KeePassEntry&& e) {
            if (e.in_recycle_bin) {
                sink.skipped(Skipped::InTrash);
                return;
            }
            yield_row(e.line, std::move(e.title), std::move(e.username), std::move(e.password),
                      std::move(e.url), !e.notes.empty(), e.dropped, sink);
        });
        return;
    }
    EntryTable table;
    table.reserve(count, bytes);
    entries([&table](KeePassEntry&& e) { table.add(e); });
    yield_resolved(table, sink);
}

}  // namespace importer::readers
