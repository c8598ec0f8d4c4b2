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

// A line as it is read from standard input, in a buffer wiped however the reading ends and whenever
// a longer line moves it. The bytes go from read(2) straight into it: no stdio buffer ever holds
// them.
class LineBuffer {
public:
    LineBuffer() : bytes_(kFirstSize, '\0') {}
    ~LineBuffer() { OPENSSL_cleanse(bytes_.data(), bytes_.size()); }
    LineBuffer(const LineBuffer&) = delete;
    LineBuffer& operator=(const LineBuffer&) = delete;

    // Reads up to the next line feed, which is read and dropped. False when input ended first with
    // nothing read at all; a last line without its line feed counts.
    bool read_line(int fd) {
        for (;;) {
            if (size_ == bytes_.size()) {
                grow();
            }
            const ssize_t n = ::read(fd, &bytes_[size_], 1);  // one byte: what follows stays unread
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                throw CliError(std::string("cannot read standard input: ") + std::strerror(errno));
            }
            if (n == 0) {
                return size_ > 0;
            }
            if (bytes_[size_] == '\n') {
                bytes_[size_] = '\0';
                return true;
            }
            ++size_;
        }
    }
    // Drops the "\r" of a line that ended "\r\n", as Windows editors write them.
    void drop_carriage_return() {
        if (size_ > 0 && bytes_[size_ - 1] == '\r') {
            bytes_[--size_] = '\0';
        }
    }
    // The line, moved without a copy into a text that wipes itself.
    Wiped take() {
        bytes_.resize(size_);  // within the same block: nothing is copied
        size_ = 0;
        return Wiped(std::move(bytes_));
    }

private:
    // Beyond what the short-string buffer holds, so the line lives in one heap block from the start.
    static constexpr std::size_t kFirstSize = 256;

    void grow() {
        std::string larger(bytes_.size() * 2, '\0');
        std::memcpy(larger.data(), bytes_.data(), size_);
        OPENSSL_cleanse(bytes_.data(), bytes_.size());
        bytes_.swap(larger);
    }

    std::string bytes_;
    std::size_t size_ = 0;
};

}  // namespace

SecretInput::SecretInput() : terminal_(::isatty(STDIN_FILENO) == 1) {}

Wiped SecretInput::read(const std::string& what) {
    if (!terminal_) {
        return read_line(what);
    }
    std::string prompt = what + ": ";
    prompt[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(prompt[0])));
    return read_from_terminal(prompt);
}

Wiped SecretInput::read_new(const std::string& what) {
    Wiped first = read(what);
    if (terminal_) {
        const Wiped again = read_from_terminal("Repeat the " + what + ": ");
        if (again.str() != first.str()) {
            throw CliError("the two " + what + "s you typed differ; nothing was changed");
        }
    }
    return first;
}

Wiped SecretInput::read_from_terminal(const std::string& prompt) {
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

Wiped SecretInput::read_line(const std::string& what) {
    LineBuffer line;
    if (!line.read_line(STDIN_FILENO)) {
        throw CliError("no " + what + " on standard input");
    }
    line.drop_carriage_return();
    return line.take();
}

}  // namespace cli
