/*
 * Replaces and renames files so that a finished change outlasts a crash: the contents are synced
 * before the rename, the folder after it. A DurableFile takes its bytes through write() and is
 * used up by commit(); write_durably runs that course for a list of parts, and rename_durably
 * needs just the last two steps. System errors become VaultErrors, except in write_all, which
 * hands back errno for its caller to word.
 */
#include "vault/durable_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "vault/errors.h"

namespace vault {
namespace {

[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path, int error) {
    throw VaultError(what + " " + path.string() + ": " + std::strerror(error));
}

void sync_folder_of(const std::filesystem::path& file) {
    const std::filesystem::path folder = file.parent_path().empty() ? "." : file.parent_path();
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        // Saved first, since close may change errno.
        const int error = errno;
        if (fd >= 0) {
            ::close(fd);
        }
        fail("cannot sync the folder", folder, error);
    }
    ::close(fd);
}

}  // namespace

int write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        // write may take only a part: of 10 bytes with 4 taken, the last 6 go round again.
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

DurableFile::DurableFile(const std::filesystem::path& file) : file_(file) {
    const std::filesystem::path folder = file.parent_path().empty() ? "." : file.parent_path();
    temp_ = (folder / ("." + file.filename().string() + ".tmp-XXXXXX")).string();
    // mkostemp fills in the X's inside temp_ itself, so temp_ names the real file from here on.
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
    // Tells the destructor that nothing is left to close or remove, so a failure below has to
    // unlink the file itself.
    fd_ = -1;
    if (error == 0 && ::rename(temp_.c_str(), file_.c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        ::unlink(temp_.c_str());
        fail("cannot write", file_, error);
    }
    // A throw from here comes after the rename: the new contents already stand under the name.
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

}  // namespace vault
