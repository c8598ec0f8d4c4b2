#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "import/export_reader.h"

namespace importer::readers {

// An entry of a KeePassXC database as its exports hold it, before its field references are resolved.
struct KeePassEntry {
    std::size_t line = 0;
    std::string uuid;  // 32 hex digits; empty where the export has none (CSV)
    std::string title, username, password, url, notes;
    std::vector<std::string> other_values;  // the values of its further attributes
    DropSet dropped;
    bool in_recycle_bin = false;
};

using EachEntry = std::function<void(KeePassEntry&&)>;
// Every entry of an export, in file order, each handed to `each` as soon as it is read; callable
// more than once, reading the file again each time.
using EntrySource = std::function<void(const EachEntry& each)>;

// The entries of a KeePass XML document, in file order, those of its history left out. Throws
// ImportError naming the line of what is no such document, or holds values encrypted by a database.
void read_keepass_xml(std::string_view text, const EachEntry& each);

// Hands the entries to the sink: each in the recycle bin skipped, the others as rows whose service is
// the title, else the URL. The entries are read once to see whether any holds a reference and,
// unless one does, read again and handed on one at a time; only a file with references has all its
// entries held at once (EntryTable, keepassxc_entries.h). Each field reference {REF:X@Y:Z} in the
// title, username, password and URL of an entry is replaced by field X of the first entry, in file
// order, whose field Y (T title, U username, P password, A URL, N notes, I UUID in either case, O a
// further attribute) is exactly Z, as KeePassXC 2.7 resolves them: "{REF:" and the letters in
// capitals, history left out, references within the value found resolved in turn. Where KeePassXC
// puts an empty text or leaves the reference as it stands, this throws ImportError naming the line: a
// reference that finds no entry, or one that leads back to itself.
void yield_entries(const EntrySource& entries, RowSink& sink);

}  // namespace importer::readers
