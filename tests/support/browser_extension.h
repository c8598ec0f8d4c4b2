#pragma once

// The KeePassXC-Browser extension as a test plays it: a browser host started as the browser starts
// it, spoken to over its standard input and output in native messages, with the extension's own keys
// and nonces. Waiting for an answer runs the event loop, so an in-process window can answer meanwhile.

#include <QProcess>
#include <QStringList>
#include <deque>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "browser/box.h"
#include "browser/frames.h"

class BrowserExtension {
public:
    // Starts the host with XDG_RUNTIME_DIR set to `runtime_dir` (unset when empty).
    explicit BrowserExtension(const QString& runtime_dir);
    ~BrowserExtension();

    // The key exchange; the host's answer as sent.
    nlohmann::json change_public_keys();
    // An encrypted request; the answer as sent (`reply`) and, when it holds a message, that message opened.
    struct Answer {
        nlohmann::json reply;
        std::optional<nlohmann::json> message;
        std::string sent_nonce;  // Base64
    };
    // `nonce` (raw bytes) seals the message, random when not given; `header_nonce` is the one the
    // request names, the same unless given.
    Answer send(const std::string& action, nlohmann::json message, std::optional<std::string> nonce = {},
                std::optional<std::string> header_nonce = {});
    // Associates under a new identification key; the box must be answered meanwhile.
    Answer associate();
    // A native message of any bytes, and the next message back (nothing when none comes within `ms`).
    void write_raw(const std::string& bytes);
    std::optional<nlohmann::json> next_message(int ms = 5000);
    // The next answer to a request, the notices of the vault locking and unlocking kept aside meanwhile,
    // as the extension matches answers to its requests; and the next of those notices.
    std::optional<nlohmann::json> next_reply(int ms = 5000);
    std::optional<nlohmann::json> next_notice(int ms = 5000);

    // The association the extension keeps after `associate`.
    std::string id;
    std::string id_key;
    std::string public_key() const { return browser::to_base64(keys_.public_key()); }
    std::string client_id;
    QProcess host;
    QString host_stderr();

private:
    browser::BoxKeys keys_;
    std::string host_key_;
    browser::FrameBuffer from_host_{16 * 1024 * 1024};
    std::deque<nlohmann::json> notices_;
    std::deque<nlohmann::json> unclaimed_;  // answers that came while a notice was awaited
};
