#pragma once

#include <string>
#include <string_view>

namespace cli {

// The one way a value reaches a terminal: every stored, imported or typed text that tessarine-cli
// prints goes through it. The value comes back as plain visible text on one line, with
//   \\ \t \n \r                  for a backslash, a tab, a line feed and a carriage return,
//   \xHH                         for any other C0 control, DEL, and each byte that is not UTF-8,
//   \u{HEX}                      for the C1 controls U+0080-U+009F (U+009B is a one-character CSI),
//                                the bidirectional controls U+061C, U+200E, U+200F, U+202A-U+202E,
//                                U+2066-U+2069, the zero-width characters U+200B-U+200D, U+2060,
//                                U+FEFF, the invisible operators U+2061-U+2064 and the line and
//                                paragraph separators U+2028, U+2029,
// so no value can send the terminal a control sequence, reorder or hide what is shown, or break the
// line format of ls and show. Everything else, any script and emoji included, is passed unchanged.
std::string escape_for_terminal(std::string_view value);

}  // namespace cli
