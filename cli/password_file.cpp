#include "cli/password_file.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cli/cli_error.h"
#include "cli/display.h"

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

Wiped read_password_file(const std::string& path) {
    // Opened without blocking, so a pipe or device put in its place is refused, not waited on.
    const Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0) {
        throw file_error(path, std::string("cannot be opened: ") + std::strerror(errno));
    }
    require_private(path, fd.get());
    std::string buffer(kMaxLine, '\0');  // read into its place, never grown: no copy is left behind
    Wiped holder(std::move(buffer));
    char* data = const_cast<char*>(holder.str().data());
    std::size_t used = 0;
    while (used < kMaxLine && std::memchr(data, '\n', used) == nullptr) {
        const ssize_t n = ::read(fd.get(), data + used, kMaxLine - used);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            throw file_error(path, std::string("cannot be read: ") + std::strerror(errno));
        }
        if (n == 0) {
            break;
        }
        used += static_cast<std::size_t>(n);
    }
    const auto* end = static_cast<const char*>(std::memchr(data, '\n', used));
    if (!end && used == kMaxLine) {
        throw file_error(path, "has a first line longer than 64 KiB");
    }
    std::size_t length = end ? static_cast<std::size_t>(end - data) : used;
    if (length > 0 && data[length - 1] == '\r') {
        --length;
    }
    // Cut to the line in place: the rest is wiped first, as Wiped wipes only the kept bytes.
    OPENSSL_cleanse(data + length, kMaxLine - length);
    const_cast<std::string&>(holder.str()).resize(length);
    return holder;
}

void set_master_password_file(std::string path) {
    password_file = std::move(path);
}

const std::string& master_password_file() {
    return password_file;
}

}  // namespace cli
