#pragma once

// The main() of the benchmark programs that run the real window in-process.

#include <filesystem>
#include <functional>

// Runs the registered benchmarks in an offscreen QApplication themed as the program is, with
// `scratch_root` set to a fresh temporary folder for their vaults and homes. `close_programs` runs
// after the last benchmark, so the programs they kept open go before that folder does.
int run_window_benchmarks(int argc, char** argv, const char* name, std::filesystem::path& scratch_root,
                          const std::function<void()>& close_programs);
