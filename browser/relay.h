#pragma once

// The browser host: started by the browser, it passes each message from its standard input to the
// window and each of the window's to its standard output. It holds no key and reads no vault. Whatever
// it cannot pass on it answers itself with the extension's error, at once, so that the extension never
// waits on it: with no window to reach, the vault is "not opened".

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "browser/frames.h"

namespace browser {

class Relay {
public:
    Relay(int input, int output, std::optional<std::filesystem::path> socket);
    ~Relay();
    Relay(const Relay&) = delete;
    Relay& operator=(const Relay&) = delete;

    // Until the browser closes the host's input, or the window it was speaking to goes (the browser
    // then starts another host, whose keys a new window can know). The exit status.
    int run();

private:
    bool from_browser();
    bool from_window();
    void pass_to_window(std::string& message);
    void answer_pending();
    bool to_browser(std::string_view message);

    int input_;
    int output_;
    std::optional<std::filesystem::path> socket_;
    int window_ = -1;
    FrameBuffer from_window_{kMaxMessage};
    // The requests the window has not answered yet, by the nonce of their answer.
    std::map<std::string, std::string> pending_;
};

}  // namespace browser
