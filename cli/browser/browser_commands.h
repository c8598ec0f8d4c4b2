#pragma once

#include <CLI/CLI.hpp>
#include <functional>

namespace cli {

// browser-setup, browser-list and browser-forget on `app`; when the command line chooses one, `chosen`
// is given what runs it.
void add_browser_commands(CLI::App& app, const std::function<void(std::function<int()>)>& chosen);

}  // namespace cli
