// The completion scripts of bash, zsh and fish, written from the parser's model.

#include <sstream>

#include "cli/cli_error.h"
#include "cli/completion.h"

namespace cli {
namespace {

std::string joined(const std::vector<std::string>& words, const std::string& between = " ") {
    std::string out;
    for (const std::string& w : words) {
        out += (out.empty() ? "" : between) + w;
    }
    return out;
}

// A text inside single quotes of any of the three shells.
std::string quoted(const std::string& text, const std::string& quote_escape) {
    std::string out = "'";
    for (const char c : text) {
        out += c == '\'' ? quote_escape : std::string(1, c);
    }
    return out + "'";
}

std::vector<std::string> all_names(const std::vector<CompletionOption>& options, bool only_with_value) {
    std::vector<std::string> out;
    for (const CompletionOption& o : options) {
        if (!only_with_value || !o.value.empty()) {
            out.insert(out.end(), o.names.begin(), o.names.end());
        }
    }
    return out;
}

// How each shell completes a value of each kind; `words` stands for the FORMAT words.
struct ValueCompletion {
    const char* kind;
    const char* bash;
    const char* fish;
    const char* zsh;
};
constexpr ValueCompletion kValueCompletions[] = {
    {"FILE", "COMPREPLY=($(compgen -f -- \"$cur\")); return", " -r -F", ":file:_files"},
    {"DIR", "COMPREPLY=($(compgen -d -- \"$cur\")); return", " -x -a '(__fish_complete_directories)'",
     ":directory:_files -/"},
    {"FORMAT", "COMPREPLY=($(compgen -W \"words\" -- \"$cur\")); return", " -x -a 'words'",
     ":format:(words)"},
};

// The shell's completion of a value of `kind` (member `shell` of ValueCompletion); `other` for a value
// of any other kind.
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

// fish: one `complete` line per option, under the condition of its command.
std::string fish_option(const std::string& condition, const CompletionOption& o, const CompletionModel& m) {
    std::string line = "complete -c tessarine-cli" + condition;
    for (const std::string& n : o.names) {
        line += (n.rfind("--", 0) == 0 ? " -l " + n.substr(2) : " -s " + n.substr(1));
    }
    if (!o.value.empty()) {
        line += value_completion(o.value, &ValueCompletion::fish, " -x", m);
    }
    return line + " -d " + quoted(o.description, "\\'") + "\n";
}

std::string fish_script(const CompletionModel& m) {
    std::string s =
        "# fish completion for tessarine-cli (made by tessarine-cli completion fish)\n"
        "complete -c tessarine-cli -f\n";
    for (const CompletionOption& o : m.global) {
        s += fish_option("", o, m);
    }
    for (const CompletionCommand& c : m.commands) {
        s += "complete -c tessarine-cli -n __fish_use_subcommand -a " + c.name + " -d " +
             quoted(c.description, "\\'") + "\n";
        const std::string condition = " -n '__fish_seen_subcommand_from " + c.name + "'";
        for (const CompletionOption& o : c.options) {
            s += fish_option(condition, o, m);
        }
        if (c.positional == "FILE") {
            s += "complete -c tessarine-cli" + condition + " -F\n";
        }
    }
    return s;
}

// zsh: an _arguments specification per option, "(exclusions)"{names}"[description]:value:action".
std::string zsh_option(const CompletionOption& o, const CompletionModel& m) {
    std::string description;
    for (const char c : o.description) {
        description +=
            (c == '[' || c == ']' || c == ':' || c == '\\') ? std::string("\\") + c : std::string(1, c);
    }
    const std::string action =
        o.value.empty() ? "" : value_completion(o.value, &ValueCompletion::zsh, ":" + o.value + ": ", m);
    const std::string spec = "[" + description + "]" + action;
    if (o.names.size() == 1) {
        return "        " + quoted(o.names[0] + spec, "'\\''") + " \\\n";
    }
    const std::string names = joined(o.names);
    return "        " + quoted("(" + names + ")", "") + "{" + joined(o.names, ",") + "}" +
           quoted(spec, "'\\''") + " \\\n";
}

std::string zsh_script(const CompletionModel& m) {
    std::string s =
        "#compdef tessarine-cli\n# zsh completion for tessarine-cli (made by tessarine-cli completion zsh)\n"
        "_tessarine_cli() {\n    local curcontext=$curcontext state line\n    local -a commands=(\n";
    for (const CompletionCommand& c : m.commands) {
        s += "        " + quoted(c.name + ":" + c.description, "'\\''") + "\n";
    }
    s += "    )\n    _arguments -C \\\n";
    for (const CompletionOption& o : m.global) {
        s += zsh_option(o, m);
    }
    s += "        '1: :->command' '*:: :->args'\n    case $state in\n"
         "    command) _describe -t commands 'tessarine-cli command' commands ;;\n"
         "    args)\n        case $words[1] in\n";
    for (const CompletionCommand& c : m.commands) {
        s += "        " + c.name + ")\n            _arguments \\\n";
        for (const CompletionOption& o : c.options) {
            s += "    " + zsh_option(o, m);
        }
        s += std::string("            ") + (c.positional == "FILE" ? "'*:file:_files'" : "'*: :'") + " ;;\n";
    }
    return s + "        esac ;;\n    esac\n}\n_tessarine_cli \"$@\"\n";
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
