#pragma once

// The browsers' host manifests that name tessarine-browser-host as the KeePassXC-Browser extension's
// host, in the user's own folders: the name the extension asks for, the host's path and the
// extension's ids. A manifest of that name that is another program's (KeePassXC's) is replaced only
// when asked, and kept aside so that undoing puts it back.

#include <filesystem>
#include <string>
#include <vector>

namespace cli {

inline constexpr const char* kHostName = "org.keepassxc.keepassxc_browser";

struct BrowserFolder {
    std::string browser;  // as the person reads it: "Firefox", "Chromium"
    std::filesystem::path manifest;
    bool firefox = false;  // allowed_extensions, else allowed_origins
};

// The manifests of the chosen browsers (both when neither is chosen), under HOME.
std::vector<BrowserFolder> browser_folders(bool firefox, bool chromium);

// The manifest's text for a host at `host`.
std::string manifest_text(const BrowserFolder& folder, const std::filesystem::path& host);

// The program a manifest names as its host; empty when it names none or cannot be read.
std::string manifest_host(const std::filesystem::path& manifest);

// Where a replaced manifest is kept: beside it, under a name no browser reads.
std::filesystem::path kept_copy(const std::filesystem::path& manifest);

}  // namespace cli
