#pragma once

#include <cstddef>

namespace importer {

// The largest export an import reads. The file is held whole while its rows are read, so the import
// takes about the file's size in memory and some tens of megabytes per million rows besides; an
// export of a million logins with URLs and notes comes to a few hundred megabytes as CSV and more as
// XML, while a file larger than this is surely no export of passwords.
inline constexpr std::size_t kMaxImportBytes = std::size_t{1} << 30;

}  // namespace importer

// What an export may hold at most, whatever its format. Each reader refuses more with an error naming
// the line, so that an import takes a few times its file's size in memory at most, on any file up to
// the import's limit: no export of passwords comes near these.
namespace importer::limits {

// One CSV record (one line, or several for a quoted field with line breaks), and so any of its fields.
inline constexpr std::size_t kRecordBytes = std::size_t{16} << 20;
// The fields of one CSV record.
inline constexpr std::size_t kFields = 1024;
// One value of a JSON or XML document: a string, or the text of an element.
inline constexpr std::size_t kValueBytes = std::size_t{16} << 20;
// JSON arrays and objects, or XML elements, one inside another.
inline constexpr std::size_t kNesting = 64;
// The values (strings, numbers, arrays, objects, ...) of one item of a JSON export, and those of the
// document around its items; the attributes of one entry of an XML export.
inline constexpr std::size_t kItemValues = 100'000;

}  // namespace importer::limits
