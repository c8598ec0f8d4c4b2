/*
 * Packs entries into one string buffer and reads their values back by offset. add() appends a byte
 * of presence bits and then the values that are not empty, each behind its length, while three
 * vectors keep the entry's start, line and flags under the same index. place() uses the bits to
 * reach a value, next_place() steps over one, and entry_of() leads from an offset back to its
 * entry, which works because entries are only appended, so their starts ascend. Views from value()
 * point into the buffer, so a later add() may invalidate them.
 */
#include "import/readers/keepassxc_entries.h"

#include <algorithm>
#include <limits>

#include "import/import_error.h"

namespace importer::readers {
namespace {

// The drops take the bits from 0 up, all below 15, so this bit is free and dropped() can mask it
// off again.
constexpr std::uint16_t kRecycleBin = 1u << 15;
static_assert(static_cast<std::size_t>(Dropped::Count) < 15, "the drops and the recycle bin fit 16 bits");

// A length in 7-bit groups, the low first, each but the last with its high bit set.
void append_length(std::string& text, std::size_t length) {
    // 300 goes out as 0xac (its low seven bits, 0x2c, with the high bit set) and then 0x02. The
    // test at the end lets even a length of 0 write its one byte.
    do {
        const auto low = static_cast<unsigned char>(length & 0x7f);
        length >>= 7;
        text += static_cast<char>(length > 0 ? low | 0x80 : low);
    } while (length > 0);
}

}  // namespace

void EntryTable::reserve(std::size_t entries, std::size_t bytes) {
    text_.reserve(bytes);
    first_.reserve(entries);
    lines_.reserve(entries);
    flags_.reserve(entries);
}

void EntryTable::add(const KeePassEntry& e) {
    const std::string* values[] = {&e.uuid, &e.title, &e.username, &e.password, &e.url, &e.notes};
    std::size_t bytes = 1;
    for (const std::string* v : values) {
        bytes += v->size() + 4;
    }
    for (const std::string& v : e.other_values) {
        bytes += v.size() + 4;
    }
    // No file within the import's limit comes near; the places are 32 bits.
    if (text_.size() + bytes >= kEmpty || e.line > std::numeric_limits<std::uint32_t>::max()) {
        // Thrown before anything is appended, so earlier entries stay whole.
        throw ImportError(e.line, "the entries are larger than any export of passwords");
    }
    // The start recorded is that of the byte of bits, so the values begin one byte later, where
    // place() starts counting.
    first_.push_back(static_cast<std::uint32_t>(text_.size()));
    unsigned held = 0;  // a bit for each value not empty, and one for further values
    for (std::size_t i = 0; i < kOthers; ++i) {
        held |= values[i]->empty() ? 0u : 1u << i;
    }
    const bool others = std::any_of(e.other_values.begin(), e.other_values.end(),
                                    [](const std::string& v) { return !v.empty(); });
    // An entry with just a title and a password gets bits 1 and 3, 0x0a. The six standard values
    // and the further ones need seven bits, so one byte is enough.
    text_ += static_cast<char>(held | (others ? 1u << kOthers : 0u));
    const auto append = [this](std::string_view v) {
        if (!v.empty()) {
            append_length(text_, v.size());
            text_ += v;
        }
    };
    for (const std::string* v : values) {
        append(*v);
    }
    for (const std::string& v : e.other_values) {
        append(v);
    }
    lines_.push_back(static_cast<std::uint32_t>(e.line));
    flags_.push_back(static_cast<std::uint16_t>(e.dropped.to_ulong() | (e.in_recycle_bin ? kRecycleBin : 0)));
}

EntryTable::Place EntryTable::place(std::size_t entry, Field field) const {
    const auto held = static_cast<unsigned char>(text_[first_[entry]]);
    if ((held & (1u << field)) == 0) {
        return kEmpty;
    }
    Place at = first_[entry] + 1;
    // Only values present take room, so only those are stepped over: for the password of an entry
    // with bits 0x0a, the title alone is skipped. For kOthers all six bits are walked.
    for (std::size_t i = 0; i < field; ++i) {
        at = (held & (1u << i)) != 0 ? next_place(at) : at;
    }
    return at;
}

std::string_view EntryTable::value(std::size_t entry, Field field) const {
    const Place at = place(entry, field);
    return at == kEmpty ? std::string_view() : value(at);
}

EntryTable::Place EntryTable::end_place(std::size_t entry) const {
    return entry + 1 < first_.size() ? first_[entry + 1] : static_cast<Place>(text_.size());
}

EntryTable::Place EntryTable::next_place(Place place) const {
    const std::string_view v = value(place);
    return static_cast<Place>(v.data() + v.size() - text_.data());
}

std::size_t EntryTable::entry_of(Place place) const {
    // The first start beyond the place belongs to the entry after the one wanted. With starts 0,
    // 20 and 50, place 21 gives index 2, less one is entry 1.
    return static_cast<std::size_t>(std::upper_bound(first_.begin(), first_.end(), place) - first_.begin()) -
           1;
}

std::string_view EntryTable::value(Place place) const {
    std::size_t length = 0;
    int shift = 0;
    std::size_t at = place;
    // Undoes append_length: 0xac gives 44, then 0x02 shifted by 7 adds 256, in all 300. The place
    // must be a real one, as kEmpty lies outside the buffer.
    for (;; shift += 7) {
        const auto byte = static_cast<unsigned char>(text_[at++]);
        length |= std::size_t{byte & 0x7fu} << shift;
        if ((byte & 0x80) == 0) {
            break;
        }
    }
    return std::string_view(text_).substr(at, length);
}

DropSet EntryTable::dropped(std::size_t entry) const {
    return DropSet(flags_[entry] & ~kRecycleBin);
}

bool EntryTable::in_recycle_bin(std::size_t entry) const {
    return (flags_[entry] & kRecycleBin) != 0;
}

}  // namespace importer::readers
