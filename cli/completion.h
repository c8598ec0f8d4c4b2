#pragma once

#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace cli {

// What a shell needs to complete the command line: made from the parser itself, so the completion
// offers exactly the commands and options tessarine-cli has.
struct CompletionOption {
    std::vector<std::string> names;  // "-p", "--profile"
    std::string description;
    std::string value;  // empty for a flag; FILE, DIR, a word list's name, or any other kind of value
};
struct CompletionCommand {
    std::string name, description;
    std::vector<CompletionOption> options;
    std::string positional;  // the kind of its last positional argument ("FILE" completes files)
};
struct CompletionModel {
    std::vector<CompletionOption> global;
    std::vector<CompletionCommand> commands;
    std::vector<std::string> formats;  // the words of a FORMAT value
};

CompletionModel completion_model(CLI::App& app, std::vector<std::string> formats);

// The completion script for `shell`: "bash", "zsh" or "fish".
std::string completion_script(const CompletionModel& model, const std::string& shell);

}  // namespace cli
