#include "cli/private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/cli_error.h"
#include "cli/line_buffer.h"
#include "vault/durable_file.h"

namespace cli {
namespace {

[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path, int error) {
    throw CliError(what + " " + path.string() + ": " + std::strerror(error));
}

void write_new(const std::string& path, std::string_view text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == EEXIST) {
            throw CliError(path + " already exists; --force replaces it");
        }
        fail("cannot create", path, errno);
    }
    int error = ::fchmod(fd, 0600) == 0 ? vault::write_all(fd, text) : errno;
    if (error == 0 && ::fsync(fd) != 0) {
        error = errno;
    }
    if (::close(fd) != 0 && error == 0) {
        error = errno;
    }
    if (error != 0) {
        ::unlink(path.c_str());
        fail("cannot write", path, error);
    }
}

}  // namespace

vault::Wiped read_whole_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        const int error = errno;
        if (fd >= 0) {
            ::close(fd);
        }
        fail("cannot read", path, error);
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    if (S_ISDIR(st.st_mode)) {
        fail("cannot read", path, EISDIR);
    }
    const auto size = S_ISREG(st.st_mode) ? static_cast<std::size_t>(st.st_size) : 0;
    if (size > kMaxImportBytes) {  // refused before reading any of it
        throw CliError(too_large_to_import(path, kMaxImportBytes));
    }
    return read_to_end(fd, kMaxImportBytes, path, size);
}

void write_private_file(const std::string& path, std::string_view text, bool replace) {
    if (replace) {
        vault::write_durably(path, {text});
    } else {
        write_new(path, text);
    }
}

}  // namespace cli
