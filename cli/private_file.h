#pragma once

#include <cstddef>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

#include "import/import_limits.h"
#include "vault/wiped.h"

namespace cli {

using importer::kMaxImportBytes;

// The whole contents of a file to import, read(2) into a text that wipes itself; an error names the
// file and the reason. Files above kMaxImportBytes are refused rather than read whole.
vault::Wiped read_whole_file(const std::string& path);

// Writes `text` to a new file readable by its owner alone (0600). An existing file is replaced only
// with `replace`, and then as vault::DurableFile replaces it. Nothing is left behind when writing fails.
void write_private_file(const std::string& path, std::string_view text, bool replace);

}  // namespace cli
