#include "cli/private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include "cli/cli_error.h"

namespace cli {
namespace {

[[noreturn]] void fail(const std::string& what, const std::string& path, int error) {
    throw CliError(what + " " + path + ": " + std::strerror(error));
}

// Writes everything and makes it durable; returns errno, or 0.
int write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return ::fsync(fd) == 0 ? 0 : errno;
}

void write_new(const std::string& path, std::string_view text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == EEXIST) {
            throw CliError(path + " already exists; --force replaces it");
        }
        fail("cannot create", path, errno);
    }
    int error = ::fchmod(fd, 0600) == 0 ? write_all(fd, text) : errno;
    if (::close(fd) != 0 && error == 0) {
        error = errno;
    }
    if (error != 0) {
        ::unlink(path.c_str());
        fail("cannot write", path, error);
    }
}

void replace_file(const std::string& path, std::string_view text) {
    std::string temp = path + ".XXXXXX";
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);  // created 0600
    if (fd < 0) {
        fail("cannot create a file beside", path, errno);
    }
    temp = name.data();
    int error = write_all(fd, text);
    if (::close(fd) != 0 && error == 0) {
        error = errno;
    }
    if (error == 0 && ::rename(temp.c_str(), path.c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        ::unlink(temp.c_str());
        fail("cannot write", path, error);
    }
}

}  // namespace

std::string read_whole_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    struct stat st {};
    if (!in || ::stat(path.c_str(), &st) != 0) {
        fail("cannot read", path, errno);
    }
    if (S_ISDIR(st.st_mode)) {
        fail("cannot read", path, EISDIR);
    }
    std::string text;
    char buffer[1 << 16];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        text.append(buffer, static_cast<std::size_t>(in.gcount()));
        if (text.size() > kMaxImportBytes) {
            throw CliError(path + " is larger than the " + std::to_string(kMaxImportBytes >> 20) +
                           " MiB an import takes; no export of passwords is that large");
        }
    }
    if (in.bad()) {
        fail("cannot read", path, EIO);
    }
    return text;
}

void write_private_file(const std::string& path, std::string_view text, bool replace) {
    if (replace) {
        replace_file(path, text);
    } else {
        write_new(path, text);
    }
}

}  // namespace cli
