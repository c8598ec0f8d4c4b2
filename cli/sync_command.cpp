#include "cli/sync_command.h"

#include <malloc.h>

#include <iostream>
#include <sstream>

#include "cli/display.h"
#include "sync/sync_folder.h"
#include "sync/sync_run.h"

namespace cli {
namespace {

std::string summary(const std::string& name, const folder_sync::ProfileSummary& p) {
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
    // A sync reads and writes buffers of a snapshot's size one after the other: each is given back to
    // the system when done with, rather than left in the heap (where glibc, by default, puts the next
    // one once a first is freed), so that the run's peak stays near what it holds at once.
    ::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    // Every line said names files of the shared folder: escaped as any text from outside.
    const folder_sync::Say say = [](const std::string& line) {
        std::cerr << "tessarine-cli: " << escape_for_terminal(line) << '\n';
    };
    const folder_sync::SyncOutcome outcome =
        folder_sync::run_sync(folder_sync::checked_sync_folder(folder_name), dry_run, say);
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
