#pragma once

#include <string>
#include <string_view>

namespace cli {

// The whole contents of a file to import; an error names the file and the reason. Files above 256 MiB
// are refused rather than read: no export of a password manager comes near that.
std::string read_whole_file(const std::string& path);

// Writes `text` to a new file readable by its owner alone (0600). An existing file is replaced only
// with `replace`, and then atomically: the text goes to a private file beside it first. Nothing is
// left behind when writing fails.
void write_private_file(const std::string& path, std::string_view text, bool replace);

}  // namespace cli
