/*
 * Knows where each browser looks for its host manifest, what the manifest says and how to read one
 * back. The folders come from the environment on each call, and the Firefox flag set with them
 * later decides which key lists the extension.
 */
#include "cli/browser/manifests.h"

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "cli/cli_error.h"

namespace cli {

namespace {

std::filesystem::path home() {
    const char* value = std::getenv("HOME");
    // A relative value would place manifests by the current directory, so it is refused like an
    // unset one.
    if (!value || value[0] != '/') {
        throw CliError("HOME is not set to a folder: the browsers' manifests are found under it");
    }
    return value;
}

// Chromium's folder follows XDG_CONFIG_HOME when it is set.
std::filesystem::path config_home() {
    const char* value = std::getenv("XDG_CONFIG_HOME");
    // An empty or relative value falls back to .config under HOME. With an absolute one, HOME is
    // not consulted here.
    return value && value[0] == '/' ? std::filesystem::path(value) : home() / ".config";
}

}  // namespace

std::vector<BrowserFolder> browser_folders(bool firefox, bool chromium) {
    // Neither flag and both flags give the same two folders, Firefox first.
    const bool both = !firefox && !chromium;
    const std::string file = std::string(kHostName) + ".json";
    std::vector<BrowserFolder> out;
    if (firefox || both) {
        out.push_back({"Firefox", home() / ".mozilla" / "native-messaging-hosts" / file, true});
    }
    if (chromium || both) {
        out.push_back({"Chromium", config_home() / "chromium" / "NativeMessagingHosts" / file, false});
    }
    return out;
}

std::string manifest_text(const BrowserFolder& folder, const std::filesystem::path& host) {
    // Each inner pair starts with a string, so nlohmann builds an object; the lists of plain
    // strings below become arrays.
    nlohmann::json manifest = {{"name", kHostName},
                               {"description", "Tessarine as the KeePassXC-Browser extension's host"},
                               {"path", host.string()},
                               {"type", "stdio"}};
    if (folder.firefox) {
        manifest["allowed_extensions"] = {"keepassxc-browser@keepassxc.org"};
    } else {
        // The extension's id in the Chrome Web Store, which Debian's build keeps through its key, and
        // in Microsoft's store.
        manifest["allowed_origins"] = {"chrome-extension://oboonakemofpalcgghocfoadofidjkkk/",
                                       "chrome-extension://pdffhmdngciaglkoonimfcmckehcpafo/"};
    }
    return manifest.dump(4) + "\n";
}

std::string manifest_host(const std::filesystem::path& manifest) {
    std::ifstream in(manifest);
    std::stringstream text;
    text << in.rdbuf();
    // The last argument turns parse exceptions off: a missing, empty or broken file yields a
    // discarded value, which is no object, and so an empty result.
    const auto parsed = nlohmann::json::parse(text.str(), nullptr, false);
    if (!parsed.is_object() || !parsed.contains("path") || !parsed["path"].is_string()) {
        return {};
    }
    return parsed["path"].get<std::string>();
}

std::filesystem::path kept_copy(const std::filesystem::path& manifest) {
    // The suffix follows the extension, giving
    // org.keepassxc.keepassxc_browser.json.before-tessarine. Staying in the same folder lets a
    // plain rename move it either way.
    return manifest.string() + ".before-tessarine";
}

}  // namespace cli
