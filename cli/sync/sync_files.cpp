#include "cli/sync/sync_files.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "cli/cli_error.h"
#include "vault/bytes.h"
#include "vault/database.h"

namespace cli::sync {
namespace {

[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path, int error) {
    throw CliError(what + " " + path.string() + ": " + std::strerror(error));
}

int write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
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

// Reads the whole file into `out` after `offset`, sized to the file; returns how many bytes came.
template <typename Buffer>
std::size_t read_into(const std::filesystem::path& file, Buffer& out, std::size_t offset) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        fail("cannot read", file, errno);
    }
    std::unique_ptr<int, void (*)(int*)> closing(new int(fd), [](int* f) {
        ::close(*f);
        delete f;
    });
    if (!S_ISREG(st.st_mode)) {
        throw CliError(file.string() + " is not a regular file");
    }
    out.resize(offset + static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    while (offset + got < out.size()) {
        const ssize_t n = ::read(fd, out.data() + offset + got, out.size() - offset - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            fail("cannot read", file, errno);
        }
        if (n == 0) {
            break;  // shortened while read: what is there
        }
        got += static_cast<std::size_t>(n);
    }
    out.resize(offset + got);
    return got;
}

}  // namespace

std::string read_file(const std::filesystem::path& file) {
    std::string bytes;
    read_into(file, bytes, 0);
    return bytes;
}

void append_file(const std::filesystem::path& file, std::vector<std::uint8_t>& out) {
    read_into(file, out, out.size());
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

void copy_durably(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::ifstream in(from, std::ios::binary);
    if (!in) {
        fail("cannot read", from, errno);
    }
    DurableFile out(to);
    std::string block(1 << 16, '\0');
    while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0) {
        out.write(std::string_view(block).substr(0, static_cast<std::size_t>(in.gcount())));
    }
    if (in.bad()) {
        fail("cannot read", from, EIO);
    }
    out.commit();
}

void rename_durably(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) {
        fail("cannot rename into", to, errno);
    }
    sync_folder_of(to);
}

struct Sha256::State {
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx{EVP_MD_CTX_new(), EVP_MD_CTX_free};
    bool ok = false;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
    state_->ok = state_->ctx && EVP_DigestInit_ex(state_->ctx.get(), EVP_sha256(), nullptr) == 1;
}

Sha256::~Sha256() = default;

void Sha256::add(std::string_view bytes) {
    state_->ok = state_->ok && EVP_DigestUpdate(state_->ctx.get(), bytes.data(), bytes.size()) == 1;
}

std::string Sha256::hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (!state_->ok || EVP_DigestFinal_ex(state_->ctx.get(), digest, &size) != 1) {
        throw CliError("OpenSSL failed: SHA-256");
    }
    return to_hex(std::span(digest, size));
}

std::string sha256_hex(std::initializer_list<std::string_view> parts) {
    Sha256 sha;
    for (const std::string_view part : parts) {
        sha.add(part);
    }
    return sha.hex();
}

std::string file_sha256(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        fail("cannot read", file, errno);
    }
    Sha256 sha;
    std::string block(1 << 16, '\0');
    while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0) {
        sha.add(std::string_view(block).substr(0, static_cast<std::size_t>(in.gcount())));
    }
    return sha.hex();
}

std::string to_hex(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (const std::uint8_t b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

}  // namespace cli::sync
