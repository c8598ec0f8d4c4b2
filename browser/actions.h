#pragma once

// The encrypted actions, one function each: handed the decrypted request, each gives the message to
// seal as its answer or the error to send instead.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>

#include "browser/frames.h"
#include "browser/responder.h"
#include "browser/vault_access.h"

namespace browser {

using ActionResult = std::variant<nlohmann::json, Error>;

struct ActionContext {
    VaultAccess& vault;
    const nlohmann::json& message;  // decrypted
    const std::string& client_key;  // the session's, Base64
};

using Action = ActionResult (*)(const ActionContext&);

// The function for an action name; null for an action this host does not do.
Action find_action(std::string_view name);

// The most of a sealed answer's text that stays within a browser message once sealed and in Base64.
inline constexpr std::size_t kMaxAnswerText = (kMaxMessage - 4096) / 4 * 3;

}  // namespace browser
