#pragma once

#include <string>
#include <vector>

namespace cli {

// Where the EFF large word list is looked for, in this order: the copy of Debian's diceware package
// where it is installed, then the copy installed beside this program (share/tessarine/ next to its
// bin/ folder, which the build tree has too).
std::vector<std::string> word_list_places();

// The words of the first place that holds a file; an error names the file and what is wrong with it,
// or every place looked in.
std::vector<std::string> load_word_list(const std::vector<std::string>& places = word_list_places());

}  // namespace cli
