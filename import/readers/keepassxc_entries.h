#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "import/readers/keepassxc.h"

namespace importer::readers {

// Every entry of a file, held while its field references are resolved: in one buffer, each entry as a
// byte saying which of its values are not empty, then those values, each after its length (one byte
// below 128), and 10 bytes an entry besides; so that a file of many small or empty entries takes
// about twice its size (a list of entries took some 500 bytes an entry).
class EntryTable {
public:
    // The values of an entry, in this order; its further attributes' values follow.
    enum Field : std::size_t { kUuid, kTitle, kUsername, kPassword, kUrl, kNotes, kOthers };
    // Where a value that is not empty is: the offset of its length in the buffer.
    using Place = std::uint32_t;
    static constexpr Place kEmpty = ~Place{0};

    void reserve(std::size_t entries, std::size_t bytes);
    void add(const KeePassEntry& e);

    std::size_t size() const { return first_.size(); }
    Place place(std::size_t entry, Field field) const;  // kEmpty for an empty value
    // The further attributes' values that are not empty: from `place(entry, kOthers)` (kEmpty for none)
    // up to `end_place(entry)`, each at the `next_place` of the one before.
    Place end_place(std::size_t entry) const;
    Place next_place(Place place) const;
    std::size_t entry_of(Place place) const;
    std::string_view value(Place place) const;
    std::string_view value(std::size_t entry, Field field) const;

    std::size_t line(std::size_t entry) const { return lines_[entry]; }
    DropSet dropped(std::size_t entry) const;
    bool in_recycle_bin(std::size_t entry) const;

private:
    std::string text_;
    std::vector<std::uint32_t> first_;  // where each entry's first value is
    std::vector<std::uint32_t> lines_;
    std::vector<std::uint16_t> flags_;  // what it drops, and whether it is in the recycle bin
};

}  // namespace importer::readers
