#include "cli/usage.h"

namespace cli {
namespace {

constexpr char kNotShown[] = "not shown, in case it is a secret";

std::string option_name(const std::string& arg) {
    return arg.substr(0, arg.find('='));
}

bool is_option(const std::string& arg) {
    return arg.size() > 1 && arg[0] == '-';
}

// Whether some command, or the program itself, has an option of this name: only such a name is
// repeated, since a word that merely starts with '-' may be a password typed in the wrong place.
bool known_option(const CLI::App& app, const std::string& name) {
    for (const CLI::Option* option : app.get_options()) {
        if (option->check_name(name)) {
            return true;
        }
    }
    for (const CLI::App* sub : app.get_subcommands({})) {
        if (known_option(*sub, name)) {
            return true;
        }
    }
    return false;
}

std::string unknown_option(const CLI::App& app, const std::string& arg) {
    const std::string name = option_name(arg);
    return known_option(app, name) ? "unknown option " + name
                                   : std::string("an unknown option (") + kNotShown + ")";
}

std::string command_list(const CLI::App& app) {
    std::string list;
    for (const CLI::App* sub : app.get_subcommands({})) {
        list += (list.empty() ? "" : ", ") + sub->get_name();
    }
    return list;
}

// No command was recognised: say what stands where the command belongs, without repeating it.
std::string without_command(const CLI::App& app, const std::vector<std::string>& args) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "-C") {
            ++i;  // its folder
        } else if (arg.rfind("-C", 0) == 0 || arg == "--") {
            continue;
        } else if (is_option(arg)) {
            return unknown_option(app, arg) + "; tessarine-cli --help lists the options";
        } else {
            return std::string("unknown command (") + kNotShown + "); the commands are " + command_list(app);
        }
    }
    return "a command is required: " + command_list(app);
}

std::string extras(const CLI::App& app, const CLI::App& sub, const std::vector<std::string>& left_over) {
    std::size_t values = 0;
    for (const std::string& arg : left_over) {
        if (is_option(arg)) {
            return unknown_option(app, arg) + " for " + sub.get_name() + "; tessarine-cli " + sub.get_name() +
                   " --help lists its options";
        }
        ++values;
    }
    return sub.get_name() + ": " + std::to_string(values) + " argument" + (values == 1 ? "" : "s") +
           " more than it takes (" + kNotShown + "); tessarine-cli " + sub.get_name() +
           " --help shows what it takes";
}

// A flag written with a value (--password=x): named by what stands before the '='.
std::string wrong_value(const CLI::App& sub, const std::vector<std::string>& args) {
    for (const std::string& arg : args) {
        const CLI::Option* option = is_option(arg) && arg.find('=') != std::string::npos
                                        ? sub.get_option_no_throw(option_name(arg))
                                        : nullptr;
        if (option != nullptr && option->get_expected_max() == 0) {
            return option_name(arg) + " takes no value";
        }
    }
    return sub.get_name() + ": a value is not one its option takes (" + kNotShown + "); tessarine-cli " +
           sub.get_name() + " --help shows what it takes";
}

}  // namespace

std::string usage_message(const CLI::App& app, const CLI::ParseError& error,
                          const std::vector<std::string>& args) {
    const std::vector<CLI::App*> chosen = app.get_subcommands();
    if (chosen.empty() && (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr ||
                           dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr)) {
        return without_command(app, args);
    }
    // These messages are made of option names alone.
    if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr ||
        dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr ||
        dynamic_cast<const CLI::RequiresError*>(&error) != nullptr ||
        dynamic_cast<const CLI::ExcludesError*>(&error) != nullptr) {
        return error.what();
    }
    const CLI::App& sub = chosen.empty() ? app : *chosen.front();
    if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
        return extras(app, sub, app.remaining(true));
    }
    return wrong_value(sub, args);
}

}  // namespace cli
