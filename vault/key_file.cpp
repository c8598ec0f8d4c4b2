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

// Far beyond any key, however it is spaced out; a key file that is a device never ends.
constexpr std::size_t kMaxKeyFileSize = 64 << 20;

// Reads straight into the result, sized from the file, so that no stray copy of the key is left in
// freed memory; a file that grows while it is read is still read whole.
std::string read_all(int fd, std::size_t size_hint, const std::filesystem::path& path) {
    std::string out(size_hint + 1, '\0');
    std::size_t used = 0;
    for (;;) {
        if (used == out.size()) {
            if (out.size() > kMaxKeyFileSize) {
                OPENSSL_cleanse(out.data(), out.size());
                fail("cannot read the key file", path, EFBIG);
            }
            std::string bigger(out.size() * 2, '\0');
            std::copy(out.begin(), out.end(), bigger.begin());
            OPENSSL_cleanse(out.data(), out.size());
            out.swap(bigger);
        }
        const ssize_t n = ::read(fd, out.data() + used, out.size() - used);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            OPENSSL_cleanse(out.data(), out.size());
            fail("cannot read the key file", path, errno);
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

// Writes a new key so that the key file either does not exist or holds the whole key: the key goes
// to a private temporary file first and is then linked into place, which fails rather than replace
// a key file that appeared meanwhile. Returns false when another process got there first.
bool write_new_key(const std::filesystem::path& path, const std::string& key_text) {
    std::filesystem::path tmp = path;
    tmp += ".new-" + std::to_string(::getpid());
    ::unlink(tmp.c_str());  // a leftover of an earlier crash of this same process id
    Fd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (fd.get() < 0)
        fail("cannot create the key file", path, errno);
    try {
        write_all(fd.get(), key_text, path);
        if (::fsync(fd.get()) != 0)
            fail("cannot write the key file", path, errno);
    } catch (...) {
        ::unlink(tmp.c_str());
        throw;
    }
    ::close(fd.release());
    const int linked = ::link(tmp.c_str(), path.c_str());
    const int err = errno;
    ::unlink(tmp.c_str());
    if (linked != 0) {
        if (err == EEXIST)
            return false;
        fail("cannot create the key file", path, err);
    }
    return true;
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
        Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (fd.get() >= 0) {
            struct stat st {};
            if (::fstat(fd.get(), &st) != 0)
                fail("cannot read the key file", path, errno);
            if (S_ISDIR(st.st_mode))
                fail("cannot read the key file", path, EISDIR);
            return read_all(fd.get(), static_cast<std::size_t>(st.st_size), path);
        }
        if (errno != ENOENT)
            fail("cannot open the key file", path, errno);
        // A dangling link is not "no key file": it must not be written through or replaced.
        struct stat lst {};
        if (::lstat(path.c_str(), &lst) == 0)
            fail("cannot open the key file", path, ENOENT);

        const std::string key_text = TokenCipher::generate_key_text();
        if (write_new_key(path, key_text)) {
            return key_text;
        }
        // Another copy of the program wrote a key between our open and our link: read that one.
    }
    fail("cannot create the key file", path, EEXIST);
}

}  // namespace vault
