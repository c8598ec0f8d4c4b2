#include "cli/input.h"

#include <termios.h>
#include <unistd.h>

#include <iostream>

#include "cli/cli_error.h"

namespace cli {
namespace {

// Turns the terminal's echo off for as long as it lives.
class EchoOff {
public:
    EchoOff() {
        if (::tcgetattr(STDIN_FILENO, &saved_) != 0) {
            throw CliError("cannot read the terminal's settings");
        }
        termios quiet = saved_;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        if (::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) != 0) {
            throw CliError("cannot turn the terminal's echo off");
        }
    }
    ~EchoOff() { ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_); }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    termios saved_{};
};

// A line without its ending: "\n", or "\r\n" as Windows editors write it.
void strip_line_end(std::string& line) {
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
}

}  // namespace

SecretInput::SecretInput() : terminal_(::isatty(STDIN_FILENO) == 1) {}

Wiped SecretInput::read(const std::string& what) {
    return terminal_ ? read_from_terminal(what + ": ") : read_line(what);
}

Wiped SecretInput::read_new(const std::string& what) {
    Wiped first = read(what);
    if (terminal_) {
        const Wiped again = read_from_terminal("Repeat " + what + ": ");
        if (again.str() != first.str()) {
            throw CliError("the two " + what + "s you typed differ; nothing was changed");
        }
    }
    return first;
}

Wiped SecretInput::read_from_terminal(const std::string& prompt) {
    std::cerr << prompt << std::flush;
    std::string line;
    line.reserve(1024);  // no partial copies of the secret left behind by growth
    bool got = false;
    {
        EchoOff quiet;
        got = static_cast<bool>(std::getline(std::cin, line));
    }
    std::cerr << std::endl;
    Wiped secret(std::move(line));
    if (!got) {
        throw CliError("no " + prompt.substr(0, prompt.size() - 2) + " was typed");
    }
    return secret;
}

Wiped SecretInput::read_line(const std::string& what) {
    std::string line;
    line.reserve(1024);  // no partial copies of the secret left behind by growth
    const bool got = static_cast<bool>(std::getline(std::cin, line));
    strip_line_end(line);
    Wiped secret(std::move(line));
    if (!got) {
        throw CliError("no " + what + " on standard input");
    }
    return secret;
}

}  // namespace cli
