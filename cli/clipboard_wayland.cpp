// The Wayland clipboard through wl-copy (wl-clipboard). A Wayland client may set the clipboard only
// with a surface that has the keyboard focus; wl-copy does what that takes, on compositors with and
// without the data-control protocols. In the foreground it serves its text for as long as the text is
// the clipboard's, and ends when another program replaces it: its life is the offer's.
//
// Some compositors (weston) keep a copy of the last text and bring it back when its owner ends, so
// ending wl-copy does not empty the clipboard there: the offer is withdrawn by putting an empty text
// in its place. wl-copy offers one type only, so on Wayland the text goes without the secret mark.

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "cli/cli_error.h"
#include "cli/clipboard.h"

extern char** environ;

namespace cli {
namespace {

// A wl-copy serving one text in the foreground, watched through a process descriptor.
class WlCopy {
public:
    // `input`: a descriptor that becomes its standard input.
    explicit WlCopy(int input) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
        char* argv[] = {const_cast<char*>("wl-copy"), const_cast<char*>("--foreground"),
                        const_cast<char*>("--type"), const_cast<char*>("text/plain"), nullptr};
        const int spawned = ::posix_spawnp(&pid_, "wl-copy", &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            throw CliError("cannot start wl-copy (Debian package wl-clipboard): " +
                           std::string(std::strerror(spawned)));
        }
        watch_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
        if (watch_ < 0) {
            end();
            throw CliError("cannot watch wl-copy: " + std::string(std::strerror(errno)));
        }
    }
    ~WlCopy() {
        end();
        if (watch_ >= 0) {
            ::close(watch_);
        }
    }
    WlCopy(const WlCopy&) = delete;
    WlCopy& operator=(const WlCopy&) = delete;

    int descriptor() const { return watch_; }
    bool running() const { return pid_ > 0; }

    // Waits up to `ms` for it to end by itself; its exit status, or -1 while it runs.
    int wait(int ms) {
        pollfd ended{watch_, POLLIN, 0};
        if (pid_ <= 0 || ::poll(&ended, 1, ms) != 1) {
            return pid_ <= 0 ? status_ : -1;
        }
        reap();
        return status_;
    }
    void end() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            reap();
        }
    }

private:
    void reap() {
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        pid_ = 0;
    }

    pid_t pid_ = 0;
    int watch_ = -1;
    int status_ = -1;
};

// wl-copy keeps its text in a file of its own under /tmp/wl-copy-buffer-*, which it removes when
// another program takes the clipboard but not when it is ended. Those of ours (this user's, made
// since `since`, holding only `text` or nothing) are overwritten and removed.
void remove_leftover_buffers(const std::string& text, std::time_t since) {
    namespace fs = std::filesystem;
    std::error_code e;
    for (const auto& dir : fs::directory_iterator("/tmp", e)) {
        struct stat st {};
        const std::string name = dir.path().filename().string();
        if (name.rfind("wl-copy-buffer-", 0) != 0 || ::lstat(dir.path().c_str(), &st) != 0 ||
            !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || st.st_mtime + 1 < since) {
            continue;
        }
        bool ours = true;
        for (const auto& file : fs::directory_iterator(dir.path(), e)) {
            std::ifstream in(file.path(), std::ios::binary);
            const Wiped content(std::string(std::istreambuf_iterator<char>(in), {}));
            ours = ours && file.is_regular_file(e) && (content.str().empty() || content.str() == text);
        }
        if (!ours) {
            continue;
        }
        for (const auto& file : fs::directory_iterator(dir.path(), e)) {
            std::ofstream(file.path(), std::ios::binary | std::ios::in)
                << std::string(fs::file_size(file, e), '\0');
        }
        fs::remove_all(dir.path(), e);
    }
}

class WaylandOffer final : public ClipboardOffer {
public:
    explicit WaylandOffer(Wiped text) : text_(std::move(text)), since_(std::time(nullptr)) {
        int pipe_fds[2];
        if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
            throw CliError("cannot make a pipe for wl-copy");
        }
        try {
            copy_.emplace(pipe_fds[0]);
        } catch (...) {
            ::close(pipe_fds[0]);
            ::close(pipe_fds[1]);
            throw;
        }
        ::close(pipe_fds[0]);
        const bool sent = send(pipe_fds[1]);
        ::close(pipe_fds[1]);
        if (!sent) {
            throw CliError("wl-copy did not take the text");
        }
    }
    // Also on the way out of an error: the text is not left behind in a compositor's copy.
    ~WaylandOffer() override {
        try {
            withdraw();
        } catch (...) {
        }
        copy_.reset();
        remove_leftover_buffers(text_.str(), since_);
    }

    int descriptor() const override { return copy_->descriptor(); }

    bool serve() override {
        const int status = copy_->wait(0);
        if (status > 0) {
            throw CliError("wl-copy could not set the Wayland clipboard");
        }
        return status < 0;
    }

    // While wl-copy still serves the text, an empty text replaces it; wl-copy then ends by itself.
    // (Between that check and the replacement lies a moment in which another program's text could be
    // replaced: the Wayland protocols have no "replace only if still mine".)
    void withdraw() override {
        if (copy_->wait(0) >= 0) {
            return;
        }
        const int nothing = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        WlCopy empty(nothing);
        ::close(nothing);
        if (copy_->wait(5000) < 0) {
            copy_->end();
        }
        empty.wait(200);  // it has put the empty text on the clipboard, then it may end
    }

private:
    // The text goes to wl-copy on a pipe, never on its command line, which every user can read.
    bool send(int fd) {
        const std::string& s = text_.str();
        for (std::size_t done = 0; done < s.size();) {
            const ssize_t n = ::write(fd, s.data() + done, s.size() - done);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return false;
            }
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

    Wiped text_;
    std::time_t since_;
    std::optional<WlCopy> copy_;
};

}  // namespace

std::unique_ptr<ClipboardOffer> offer_on_wayland_clipboard(Wiped text) {
    return std::make_unique<WaylandOffer>(std::move(text));
}

std::unique_ptr<ClipboardOffer> offer_on_clipboard(Wiped text) {
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (wayland && *wayland) {
        return offer_on_wayland_clipboard(std::move(text));
    }
    const char* x11 = std::getenv("DISPLAY");
    if (!x11 || !*x11) {
        throw CliError("no clipboard: neither WAYLAND_DISPLAY nor DISPLAY is set");
    }
    return offer_on_x11_clipboard(std::move(text));
}

}  // namespace cli
