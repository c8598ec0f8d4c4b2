#pragma once

#include <CLI/CLI.hpp>
#include <functional>

namespace cli {

// The generate subcommand and its options on `app`; when the command line chooses it, `chosen` is
// given what runs it.
void add_generate_command(CLI::App& app, const std::function<void(std::function<int()>)>& chosen);

}  // namespace cli
