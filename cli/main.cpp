// tessarine-cli: the command-line companion of Tessarine, on the same vault and by the same rules.

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstring>
#include <functional>
#include <iostream>

#include "cli/arguments.h"
#include "cli/browser/browser_commands.h"
#include "cli/cli_error.h"
#include "cli/commands.h"
#include "cli/completion.h"
#include "cli/display.h"
#include "cli/generate_command.h"
#include "cli/output.h"
#include "cli/password_file.h"
#include "cli/session.h"
#include "cli/sync_command.h"
#include "cli/usage.h"
#include "vault/hardening.h"

namespace {

constexpr int kFailure = 1;
constexpr int kUsage = 2;

// What the command line asked for, filled in by the parser.
struct Request {
    std::string directory;
    std::string profile;
    std::string name, service, username, file, output, format = "auto", record, text, breached;
    bool show_password = false, generate = false, read_password = false, force = false, dry_run = false;
    bool strict = false, json = false, quiet = false;
    cli::ClipChoice clip;
    std::string timeout = std::to_string(cli::ClipChoice{}.seconds);
    std::string password_file;
    std::optional<std::string> new_service, new_username;
    std::string shell;
    std::function<int()> run;
};

CLI::App* subcommand(CLI::App& app, Request& r, const char* name, const char* about,
                     std::function<int()> run) {
    CLI::App* sub = app.add_subcommand(name, about);
    sub->callback([&r, run = std::move(run)] { r.run = run; });
    return sub;
}

void add_profile_option(CLI::App* sub, Request& r) {
    sub->add_option("-p,--profile", r.profile, "the profile, whose master password is then read")->required();
}

void add_record_option(CLI::App* sub, Request& r) {
    sub->add_option("RECORD", r.record, "the record's id, as ls lists it, or its service's name")
        ->required()
        ->type_name("ID|SERVICE")
        ->check(CLI::Validator([](std::string& v) { return v.empty() ? "an empty record name" : ""; }, ""));
}

void add_json_flag(CLI::App* sub, Request& r) {
    sub->add_flag("--json", r.json, "one JSON document in place of the lines");
}

template <typename F>
std::function<int()> done(F&& f) {
    return [f = std::forward<F>(f)] {
        f();
        return 0;
    };
}

void add_record_commands(CLI::App& app, Request& r) {
    auto* ls = subcommand(app, r, "ls", "One line per record: id, service and username, tab-separated",
                          done([&r] { cli::list_records(r.profile, r.json); }));
    add_profile_option(ls, r);
    add_json_flag(ls, r);

    auto* search = subcommand(app, r, "search", "The records whose service or username contains TEXT, as ls",
                              done([&r] { cli::search_records(r.profile, r.text, r.json); }));
    add_profile_option(search, r);
    search->add_option("TEXT", r.text, "compared ignoring case and accents' encoding")->required();
    add_json_flag(search, r);

    auto* show = subcommand(app, r, "show", "A record's service and username, and its password when asked",
                            done([&r] { cli::show_record(r.profile, r.record, r.show_password, r.json); }));
    add_profile_option(show, r);
    add_record_option(show, r);
    show->add_flag("--show-password", r.show_password, "also print the password");
    add_json_flag(show, r);

    auto* clip =
        subcommand(app, r, "clip", "A record's password on the clipboard, cleared after a while", [&r] {
            r.clip.seconds = static_cast<unsigned>(cli::whole_number(r.timeout, "--timeout", 0, 86400));
            return cli::clip(r.profile, r.record, r.clip);
        });
    add_profile_option(clip, r);
    add_record_option(clip, r);
    clip->add_flag("--username", r.clip.username, "the username instead of the password");
    clip->add_option("--timeout", r.timeout, "seconds until it is cleared, up to 86400; 0: never")
        ->capture_default_str()
        ->type_name("INT");

    auto* add = subcommand(app, r, "add", "A new record; its password is read as the master password is",
                           done([&r] { cli::add_record(r.profile, r.service, r.username, r.generate); }));
    add_profile_option(add, r);
    add->add_option("SERVICE", r.service, "the service or website")->required();
    add->add_option("USERNAME", r.username, "the username")->required();
    add->add_flag("--generate", r.generate, "a suggested password instead of one read");

    auto* edit =
        subcommand(app, r, "edit", "Changes a record of the profile", done([&r] {
                       cli::edit_record(r.profile, r.record,
                                        {r.new_service, r.new_username, r.read_password, r.generate});
                   }));
    add_profile_option(edit, r);
    add_record_option(edit, r);
    edit->add_option("--service", r.new_service, "the new service");
    edit->add_option("--username", r.new_username, "the new username");
    auto* read =
        edit->add_flag("--password", r.read_password, "a new password, read as the master password is");
    edit->add_flag("--generate", r.generate, "a new, suggested password")->excludes(read);

    auto* rm = subcommand(app, r, "rm", "Removes a record of the profile",
                          done([&r] { cli::remove_record(r.profile, r.record); }));
    add_profile_option(rm, r);
    add_record_option(rm, r);
}

void add_vault_commands(CLI::App& app, Request& r) {
    auto* profile = subcommand(app, r, "profile-add",
                               "Creates a profile; its master password is read twice on a terminal",
                               done([&r] { cli::profile_add(r.name); }));
    profile->add_option("NAME", r.name, "the profile's name")->required();

    cli::add_generate_command(app, [&r](std::function<int()> run) { r.run = std::move(run); });

    auto* import = subcommand(
        app, r, "import", "Imports the export of a password manager or browser, or of Tessarine", done([&r] {
            cli::import_file(r.profile, r.file, {cli::format_option(r.format), r.strict});
        }));
    add_profile_option(import, r);
    import
        ->add_option("FILE", r.file,
                     "the exported file: CSV, JSON or XML; - for standard input, after the master password")
        ->required()
        ->type_name("FILE");
    import->add_option("--format", r.format, "the exporter; auto tells them apart by the header or document")
        ->capture_default_str()
        ->type_name("FORMAT");
    import->add_flag("--strict", r.strict, "import nothing when anything of the file would not be kept");

    auto* exp = subcommand(app, r, "export", "The profile's records as CSV: service,username,password",
                           [&r] { return cli::export_records(r.profile, r.output, r.force) ? 0 : kFailure; });
    add_profile_option(exp, r);
    exp->add_option("-o,--output", r.output,
                    "a new file, made readable by you alone; - or none for standard output")
        ->type_name("FILE");
    exp->add_flag("--force", r.force, "replace the file when it exists");

    auto* analyze = subcommand(app, r, "analyze", "Reused, weak and empty passwords of the profile", [&r] {
        const bool complete = r.breached.empty() ? cli::analyze(r.profile, r.json)
                                                 : cli::analyze_breached(r.profile, r.breached, r.json);
        return complete ? 0 : kFailure;
    });
    add_profile_option(analyze, r);
    add_json_flag(analyze, r);
    analyze
        ->add_option("--breached", r.breached,
                     "instead, the passwords found in this Pwned Passwords file or folder of range files")
        ->type_name("FILE");

    auto* check =
        subcommand(app, r, "check", "Counts, the database's integrity and every token under the vault key",
                   [&r] { return cli::check(r.json) ? 0 : kFailure; });
    add_json_flag(check, r);
}

// The completion scripts are written from the parser itself, so they offer what it accepts.
void add_completion_command(CLI::App& app, Request& r) {
    auto* completion = subcommand(app, r, "completion", "The completion script of a shell: bash, zsh or fish",
                                  done([&app, &r] {
                                      std::cout << cli::completion_script(
                                          cli::completion_model(app, importer::format_names()), r.shell);
                                  }));
    completion->add_option("SHELL", r.shell, "bash, zsh or fish")
        ->required()
        ->check(CLI::IsMember({"bash", "zsh", "fish"}));
}

void add_global_options(CLI::App& app, Request& r) {
    app.add_option("-C", r.directory, "work as if started in DIR")->type_name("DIR");
    app.add_flag("-q,--quiet", r.quiet, "no confirmations: only results, warnings and errors");
    app.add_option("--password-file", r.password_file,
                   "the master password: the first line of FILE, yours alone (mode 600)")
        ->type_name("FILE");
}

void add_sync_command(CLI::App& app, Request& r) {
    auto* sync =
        subcommand(app, r, "sync", "Merges the vault with the other machines' through a synced folder",
                   [&r] { return cli::sync_folder(r.file, r.dry_run); });
    sync->add_option("DIR", r.file, "the folder a sync tool keeps the same on every machine")->required();
    sync->add_flag("--dry-run", r.dry_run, "print what would change, and change nothing");
}

void enter_directory(const std::string& directory) {
    if (!directory.empty() && ::chdir(directory.c_str()) != 0) {
        throw cli::CliError("cannot enter " + directory + ": " + std::strerror(errno));
    }
}

int fail(int status, const std::string& message) {
    // Messages may quote a name, an argument or a line of a file: escaped like every value shown.
    std::cerr << "tessarine-cli: " << cli::escape_for_terminal(message) << std::endl;
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    if (!vault::harden_process("tessarine-cli")) {
        return kFailure;
    }
    CLI::App app("The command-line companion of Tessarine: the vault of the working directory",
                 "tessarine-cli");
    Request request;
    app.set_version_flag("--version", "tessarine-cli " TESSARINE_VERSION);
    add_global_options(app, request);
    app.require_subcommand(1);
    app.fallthrough();
    add_vault_commands(app, request);
    add_record_commands(app, request);
    add_sync_command(app, request);
    cli::add_browser_commands(app, [&request](std::function<int()> run) { request.run = std::move(run); });
    add_completion_command(app, request);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) {
            return app.exit(e);  // --help and --version
        }
        return fail(kUsage, cli::usage_message(app, e, std::vector<std::string>(argv + 1, argv + argc)));
    }
    try {
        enter_directory(request.directory);
        cli::set_quiet(request.quiet);
        cli::set_master_password_file(request.password_file);
        return request.run();
    } catch (const cli::UsageError& e) {
        return fail(kUsage, e.what());
    } catch (const vault::DatabaseError& e) {
        return fail(kFailure, cli::database_failure_message(e));
    } catch (const std::exception& e) {
        return fail(kFailure, e.what());
    }
}
