#include "cli/private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/cli_error.h"
#include "cli/line_buffer.h"

namespace cli {
namespace {

[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path, int error) {
    throw CliError(what + " " + path.string() + ": " + std::strerror(error));
}

// Writes everything; returns errno, or 0.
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
    return 0;
}

void sync_folder_of(const std::filesystem::path& file) {
    const std::filesystem::path folder = file.parent_path().empty() ? "." : file.parent_path();
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        const int error = errno;
        if (fd >= 0) {
            ::close(fd);
        }
        fail("cannot sync the folder", folder, error);
    }
    ::close(fd);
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

Wiped read_whole_file(const std::string& path) {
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
        write_durably(path, {text});
    } else {
        write_new(path, text);
    }
}

DurableFile::DurableFile(const std::filesystem::path& file) : file_(file) {
    const std::filesystem::path folder = file.parent_path().empty() ? "." : file.parent_path();
    temp_ = (folder / ("." + file.filename().string() + ".tmp-XXXXXX")).string();
    fd_ = ::mkostemp(temp_.data(), O_CLOEXEC);  // created 0600
    if (fd_ < 0) {
        fail("cannot create a file in", folder, errno);
    }
}

DurableFile::~DurableFile() {
    if (fd_ >= 0) {
        ::close(fd_);
        ::unlink(temp_.c_str());
    }
}

void DurableFile::write(std::string_view bytes) {
    if (const int error = write_all(fd_, bytes); error != 0) {
        fail("cannot write", file_, error);
    }
}

void DurableFile::commit() {
    int error = ::fsync(fd_) == 0 ? 0 : errno;
    if (::close(fd_) != 0 && error == 0) {
        error = errno;
    }
    fd_ = -1;
    if (error == 0 && ::rename(temp_.c_str(), file_.c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        ::unlink(temp_.c_str());
        fail("cannot write", file_, error);
    }
    sync_folder_of(file_);
}

void write_durably(const std::filesystem::path& file, std::initializer_list<std::string_view> parts) {
    DurableFile out(file);
    for (const std::string_view part : parts) {
        out.write(part);
    }
    out.commit();
}

void rename_durably(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) {
        fail("cannot rename into", to, errno);
    }
    sync_folder_of(to);
}

}  // namespace cli
