#pragma once

#include <string>
#include <string_view>

namespace cli {

// A stored value as one line of output: control characters and backslashes written as escapes
// (\t, \n, \r, \\, \xHH), so a value can neither break the line format nor send the terminal
// control sequences.
std::string for_display(std::string_view value);

}  // namespace cli
