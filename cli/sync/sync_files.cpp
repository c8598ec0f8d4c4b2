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
