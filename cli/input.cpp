#include "cli/input.h"

#include <openssl/crypto.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <iostream>

#include "cli/cli_error.h"
#include "cli/line_buffer.h"

namespace cli {
namespace {

// The terminal's settings while echo is off, put back by a signal that ends the program meanwhile, so
// an interrupted prompt never leaves the shell without echo.
termios saved_settings{};
volatile std::sig_atomic_t echo_is_off = 0;

extern "C" void restore_echo_and_end(int signal_number) {
    if (echo_is_off) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_settings);
    }
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

// Turns the terminal's echo off for as long as it lives.
class EchoOff {
public:
    EchoOff() {
        if (::tcgetattr(STDIN_FILENO, &saved_settings) != 0) {
            throw CliError("cannot read the terminal's settings");
        }
        for (const int s : kSignals) {
            std::signal(s, restore_echo_and_end);
        }
        termios quiet = saved_settings;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        echo_is_off = 1;
        if (::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) != 0) {
            echo_is_off = 0;
            throw CliError("cannot turn the terminal's echo off");
        }
    }
    ~EchoOff() {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_settings);
        echo_is_off = 0;
        for (const int s : kSignals) {
            std::signal(s, SIG_DFL);
        }
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
};

}  // namespace

SecretInput::SecretInput() : terminal_(::isatty(STDIN_FILENO) == 1) {}

vault::Wiped SecretInput::read(const std::string& what) {
    if (!terminal_) {
        return read_line(what);
    }
    std::string prompt = what + ": ";
    prompt[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(prompt[0])));
    return read_from_terminal(prompt);
}

vault::Wiped SecretInput::read_new(const std::string& what) {
    vault::Wiped first = read(what);
    if (terminal_) {
        const vault::Wiped again = read_from_terminal("Repeat the " + what + ": ");
        if (again.str() != first.str()) {
            throw CliError("the two " + what + "s you typed differ; nothing was changed");
        }
    }
    return first;
}

vault::Wiped SecretInput::read_remaining(std::size_t limit, const std::string& what) {
    // Straight from the descriptor, as the lines before it were read: nothing of it was read ahead.
    return read_to_end(STDIN_FILENO, limit, what);
}

vault::Wiped SecretInput::read_from_terminal(const std::string& prompt) {
    LineBuffer line;
    bool got = false;
    {
        // Echo goes off before the prompt shows, so nothing typed after the prompt is ever echoed.
        EchoOff quiet;
        std::cerr << prompt << std::flush;
        got = line.read_line(STDIN_FILENO);
    }
    std::cerr << std::endl;
    if (!got) {
        throw CliError("nothing was typed at the prompt");
    }
    return line.take();
}

vault::Wiped SecretInput::read_line(const std::string& what) {
    LineBuffer line;
    if (!line.read_line(STDIN_FILENO)) {
        throw CliError("no " + what + " on standard input");
    }
    line.drop_carriage_return();
    return line.take();
}

}  // namespace cli
