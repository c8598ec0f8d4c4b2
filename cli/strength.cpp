#include "cli/strength.h"

#include <zxcvbn.h>

namespace cli {

double estimated_bits(const std::string& password, const std::string& service, const std::string& username) {
    const char* user_words[] = {service.c_str(), username.c_str(), nullptr};
    return ZxcvbnMatch(password.c_str(), user_words, nullptr);
}

}  // namespace cli
