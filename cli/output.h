#pragma once

#include <string>

namespace cli {

// Whether confirmations are printed: -q/--quiet leaves standard output to results and errors alone.
void set_quiet(bool quiet);
bool quiet();
// A confirmation ("added record 3"), one line on standard output unless quiet.
void say(const std::string& line);

}  // namespace cli
