#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

namespace cli {

// The one line a usage error gets, for what the parser refused in `args` (the command line without
// the program's name). It names commands and options, never a value given to one: a value put in the
// wrong place may be a password. The caller escapes it for the terminal, as every message.
std::string usage_message(const CLI::App& app, const CLI::ParseError& error,
                          const std::vector<std::string>& args);

}  // namespace cli
