#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "import/import_error.h"
#include "import/import_limits.h"
#include "import/readers/keepassxc.h"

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

const std::string* field(const KeePassEntry& e, char which) {
    switch (which) {
        case 'T':
            return &e.title;
        case 'U':
            return &e.username;
        case 'P':
            return &e.password;
        case 'A':
            return &e.url;
        case 'N':
            return &e.notes;
        case 'I':
            return &e.uuid;
        default:
            return nullptr;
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
    explicit Resolver(const std::vector<KeePassEntry>& entries) : entries_(entries) {}

    std::string resolve(const KeePassEntry& owner, std::string value, int depth = 0) {
        for (auto ref = next_reference(value, 0); ref; ref = next_reference(value, ref->at)) {
            const std::optional<std::size_t> found = find(*ref);
            if (!found && owner.uuid.empty() && (ref->search_in == 'I' || ref->search_in == 'O')) {
                throw ImportError(
                    owner.line,
                    "the field reference " + shown(*ref) + " finds its entry by " +
                        (ref->search_in == 'I' ? "UUID" : "a further attribute") +
                        ", which KeePassXC's CSV export does not carry; export the database as XML "
                        "(keepassxc-cli export --format xml), which keeps them");
            }
            if (!found) {
                throw ImportError(owner.line,
                                  "the field reference " + shown(*ref) + " finds no entry in the file");
            }
            if (depth >= kMaxDepth) {
                throw ImportError(owner.line, "the field reference " + shown(*ref) +
                                                  " leads back to itself or more than 10 references deep");
            }
            const std::string& target = resolved(*found, ref->wanted, depth);
            if (value.size() - ref->length + target.size() > limits::kValueBytes ||
                (target.size() > ref->length && (grown_ += target.size() - ref->length) > kGrowthBytes)) {
                throw ImportError(
                    owner.line, "its field references make the entries larger than any export of passwords");
            }
            value.replace(ref->at, ref->length, target);
            ref->at += target.size();  // what the target holds is resolved already
        }
        return value;
    }

private:
    // The first entry, in the file's order, that the reference asks for. Each field searched is
    // indexed once, at its first search, so that a file of many references is read in linear time.
    std::optional<std::size_t> find(const Reference& ref) {
        auto [index, added] = indexes_.try_emplace(ref.search_in);
        if (added) {
            for (std::size_t i = 0; i < entries_.size(); ++i) {
                for (std::string key : keys(entries_[i], ref.search_in)) {
                    index->second.try_emplace(std::move(key), i);
                }
            }
        }
        const auto it = index->second.find(key_of(ref.text, ref.search_in));
        return it == index->second.end() ? std::nullopt : std::optional(it->second);
    }

    static std::string key_of(std::string_view text, char search_in) {
        std::string key(text);
        if (search_in == 'I') {
            std::transform(key.begin(), key.end(), key.begin(), upper);
        }
        return key;
    }

    static std::vector<std::string> keys(const KeePassEntry& e, char search_in) {
        if (search_in == 'O') {
            return {e.other_values.begin(), e.other_values.end()};
        }
        if (search_in == 'I' && e.uuid.empty()) {
            return {};
        }
        return {key_of(*field(e, search_in), search_in)};
    }

    // The field of an entry with its own references resolved, once for every reference to it.
    const std::string& resolved(std::size_t entry, char wanted, int depth) {
        const auto key = std::pair(entry, wanted);
        if (const auto it = done_.find(key); it != done_.end()) {
            return it->second;
        }
        std::string value = resolve(entries_[entry], *field(entries_[entry], wanted), depth + 1);
        return done_.insert_or_assign(key, std::move(value)).first->second;
    }

    const std::vector<KeePassEntry>& entries_;
    std::map<char, std::unordered_map<std::string, std::size_t>> indexes_;
    std::map<std::pair<std::size_t, char>, std::string> done_;
    std::size_t grown_ = 0;
};

}  // namespace

void resolve_references(std::vector<KeePassEntry>& entries) {
    // Every reference is looked up among the entries as the file holds them, so every value is
    // resolved before the first is replaced.
    Resolver resolver(entries);
    std::vector<std::pair<std::string*, std::string>> resolved;
    for (KeePassEntry& e : entries) {
        if (e.in_recycle_bin) {
            continue;  // not imported, though still found by the references of others
        }
        for (std::string* value : {&e.title, &e.username, &e.password, &e.url}) {
            if (next_reference(*value, 0)) {
                resolved.emplace_back(value, resolver.resolve(e, *value));
            }
        }
    }
    for (auto& [value, text] : resolved) {
        *value = std::move(text);
    }
}

namespace {

bool holds_reference(const KeePassEntry& e) {
    return !e.in_recycle_bin && (next_reference(e.title, 0) || next_reference(e.username, 0) ||
                                 next_reference(e.password, 0) || next_reference(e.url, 0));
}

void yield_entry(KeePassEntry& e, RowSink& sink) {
    if (e.in_recycle_bin) {
        sink.skipped(Skipped::InTrash);
        return;
    }
    DropSet dropped = e.dropped;
    if (!e.title.empty() && !url_adds_nothing(e.title, e.url)) {
        dropped.set(static_cast<std::size_t>(Dropped::Urls));
    }
    if (!e.notes.empty()) {
        dropped.set(static_cast<std::size_t>(Dropped::Notes));
    }
    std::string service = e.title.empty() ? std::move(e.url) : std::move(e.title);
    sink.row({e.line, std::move(service), std::move(e.username), std::move(e.password)}, dropped);
}

}  // namespace

void yield_entries(const EntrySource& entries, RowSink& sink) {
    bool references = false;
    entries([&references](KeePassEntry&& e) { references = references || holds_reference(e); });
    if (!references) {
        entries([&sink](KeePassEntry&& e) { yield_entry(e, sink); });
        return;
    }
    std::vector<KeePassEntry> all;
    entries([&all](KeePassEntry&& e) { all.push_back(std::move(e)); });
    resolve_references(all);
    for (KeePassEntry& e : all) {
        yield_entry(e, sink);
    }
}

}  // namespace importer::readers
