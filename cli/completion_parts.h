#pragma once

// What the script writers of the three shells share (completion_scripts.cpp).

#include <string>
#include <vector>

#include "cli/completion.h"

namespace cli::completion_parts {

std::string joined(const std::vector<std::string>& words, const std::string& between = " ");
// A text inside single quotes of any of the three shells.
std::string quoted(const std::string& text, const std::string& quote_escape);

// How each shell completes a value of each kind; `words` stands for the FORMAT words.
struct ValueCompletion {
    const char* kind;
    const char* bash;
    const char* fish;
    const char* zsh;
};
// The shell's completion of a value of `kind` (member `shell` of ValueCompletion); `other` for a value
// of any other kind.
std::string value_completion(const std::string& kind, const char* ValueCompletion::*shell,
                             const std::string& other, const CompletionModel& m);

std::string fish_script(const CompletionModel& m);
std::string zsh_script(const CompletionModel& m);

}  // namespace cli::completion_parts
