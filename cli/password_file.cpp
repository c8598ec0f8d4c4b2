#include "cli/password_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cli/cli_error.h"
#include "cli/display.h"
#include "cli/line_buffer.h"

namespace cli {
namespace {

constexpr std::size_t kMaxLine = 64 * 1024;
std::string password_file;

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

CliError file_error(const std::string& path, const std::string& why) {
    return CliError("the password file " + escape_for_terminal(path) + " " + why);
}

void require_private(const std::string& path, int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        throw file_error(path, std::string("cannot be read: ") + std::strerror(errno));
    }
    if (!S_ISREG(st.st_mode)) {
        throw file_error(path, "is not a regular file");
    }
    if (st.st_uid != ::geteuid()) {
        throw file_error(path, "belongs to another user");
    }
    if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        throw file_error(path, "is open to other users; make it yours alone (chmod 600)");
    }
}

}  // namespace

vault::Wiped read_password_file(const std::string& path) {
    // Opened without blocking, so a pipe or device put in its place is refused, not waited on.
    const Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0) {
        throw file_error(path, std::string("cannot be opened: ") + std::strerror(errno));
    }
    require_private(path, fd.get());
    LineBuffer line;
    line.read_line(fd.get(), "the password file " + escape_for_terminal(path), kMaxLine);
    line.drop_carriage_return();
    return line.take();
}

void set_master_password_file(std::string path) {
    password_file = std::move(path);
}

const std::string& master_password_file() {
    return password_file;
}

}  // namespace cli
