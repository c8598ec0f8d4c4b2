// clip: a record's password or username on the clipboard for a while, then gone from it.

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <iostream>

#include "cli/cli_error.h"
#include "cli/commands.h"
#include "cli/display.h"
#include "cli/output.h"
#include "cli/record_lookup.h"
#include "clipboard/clipboard.h"

namespace cli {
namespace {

// A signal that ends the wait is written to a pipe, so the wait hears of it in poll() and clears
// the clipboard before the program ends.
int signal_pipe[2] = {-1, -1};
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void note_signal(int signal_number) {
    const auto byte = static_cast<unsigned char>(signal_number);
    [[maybe_unused]] const ssize_t n = ::write(signal_pipe[1], &byte, 1);
}

class SignalsHeard {
public:
    SignalsHeard() {
        if (::pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
            throw CliError("cannot make a pipe for signals");
        }
        for (const int s : kEndingSignals) {
            std::signal(s, note_signal);
        }
        std::signal(SIGPIPE, SIG_IGN);  // a helper that ends early is an error, not the end of us
    }
    ~SignalsHeard() {
        for (const int s : kEndingSignals) {
            std::signal(s, SIG_DFL);
        }
        ::close(signal_pipe[0]);
        ::close(signal_pipe[1]);
    }
    SignalsHeard(const SignalsHeard&) = delete;
    SignalsHeard& operator=(const SignalsHeard&) = delete;

    int descriptor() const { return signal_pipe[0]; }
    int which() const {
        unsigned char byte = 0;
        return ::read(signal_pipe[0], &byte, 1) == 1 ? byte : 0;
    }
};

enum class End { timed_out, taken, signalled };

// Serves the offer until the time is up (never for 0 s), another program takes the clipboard, or a
// signal comes; `signal_number` is set then.
End wait_for_end(clipboard::ClipboardOffer& offer, const SignalsHeard& signals, unsigned seconds,
                 int& signal_number) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (true) {
        if (!offer.serve()) {
            return End::taken;
        }
        int wait_ms = -1;
        if (seconds > 0) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) {
                return End::timed_out;
            }
            wait_ms = static_cast<int>(left.count());
        }
        pollfd fds[] = {{offer.descriptor(), POLLIN, 0}, {signals.descriptor(), POLLIN, 0}};
        if (::poll(fds, 2, wait_ms) < 0 && errno != EINTR) {
            throw CliError("cannot wait for the clipboard");
        }
        if ((fds[1].revents & POLLIN) && (signal_number = signals.which()) != 0) {
            return End::signalled;
        }
    }
}

}  // namespace

int clip(const std::string& profile, const std::string& reference, const ClipChoice& choice) {
    Session s = log_in_to(profile);
    const vault::StoredRecord record = find_record(s, reference);
    const std::string& token = choice.username ? record.username_token : record.password_token;
    vault::Wiped text = open_record_text(s.vault.cipher, record.id, token);
    const std::string what = choice.username ? "username" : "password";
    SignalsHeard signals;
    const auto offer = clipboard::offer_on_clipboard(std::move(text));
    say("The " + what + " of record " + std::to_string(record.id) + " (" +
        escape_for_terminal(record.service) + ") is on the clipboard" +
        (choice.seconds ? "; cleared in " + std::to_string(choice.seconds) + " s" : ""));
    int signal_number = 0;
    const End end = wait_for_end(*offer, signals, choice.seconds, signal_number);
    if (end == End::taken) {
        say("Another program has put its text on the clipboard; left as it is");
        return 0;
    }
    offer->withdraw();
    if (end == End::signalled) {
        return 128 + signal_number;  // as the shell reports a program a signal ended
    }
    say("Clipboard cleared");
    return 0;
}

}  // namespace cli
