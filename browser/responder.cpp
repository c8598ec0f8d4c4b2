/*
 * Answers the extension's requests, from JSON text to JSON text. change-public-keys is answered in
 * the clear and makes a session for the client id; other known actions need that session, which
 * opens the request and seals the reply. In between, the nonce is checked against those already
 * used, the vault must be open, and the handler from find_action does the work. Failures come back
 * through error_reply as unencrypted errors, so a client without working keys can still read them.
 */
#include "browser/responder.h"

#include <iostream>
#include <nlohmann/json.hpp>

#include "browser/actions.h"
#include "browser/frames.h"

namespace browser {

using nlohmann::json;

struct Responder::Request {
    json outer;
    std::string action;
    std::optional<std::string> nonce;  // the request's nonce, when it is one
    std::string client_id;
};

namespace {

const char* error_text(Error code) {
    switch (code) {
        case Error::database_not_opened:
            return "Database not opened";
        case Error::client_public_key_not_received:
            return "Client public key not received";
        case Error::cannot_decrypt_message:
            return "Cannot decrypt message";
        case Error::action_cancelled_or_denied:
            return "Action cancelled or denied";
        case Error::association_failed:
            return "Association failed";
        case Error::incorrect_action:
            return "Incorrect action";
        case Error::empty_message_received:
            return "Empty message received";
        case Error::no_url_provided:
            return "No URL provided";
        case Error::no_logins_found:
            return "No logins found";
        case Error::unknown:
            // Leaves the switch for the general text below, which also serves a value outside the
            // listed cases.
            break;
    }
    return "Unknown error";
}

std::string text_member(const json& object, const char* name) {
    const auto it = object.find(name);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Every text in a message overwritten before it goes: passwords travel in them.
void wipe_texts(json& value) {
    if (value.is_string()) {
        wipe(value.get_ref<std::string&>());
    } else if (value.is_structured()) {
        for (auto& item : value) {
            wipe_texts(item);
        }
    }
}

// What an answer repeats of its request (its action, its id) is short, so that no request can make its
// answer longer than a browser takes.
constexpr std::size_t kMaxEchoed = 64;

// Replies carry the request's own id when it gave one: the extension matches errors by it.
void add_request_id(json& reply, const json& request) {
    // An id of 64 bytes is repeated; one of 65 is left out, not cut, since a shortened id would
    // match nothing.
    if (const std::string id = text_member(request, "requestID"); !id.empty() && id.size() <= kMaxEchoed) {
        reply["requestID"] = id;
    }
}

}  // namespace

// Builds an error from the raw request text and is called even when that text is not JSON: parsing
// gives a discarded value instead of throwing, and the reply then has just the code and its text.
// The code is sent as a decimal string.
std::string Responder::error_reply(std::string_view request_text, Error code) {
    const json request = json::parse(request_text, nullptr, false);
    json reply = {{"errorCode", std::to_string(static_cast<int>(code))}, {"error", error_text(code)}};
    if (request.is_object()) {
        const std::string action = text_member(request, "action");
        reply["action"] = action.size() <= kMaxEchoed ? action : std::string();
        const auto nonce = from_base64(text_member(request, "nonce"));
        // The answer's nonce lets both the extension and Relay tell which request failed; without
        // a proper request nonce the member is left out.
        if (nonce && nonce->size() == kNonceSize) {
            reply["nonce"] = to_base64(incremented(*nonce));
        }
        add_request_id(reply, request);
    }
    return reply.dump();
}

std::string Responder::locked_notice() {
    // The inner braces form one name and value, so this is an object with a single member. It has
    // no nonce because it answers no request.
    return json{{"action", "database-locked"}}.dump();
}

std::string Responder::unlocked_notice() {
    return json{{"action", "database-unlocked"}}.dump();
}

std::string Responder::answer(std::string_view request_text) {
    Request request;
    request.outer = json::parse(request_text, nullptr, false);
    if (!request.outer.is_object()) {
        return error_reply(request_text, Error::unknown);
    }
    request.action = text_member(request.outer, "action");
    request.client_id = text_member(request.outer, "clientID");
    const auto nonce = from_base64(text_member(request.outer, "nonce"));
    // A nonce of the wrong size leaves the field empty, and both paths below refuse the request
    // for it.
    if (nonce && nonce->size() == kNonceSize) {
        request.nonce = nonce;
    }
    if (request.action == "change-public-keys") {
        return change_public_keys(request);
    }
    // Unknown actions are refused before a session is looked up. This check also guarantees that
    // the later call through find_action has a handler.
    if (!find_action(request.action)) {
        return error_reply(request_text, Error::incorrect_action);
    }
    return encrypted(request);
}

std::string Responder::change_public_keys(const Request& request) {
    const std::string client_key_text = text_member(request.outer, "publicKey");
    const auto client_key = from_base64(client_key_text);
    if (!client_key || client_key->size() != kKeySize || !request.nonce || request.client_id.empty()) {
        return error_reply(request.outer.dump(), Error::client_public_key_not_received);
    }
    auto session = std::make_shared<Session>();
    session->client_key = *client_key;
    // A client id that exchanges keys again gets a new session with a new key pair and no used
    // nonces; messages sealed for the old pair no longer open.
    sessions_[request.client_id] = session;
    json reply = {{"action", request.action},
                  {"version", kClaimedVersion},
                  {"publicKey", to_base64(session->keys.public_key())},
                  {"nonce", to_base64(incremented(*request.nonce))},
                  {"success", "true"}};
    add_request_id(reply, request.outer);
    return reply.dump();
}

std::string Responder::encrypted(const Request& request) {
    const std::string request_text = request.outer.dump();
    const auto found = sessions_.find(request.client_id);
    if (found == sessions_.end()) {
        return error_reply(request_text, Error::client_public_key_not_received);
    }
    // This copy of the pointer keeps the session alive to the end of the call, even if its entry
    // in the map is replaced meanwhile.
    const std::shared_ptr<Session> session = found->second;
    const std::string message_text = text_member(request.outer, "message");
    if (message_text.empty()) {
        return error_reply(request_text, Error::empty_message_received);
    }
    const auto sealed = from_base64(message_text);
    // A nonce used once is never taken again, even for a message that would open under it.
    if (!request.nonce || !sealed || session->nonces_seen.contains(*request.nonce)) {
        return error_reply(request_text, Error::cannot_decrypt_message);
    }
    auto plain = session->keys.open(*sealed, *request.nonce, session->client_key);
    if (!plain) {
        return error_reply(request_text, Error::cannot_decrypt_message);
    }
    // The nonce is recorded after the message has opened, so a damaged or forged message does not
    // use up a nonce that a genuine one may still need.
    session->nonces_seen.insert(*request.nonce);
    json message = json::parse(*plain, nullptr, false);
    // The parsed message holds its own copies of the texts, so the decrypted text can go now;
    // wipe_texts clears the copies once the handler is done.
    wipe(*plain);
    if (!message.is_object()) {
        return error_reply(request_text, Error::empty_message_received);
    }
    // Checked after decryption, so a request that does not open gets the decryption error whether
    // or not the vault is open.
    if (!vault_.is_open()) {
        wipe_texts(message);
        return error_reply(request_text, Error::database_not_opened);
    }
    const std::string client_key = to_base64(session->client_key);
    // This value stands if the handler throws, so the exception ends as an unknown error for one
    // request.
    ActionResult result = Error::unknown;
    try {
        result = find_action(request.action)({vault_, message, client_key});
    } catch (const std::exception& e) {
        // The request fails alone, with one line here and an error to the extension.
        std::cerr << "tessarine: the browser's " << request.action << " failed: " << e.what() << std::endl;
    }
    // Comes after the catch, so the message is overwritten whether the handler returned or threw.
    wipe_texts(message);
    if (const Error* error = std::get_if<Error>(&result)) {
        return error_reply(request_text, *error);
    }
    json& inner = std::get<json>(result);
    // One value serves for sealing, inside the sealed message and in the outer reply, so the
    // receiver can open the message and compare the two copies.
    const std::string reply_nonce = incremented(*request.nonce);
    // Set after the handler has run, so these three members replace anything it stored under the
    // same names.
    inner["nonce"] = to_base64(reply_nonce);
    inner["version"] = kClaimedVersion;
    inner["success"] = "true";
    std::string inner_text = inner.dump();
    wipe_texts(inner);
    json reply = {{"action", request.action},
                  {"message", to_base64(session->keys.seal(inner_text, reply_nonce, session->client_key))},
                  {"nonce", to_base64(reply_nonce)}};
    // The text must last until it has been sealed; after that just the encrypted form is needed.
    wipe(inner_text);
    add_request_id(reply, request.outer);
    return reply.dump();
}

}  // namespace browser
