#include "vault/key_file.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "vault/errors.h"
#include "vault/secure_random.h"
#include "vault/token_cipher.h"

namespace vault {
namespace {

[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path, int err) {
    throw VaultError(what + " " + path.string() + ": " + std::strerror(err));
}

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

// Far beyond any key, however it is spaced out: no more than this is ever read, whatever the file's
// size, so a huge file costs neither the memory nor the time to read it whole.
constexpr std::size_t kMaxKeyFileSize = std::size_t{64} << 20;

[[noreturn]] void fail_wiped(std::string& buffer, const std::filesystem::path& path, int err) {
    OPENSSL_cleanse(buffer.data(), buffer.size());
    fail("cannot read the key file", path, err);
}

// Reads straight into the result, sized from the file, so that no stray copy of the key is left in
// freed memory; a file that grows while it is read is still read whole, up to the cap.
std::string read_all(int fd, std::size_t size_hint, const std::filesystem::path& path) {
    if (size_hint > kMaxKeyFileSize)
        fail("cannot read the key file", path, EFBIG);
    std::string out(size_hint + 1, '\0');
    std::size_t used = 0;
    for (;;) {
        if (used == out.size()) {
            if (used > kMaxKeyFileSize)
                fail_wiped(out, path, EFBIG);
            std::string bigger(std::min(out.size() * 2, kMaxKeyFileSize + 1), '\0');
            std::copy(out.begin(), out.end(), bigger.begin());
            OPENSSL_cleanse(out.data(), out.size());
            out.swap(bigger);
        }
        const ssize_t n = ::read(fd, out.data() + used, out.size() - used);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail_wiped(out, path, errno);
        }
        if (n == 0) {
            out.resize(used);
            return out;
        }
        used += static_cast<std::size_t>(n);
    }
}

void write_all(int fd, std::string_view data, const std::filesystem::path& path) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail("cannot write the key file", path, errno);
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
}

void write_and_sync(int fd, std::string_view data, const std::filesystem::path& path) {
    write_all(fd, data, path);
    if (::fsync(fd) != 0)
        fail("cannot write the key file", path, errno);
}

// Filesystems without hard links (exFAT, vfat, some network and FUSE mounts) answer link() so.
bool links_unsupported(int err) {
    return err == EPERM || err == ENOTSUP || err == EOPNOTSUPP || err == EXDEV || err == ENOSYS;
}

enum class Written { kDone, kTaken, kNoLinks };

// The key goes to a private temporary file first and is then linked into place, so that the key
// file either does not exist or holds the whole key; link() fails rather than replace a key file
// that appeared meanwhile.
Written link_new_key(const std::filesystem::path& path, std::string_view key_text) {
    std::filesystem::path tmp = path;
    tmp += ".new-" + std::to_string(::getpid());
    ::unlink(tmp.c_str());  // a leftover of an earlier crash of this same process id
    Fd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (fd.get() < 0)
        fail("cannot create the key file", path, errno);
    try {
        write_and_sync(fd.get(), key_text, path);
    } catch (...) {
        ::unlink(tmp.c_str());
        throw;
    }
    ::close(fd.release());
    const int linked = ::link(tmp.c_str(), path.c_str());
    const int err = errno;
    ::unlink(tmp.c_str());
    if (linked == 0)
        return Written::kDone;
    if (err == EEXIST)
        return Written::kTaken;
    if (links_unsupported(err))
        return Written::kNoLinks;
    fail("cannot create the key file", path, err);
}

// Where there are no hard links: the key file itself, created exclusively so that an existing one
// is never replaced, written whole and synced. A failure part-way removes what it wrote.
Written create_new_key(const std::filesystem::path& path, std::string_view key_text) {
    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (fd.get() < 0) {
        if (errno == EEXIST)
            return Written::kTaken;
        fail("cannot create the key file", path, errno);
    }
    try {
        write_and_sync(fd.get(), key_text, path);
    } catch (...) {
        ::unlink(path.c_str());
        throw;
    }
    return Written::kDone;
}

// Returns false when another process got there first.
bool write_new_key(const std::filesystem::path& path, std::string_view key_text) {
    Written result = link_new_key(path, key_text);
    if (result == Written::kNoLinks)
        result = create_new_key(path, key_text);
    return result == Written::kDone;
}

// Opens without blocking, so that a FIFO without a writer or a terminal cannot hold start-up, and
// accepts only a regular file (links to one are followed). Gives -1 with errno set when there is
// nothing at the path.
int open_key_file(const std::filesystem::path& path, struct stat& st) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0)
        return -1;
    if (::fstat(fd.get(), &st) != 0)
        fail("cannot read the key file", path, errno);
    if (S_ISDIR(st.st_mode))
        fail("cannot read the key file", path, EISDIR);
    if (!S_ISREG(st.st_mode))
        throw VaultError("cannot read the key file " + path.string() + ": not a regular file");
    return fd.release();
}

}  // namespace

std::filesystem::path home_folder() {
    if (const char* home = std::getenv("HOME"); home && *home) {
        return home;
    }
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir) {
        return pw->pw_dir;
    }
    throw VaultError("cannot find the home folder: HOME is not set and the account has none");
}

std::filesystem::path key_folder_path() {
    return home_folder() / ".vault-key";
}

std::filesystem::path key_file_path() {
    return key_folder_path() / "encryption_key.key";
}

void create_vault_folder() {
    const auto folder = key_folder_path();
    struct stat st {};
    if (::lstat(folder.c_str(), &st) == 0) {
        return;  // whatever stands there is used as it is
    }
    std::error_code ec;
    if (folder.has_parent_path()) {
        std::filesystem::create_directories(folder.parent_path(), ec);
        if (ec)
            fail("cannot create the key folder", folder, ec.value());
    }
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        fail("cannot create the key folder", folder, errno);
    }
}

std::string load_or_generate_key() {
    const auto path = key_file_path();
    for (int attempt = 0; attempt < 2; ++attempt) {
        struct stat st {};
        Fd fd(open_key_file(path, st));
        if (fd.get() >= 0)
            return read_all(fd.get(), static_cast<std::size_t>(st.st_size), path);
        if (errno != ENOENT)
            fail("cannot open the key file", path, errno);
        // A dangling link is not "no key file": it must not be written through or replaced.
        struct stat lst {};
        if (::lstat(path.c_str(), &lst) == 0)
            fail("cannot open the key file", path, ENOENT);

        // Not const, so that it is moved out rather than copied, leaving no unwiped original.
        std::string key_text = TokenCipher::generate_key_text();
        try {
            if (write_new_key(path, key_text))
                return key_text;
        } catch (...) {
            OPENSSL_cleanse(key_text.data(), key_text.size());
            throw;
        }
        OPENSSL_cleanse(key_text.data(), key_text.size());
        // Another copy of the program wrote a key between our open and our link: read that one.
    }
    fail("cannot create the key file", path, EEXIST);
}

}  // namespace vault
