#include "cli/output.h"

#include <iostream>

namespace cli {
namespace {
bool quiet_output = false;
}

void set_quiet(bool quiet) {
    quiet_output = quiet;
}

bool quiet() {
    return quiet_output;
}

void say(const std::string& line) {
    if (!quiet_output) {
        std::cout << line << std::endl;
    }
}

}  // namespace cli
