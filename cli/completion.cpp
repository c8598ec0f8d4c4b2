#include "cli/completion.h"

#include <CLI/CLI.hpp>

namespace cli {
namespace {

CompletionOption option_of(const CLI::Option& o) {
    CompletionOption out;
    for (const std::string& s : o.get_snames()) {
        out.names.push_back("-" + s);
    }
    for (const std::string& l : o.get_lnames()) {
        out.names.push_back("--" + l);
    }
    out.description = o.get_description();
    if (o.get_expected_min() > 0) {
        // The kind of value, without what validators add after a colon ("FORMAT:{auto,...}").
        const std::string type = o.get_type_name().substr(0, o.get_type_name().find(':'));
        out.value = type.empty() ? "TEXT" : type;
    }
    return out;
}

std::vector<CompletionOption> options_of(const CLI::App& app, std::string& positional) {
    std::vector<CompletionOption> out;
    for (const CLI::Option* o : app.get_options()) {
        if (o->get_positional()) {
            positional = o->get_type_name().substr(0, o->get_type_name().find(':'));
        } else {
            out.push_back(option_of(*o));
        }
    }
    return out;
}

}  // namespace

CompletionModel completion_model(CLI::App& app, std::vector<std::string> formats) {
    CompletionModel model;
    std::string unused;
    model.global = options_of(app, unused);
    for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
        CompletionCommand command{sub->get_name(), sub->get_description(), {}, {}};
        command.options = options_of(*sub, command.positional);
        model.commands.push_back(std::move(command));
    }
    model.formats = std::move(formats);
    return model;
}

}  // namespace cli
