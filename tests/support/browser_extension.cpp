#include "support/browser_extension.h"

#include <QProcessEnvironment>
#include <QTest>

using nlohmann::json;

BrowserExtension::BrowserExtension(const QString& runtime_dir) {
    client_id = browser::to_base64(browser::random_bytes(24));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (runtime_dir.isEmpty()) {
        env.remove("XDG_RUNTIME_DIR");
    } else {
        env.insert("XDG_RUNTIME_DIR", runtime_dir);
    }
    host.setProcessEnvironment(env);
    // As Firefox starts it: the manifest's path and the extension's id.
    host.start(TESSARINE_BROWSER_HOST, {"/manifest.json", "keepassxc-browser@keepassxc.org"});
    host.waitForStarted();
}

BrowserExtension::~BrowserExtension() {
    host.closeWriteChannel();
    if (!host.waitForFinished(3000)) {
        host.kill();
        host.waitForFinished();
    }
}

QString BrowserExtension::host_stderr() {
    return QString::fromUtf8(host.readAllStandardError());
}

void BrowserExtension::write_raw(const std::string& bytes) {
    const std::string frame = browser::frame_header(bytes.size()) + bytes;
    host.write(frame.data(), static_cast<qint64>(frame.size()));
}

std::optional<json> BrowserExtension::next_message(int ms) {
    std::optional<std::string> frame;
    (void)QTest::qWaitFor(
        [&] {
            const QByteArray bytes = host.readAllStandardOutput();
            from_host_.append(bytes.constData(), static_cast<std::size_t>(bytes.size()));
            frame = from_host_.next();
            return frame.has_value();
        },
        ms);
    if (!frame) {
        return std::nullopt;
    }
    return json::parse(*frame, nullptr, false);
}

namespace {
bool is_notice(const json& message) {
    const std::string action = message.is_object() ? message.value("action", "") : "";
    return (action == "database-locked" || action == "database-unlocked") && !message.contains("nonce");
}
}  // namespace

std::optional<json> BrowserExtension::next_reply(int ms) {
    if (!unclaimed_.empty()) {
        json reply = unclaimed_.front();
        unclaimed_.pop_front();
        return reply;
    }
    for (;;) {
        auto message = next_message(ms);
        if (!message || !is_notice(*message)) {
            return message;
        }
        notices_.push_back(*message);
    }
}

std::optional<json> BrowserExtension::next_notice(int ms) {
    while (notices_.empty()) {
        auto message = next_message(ms);
        if (!message) {
            return std::nullopt;
        }
        (is_notice(*message) ? notices_ : unclaimed_).push_back(*message);
    }
    json notice = notices_.front();
    notices_.pop_front();
    return notice;
}

json BrowserExtension::change_public_keys() {
    const std::string nonce = browser::to_base64(browser::random_bytes(24));
    write_raw(json{{"action", "change-public-keys"},
                   {"publicKey", public_key()},
                   {"nonce", nonce},
                   {"clientID", client_id}}
                  .dump());
    json reply = next_reply().value_or(json::object());
    if (reply.contains("publicKey")) {
        host_key_ = browser::from_base64(reply["publicKey"].get<std::string>()).value_or("");
    }
    return reply;
}

BrowserExtension::Answer BrowserExtension::send(const std::string& action, json message,
                                                std::optional<std::string> nonce,
                                                std::optional<std::string> header_nonce) {
    const std::string raw_nonce = nonce.value_or(browser::random_bytes(24));
    message["action"] = action;
    const std::string sealed =
        host_key_.empty() ? std::string("x") : keys_.seal(message.dump(), raw_nonce, host_key_);
    Answer answer;
    answer.sent_nonce = browser::to_base64(header_nonce.value_or(raw_nonce));
    write_raw(json{{"action", action},
                   {"message", browser::to_base64(sealed)},
                   {"nonce", answer.sent_nonce},
                   {"clientID", client_id}}
                  .dump());
    answer.reply = next_reply().value_or(json::object());
    if (answer.reply.contains("message") && answer.reply.contains("nonce")) {
        const auto reply_nonce = browser::from_base64(answer.reply["nonce"].get<std::string>());
        const auto opened =
            keys_.open(browser::from_base64(answer.reply["message"].get<std::string>()).value_or(""),
                       reply_nonce.value_or(""), host_key_);
        if (opened) {
            answer.message = json::parse(*opened, nullptr, false);
        }
    }
    return answer;
}

BrowserExtension::Answer BrowserExtension::associate() {
    const browser::BoxKeys identification;
    const std::string key = browser::to_base64(identification.public_key());
    Answer answer = send("associate", {{"key", public_key()}, {"idKey", key}});
    if (answer.message && answer.message->value("success", "") == "true") {
        id = answer.message->value("id", "");
        id_key = key;
    }
    return answer;
}
