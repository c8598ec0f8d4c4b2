#include "cli/sync/sync_command.h"

#include <iostream>
#include <sstream>

#include "cli/display.h"
#include "cli/sync/sync_folder.h"
#include "cli/sync/sync_run.h"

namespace cli {
namespace {

std::string summary(const std::string& name, const sync::ProfileSummary& p) {
    std::ostringstream line;
    line << escape_for_terminal(name) << ": " << p.added << " added, " << p.removed << " removed, "
         << p.conflicts << (p.conflicts == 1 ? " conflict kept" : " conflicts kept");
    for (const std::string& note : p.notes) {
        line << "; " << note;
    }
    return line.str();
}

}  // namespace

int sync_folder(const std::string& folder_name, bool dry_run) {
    const sync::SyncOutcome outcome =
        sync::run_sync(sync::checked_sync_folder(folder_name), dry_run, std::cerr);
    for (const auto& [name, profile] : outcome.profiles) {
        std::cout << summary(name, profile) << '\n';
    }
    if (dry_run) {
        std::cout << "dry run: nothing was changed\n";
    }
    std::cout << std::flush;
    return outcome.skipped ? 1 : 0;
}

}  // namespace cli
