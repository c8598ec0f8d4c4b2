#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "import/export_reader.h"

namespace importer {

// The names --format takes, "auto" first.
const std::vector<std::string>& format_names();
Format format_named(const std::string& name);

// How many items of an export had each kind of thing the records do not keep.
struct DropCounts {
    std::array<std::size_t, static_cast<std::size_t>(Dropped::Count)> of{};
    void add(const DropSet& dropped);
    bool any() const;
    // "notes of 12 records, URLs of 30 (the title is the service), TOTP secrets of 3", empty for none.
    std::string describe() const;
};

struct ParsedExport {
    Format format = Format::Auto;
    std::vector<ImportRow> rows;
    std::size_t not_logins = 0;  // notes, cards, identities and the like
    std::size_t in_trash = 0;    // a recycle bin's or a trash's items
    DropCounts dropped;
};

// The logins of a whole export file, read by the reader `format` names or, for Auto, the one whose
// exact header or document structure the file has. Throws ImportError naming the line for text that is
// not UTF-8, a file no reader recognises (the message lists those known) and whatever the reader
// cannot read.
ParsedExport parse_export(std::string_view text, Format format);
// The same, each login handed to `each` as soon as it is read rather than kept: the counts come back
// and the rows stay empty, so a large export never has all its logins in memory at once.
ParsedExport parse_export(std::string_view text, Format format, const std::function<void(ImportRow&&)>& each);

}  // namespace importer
