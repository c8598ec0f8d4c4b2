#include "support/terminal_child.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QProcessEnvironment>
#include <string>
#include <vector>

namespace {

std::vector<std::string> environment_with_home(const QString& home) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home);
    std::vector<std::string> out;
    for (const QString& entry : env.toStringList()) {
        out.push_back(entry.toStdString());
    }
    return out;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (std::string& s : strings) {
        out.push_back(s.data());
    }
    out.push_back(nullptr);
    return out;
}

}  // namespace

TerminalChild::TerminalChild(const QString& program, const QStringList& args, const QString& home) {
    // Everything the child needs is made before the fork: after it, only exec.
    std::vector<std::string> argv_strings{program.toStdString()};
    for (const QString& a : args) {
        argv_strings.push_back(a.toStdString());
    }
    std::vector<std::string> env_strings = environment_with_home(home);
    std::vector<char*> argv = pointers(argv_strings);
    std::vector<char*> envp = pointers(env_strings);
    pid_ = ::forkpty(&master_, nullptr, nullptr, nullptr);
    if (pid_ == 0) {
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
}

TerminalChild::~TerminalChild() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) {
        ::close(master_);
    }
}

bool TerminalChild::read_some(int timeout_ms) {
    pollfd p{master_, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) {
        return false;
    }
    char buffer[4096];
    const ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n <= 0) {
        return false;  // EIO once the program has closed the terminal
    }
    shown_.append(buffer, n);
    return true;
}

bool TerminalChild::wait_for(const QByteArray& text, int timeout_ms) {
    QElapsedTimer clock;
    clock.start();
    while (shown_.indexOf(text, seen_) < 0) {
        const qint64 left = timeout_ms - clock.elapsed();
        if (left <= 0 || !read_some(int(left))) {
            return false;
        }
    }
    seen_ = shown_.indexOf(text, seen_) + text.size();
    return true;
}

void TerminalChild::type(const QByteArray& bytes) {
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(master_, bytes.constData() + written, std::size_t(bytes.size() - written));
        if (n <= 0) {
            return;
        }
        written += n;
    }
}

bool TerminalChild::echoes() const {
    termios settings{};
    return ::tcgetattr(master_, &settings) == 0 && (settings.c_lflag & ECHO) != 0;
}

int TerminalChild::finish(int timeout_ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeout_ms && read_some(int(timeout_ms - clock.elapsed()))) {
    }
    int status = 0;
    if (::waitpid(pid_, &status, clock.elapsed() < timeout_ms ? 0 : WNOHANG) != pid_) {
        return -1;
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
