#include "cli/json_output.h"

#include <unistd.h>

#include <iostream>
#include <nlohmann/json.hpp>

#include "vault/wiped.h"

namespace cli {

void print_json(const nlohmann::json& document) {
    const bool terminal = ::isatty(STDOUT_FILENO) == 1;
    const vault::Wiped text(document.dump(2, ' ', terminal, nlohmann::json::error_handler_t::replace));
    std::cout << text.str() << std::endl;
}

}  // namespace cli
