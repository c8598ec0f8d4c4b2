#pragma once

#include <nlohmann/json_fwd.hpp>

namespace cli {

// Prints one JSON document on standard output. On a terminal every character beyond ASCII is written
// as a \u escape, so that no stored value can drive it; files and pipes get UTF-8. Bytes that are not
// UTF-8 become U+FFFD. The printed text is wiped afterwards, as it may hold passwords.
void print_json(const nlohmann::json& document);

}  // namespace cli
