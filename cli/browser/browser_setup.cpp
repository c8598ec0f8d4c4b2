/*
 * Installs the browsers' host manifests, or takes them away again. Installing first finds the host
 * program, then checks every chosen browser, and only then moves a foreign manifest aside and
 * writes the new one. Undoing goes browser by browser, removing what names our host and renaming
 * the kept copy back. Whose a manifest is gets read from the file itself each time, so no other
 * record of an installation is needed.
 */
#include "cli/browser/browser_setup.h"

#include <unistd.h>

#include "cli/browser/manifests.h"
#include "cli/cli_error.h"
#include "cli/display.h"
#include "cli/output.h"
#include "vault/durable_file.h"

namespace cli {

namespace {

namespace fs = std::filesystem;

constexpr const char* kHostProgram = "tessarine-browser-host";

// The host installed beside this program, as the package installs both into one folder.
fs::path own_host() {
    std::error_code error;
    // The link gives the program's real path, so starting it through a symlink elsewhere still
    // leads to the folder it is installed in.
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    const fs::path host = self.parent_path() / kHostProgram;
    // The error is tested first: after a failed read `self` is empty, and the bare host name would
    // be looked for in the current directory.
    if (error || ::access(host.c_str(), X_OK) != 0) {
        throw CliError("no " + std::string(kHostProgram) + " beside this program, in " +
                       self.parent_path().string());
    }
    return host;
}

// Only the file name is compared, so a manifest for a host in another folder still counts as ours
// and may be rewritten. One that cannot be parsed gives an empty path and counts as another's.
bool ours(const fs::path& manifest) {
    return fs::path(manifest_host(manifest)).filename() == kHostProgram;
}

std::string owner_of(const fs::path& manifest) {
    const std::string host = manifest_host(manifest);
    return host.empty() ? "a host it does not name" : host;
}

void set_up(const BrowserFolder& folder, const fs::path& host) {
    // Our own manifest is never kept, or undoing would put it back. A copy already there is not
    // overwritten either.
    if (fs::exists(folder.manifest) && !ours(folder.manifest) && !fs::exists(kept_copy(folder.manifest))) {
        vault::rename_durably(folder.manifest, kept_copy(folder.manifest));
        // The owner is read from the copy, since the rename has left nothing at the old path.
        say(folder.browser + ": kept " + owner_of(kept_copy(folder.manifest)) + "'s manifest as " +
            kept_copy(folder.manifest).string());
    }
    fs::create_directories(folder.manifest.parent_path());
    vault::write_durably(folder.manifest, {manifest_text(folder, host)});
    say(folder.browser + ": wrote " + folder.manifest.string());
}

void undo(const BrowserFolder& folder) {
    const fs::path kept = kept_copy(folder.manifest);
    // A foreign manifest here was not written by us, so both it and any kept copy stay.
    if (fs::exists(folder.manifest) && !ours(folder.manifest)) {
        say(folder.browser + ": left " + folder.manifest.string() + " alone, it is " +
            owner_of(folder.manifest) + "'s");
        return;
    }
    if (fs::exists(folder.manifest)) {
        fs::remove(folder.manifest);
        say(folder.browser + ": removed " + folder.manifest.string());
    }
    // Reached even when no manifest was there to remove, so a kept copy still returns.
    if (fs::exists(kept)) {
        vault::rename_durably(kept, folder.manifest);
        say(folder.browser + ": put back " + owner_of(folder.manifest) + "'s manifest");
    }
}

}  // namespace

void browser_setup(const BrowserSetup& setup) {
    const auto folders = browser_folders(setup.firefox, setup.chromium);
    // Undoing comes before own_host(), so it works after the host program is gone.
    if (setup.undo) {
        for (const auto& folder : folders) {
            undo(folder);
        }
        return;
    }
    const fs::path host = own_host();
    // Every browser checked before any is written: a refusal leaves all as they were.
    for (const auto& folder : folders) {
        if (!setup.force && fs::exists(folder.manifest) && !ours(folder.manifest)) {
            throw CliError(
                folder.browser + "'s " + folder.manifest.string() + " is " + owner_of(folder.manifest) +
                "'s (KeePassXC's, when it names keepassxc-proxy); --force replaces it and keeps a copy "
                "that browser-setup --undo puts back");
        }
    }
    for (const auto& folder : folders) {
        set_up(folder, host);
    }
}

}  // namespace cli
