// The completion scripts of fish and zsh, written from the parser's model.

#include "cli/completion_parts.h"

namespace cli::completion_parts {
namespace {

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

}  // namespace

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

namespace {

// zsh: one _arguments word per option, "(exclusions)"{names}"[description]:value:action".
std::string zsh_option(const CompletionOption& o, const CompletionModel& m) {
    std::string description;
    for (const char c : o.description) {
        description +=
            (c == '[' || c == ']' || c == ':' || c == '\\') ? std::string("\\") + c : std::string(1, c);
    }
    const std::string action =
        o.value.empty() ? "" : value_completion(o.value, &ValueCompletion::zsh, ":" + o.value + ": ", m);
    const std::string described = "[" + description + "]" + action;
    if (o.names.size() == 1) {
        return "        " + quoted(o.names[0] + described, "'\\''") + " \\\n";
    }
    const std::string names = joined(o.names);
    return "        " + quoted("(" + names + ")", "") + "{" + joined(o.names, ",") + "}" +
           quoted(described, "'\\''") + " \\\n";
}

}  // namespace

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

}  // namespace cli::completion_parts
