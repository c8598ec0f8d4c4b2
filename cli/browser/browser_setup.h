#pragma once

namespace cli {

struct BrowserSetup {
    bool firefox = false;  // neither: both
    bool chromium = false;
    bool force = false;  // replace another host's manifest, keeping a copy
    bool undo = false;   // remove ours and put back what was kept
};

// Writes (or with undo removes) the chosen browsers' manifests for the tessarine-browser-host beside
// this program. A manifest of another host stops it before anything is written, unless forced.
void browser_setup(const BrowserSetup& setup);

}  // namespace cli
