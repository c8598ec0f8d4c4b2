#pragma once

#include <cstddef>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

#include "vault/wiped.h"

namespace cli {

// The largest export an import reads. The file is held whole while its rows are read, so the import
// takes about the file's size in memory and some tens of megabytes per million rows besides; an
// export of a million logins with URLs and notes comes to a few hundred megabytes as CSV and more as
// XML, while a file larger than this is surely no export of passwords.
constexpr std::size_t kMaxImportBytes = std::size_t{1} << 30;

// The whole contents of a file to import, read(2) into a text that wipes itself; an error names the
// file and the reason. Files above kMaxImportBytes are refused rather than read whole.
vault::Wiped read_whole_file(const std::string& path);

// Writes `text` to a new file readable by its owner alone (0600). An existing file is replaced only
// with `replace`, and then as vault::DurableFile replaces it. Nothing is left behind when writing fails.
void write_private_file(const std::string& path, std::string_view text, bool replace);

}  // namespace cli
