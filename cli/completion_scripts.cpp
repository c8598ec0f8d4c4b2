// The completion scripts written from the parser's model: what the shells share, bash's script, and
// the choice of the shell (fish and zsh: completion_fish_zsh.cpp).

#include <sstream>

#include "cli/cli_error.h"
#include "cli/completion.h"
#include "cli/completion_parts.h"

namespace cli::completion_parts {

std::string joined(const std::vector<std::string>& words, const std::string& between) {
    std::string out;
    for (const std::string& w : words) {
        out += (out.empty() ? "" : between) + w;
    }
    return out;
}

std::string quoted(const std::string& text, const std::string& quote_escape) {
    std::string out = "'";
    for (const char c : text) {
        out += c == '\'' ? quote_escape : std::string(1, c);
    }
    return out + "'";
}

namespace {
constexpr ValueCompletion kValueCompletions[] = {
    {"FILE", "COMPREPLY=($(compgen -f -- \"$cur\")); return", " -r -F", ":file:_files"},
    {"DIR", "COMPREPLY=($(compgen -d -- \"$cur\")); return", " -x -a '(__fish_complete_directories)'",
     ":directory:_files -/"},
    {"FORMAT", "COMPREPLY=($(compgen -W \"words\" -- \"$cur\")); return", " -x -a 'words'",
     ":format:(words)"},
};
}  // namespace

std::string value_completion(const std::string& kind, const char* ValueCompletion::*shell,
                             const std::string& other, const CompletionModel& m) {
    for (const ValueCompletion& v : kValueCompletions) {
        if (kind == v.kind) {
            std::string action = v.*shell;
            const auto at = action.find("words");
            return at == std::string::npos ? action : action.replace(at, 5, joined(m.formats));
        }
    }
    return other;
}

}  // namespace cli::completion_parts

namespace cli {
namespace {

using namespace completion_parts;

std::vector<std::string> all_names(const std::vector<CompletionOption>& options, bool only_with_value) {
    std::vector<std::string> out;
    for (const CompletionOption& o : options) {
        if (!only_with_value || !o.value.empty()) {
            out.insert(out.end(), o.names.begin(), o.names.end());
        }
    }
    return out;
}

// bash: the value after an option of the command (or a global one), else the command's options.
std::string value_case(const std::string& command, const CompletionOption& o, const CompletionModel& m) {
    std::vector<std::string> patterns;
    for (const std::string& n : o.names) {
        patterns.push_back(command + ":" + n);
    }
    const std::string action = value_completion(o.value, &ValueCompletion::bash, "return", m);
    return "        " + joined(patterns, "|") + ") " + action + ";;\n";
}

std::string bash_script(const CompletionModel& m) {
    std::ostringstream s;
    std::vector<std::string> names;
    for (const CompletionCommand& c : m.commands) {
        names.push_back(c.name);
    }
    s << "# bash completion for tessarine-cli (made by tessarine-cli completion bash)\n"
      << "_tessarine_cli() {\n"
      << "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]} sub= i\n"
      << "    for ((i = 1; i < COMP_CWORD; i++)); do\n"
      << "        case ${COMP_WORDS[i]} in\n";
    const std::vector<std::string> global_values = all_names(m.global, true);
    if (!global_values.empty()) {
        s << "        " << joined(global_values, "|") << ") ((i++)) ;;\n";
    }
    s << "        -*) ;;\n"
      << "        *) sub=${COMP_WORDS[i]}; break ;;\n"
      << "        esac\n"
      << "    done\n"
      << "    case $sub:$prev in\n";
    for (const CompletionOption& o : m.global) {
        if (!o.value.empty()) {
            s << value_case("*", o, m);
        }
    }
    for (const CompletionCommand& c : m.commands) {
        for (const CompletionOption& o : c.options) {
            if (!o.value.empty()) {
                s << value_case(c.name, o, m);
            }
        }
    }
    s << "    esac\n"
      << "    local words=\"" << joined(all_names(m.global, false)) << "\"\n"
      << "    case $sub in\n"
      << "    '') [[ $cur == -* ]] || words=\"" << joined(names) << "\" ;;\n";
    for (const CompletionCommand& c : m.commands) {
        s << "    " << c.name << ") words+=\" " << joined(all_names(c.options, false)) << "\"";
        if (c.positional == "FILE") {
            s << "\n        [[ $cur == -* ]] || { COMPREPLY=($(compgen -f -- \"$cur\")); return; }";
        }
        s << " ;;\n";
    }
    s << "    esac\n"
      << "    COMPREPLY=($(compgen -W \"$words\" -- \"$cur\"))\n"
      << "}\n"
      << "complete -F _tessarine_cli tessarine-cli\n";
    return s.str();
}

}  // namespace

std::string completion_script(const CompletionModel& model, const std::string& shell) {
    if (shell == "bash") {
        return bash_script(model);
    }
    if (shell == "zsh") {
        return zsh_script(model);
    }
    if (shell == "fish") {
        return fish_script(model);
    }
    throw UsageError("no completion for the shell " + shell + "; there are bash, zsh and fish");
}

}  // namespace cli
