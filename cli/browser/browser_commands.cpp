// The browser commands: the host manifests, and the browsers a profile has let in.

#include "cli/browser/browser_commands.h"

#include <iostream>
#include <memory>

#include "browser/associations.h"
#include "cli/browser/browser_setup.h"
#include "cli/cli_error.h"
#include "cli/display.h"
#include "cli/output.h"
#include "cli/session.h"

namespace cli {

namespace {

// CLI11 writes each option straight into these fields as it parses, so one object serves all three
// commands. A field that the chosen command has no option for keeps its default.
struct BrowserRequest {
    BrowserSetup setup;
    std::string profile;
    std::string name;
};

// Names are gathered before anything is written, so a failed login or load prints no partial list.
int list(const BrowserRequest& r) {
    Session s = log_in_to(r.profile);
    std::string out;
    for (const auto& association : browser::load_associations(s.vault.cipher, s.owner)) {
        out += escape_for_terminal(association.name) + "\n";
    }
    std::cout << out << std::flush;
    return 0;
}

int forget(const BrowserRequest& r) {
    Session s = log_in_to(r.profile);
    // A false result means that no association of that name was there. It becomes an error, so a
    // mistyped name is not reported as forgotten.
    if (!browser::forget_association(s.vault.cipher, s.owner, r.name)) {
        throw CliError("no browser named " + r.name + " was let in to " + r.profile);
    }
    say("forgot the browser " + escape_for_terminal(r.name));
    return 0;
}

}  // namespace

// Parsing only picks the command: each callback wraps its work in a function and hands that to
// `chosen`, whose owner decides when to run it and gets the exit status back.
void add_browser_commands(CLI::App& app, const std::function<void(std::function<int()>)>& chosen) {
    auto r = std::make_shared<BrowserRequest>();
    auto* setup = app.add_subcommand(
        "browser-setup",
        "The browsers' manifests that let the KeePassXC-Browser extension fill from Tessarine");
    // The lambdas copy the shared pointer because the options hold references into `*r`, which
    // must outlive this function.
    setup->callback([r, chosen] {
        chosen([r] {
            // Failure comes out of browser_setup as an exception, so returning at all means status
            // 0.
            browser_setup(r->setup);
            return 0;
        });
    });
    setup->add_flag("--firefox", r->setup.firefox, "Firefox's manifest (neither: both)");
    setup->add_flag("--chromium", r->setup.chromium, "Chromium's manifest (neither: both)");
    setup->add_flag("--force", r->setup.force, "replace another host's manifest, keeping a copy for --undo");
    setup->add_flag("--undo", r->setup.undo, "remove Tessarine's manifests and put back the copies kept");

    auto* list_command = app.add_subcommand("browser-list", "The browsers the profile has let in, by name");
    list_command->callback([r, chosen] { chosen([r] { return list(*r); }); });
    list_command->add_option("-p,--profile", r->profile, "the profile, whose master password is then read")
        ->required();

    auto* forget_command = app.add_subcommand(
        "browser-forget", "Forgets a browser the profile has let in: it gets nothing more");
    forget_command->callback([r, chosen] { chosen([r] { return forget(*r); }); });
    forget_command->add_option("-p,--profile", r->profile, "the profile, whose master password is then read")
        ->required();
    // A name without dashes makes this a positional argument, taken after the options or between
    // them.
    forget_command->add_option("NAME", r->name, "the browser's name, as browser-list shows it")->required();
}

}  // namespace cli
