// The breach check's lines and their form, the range files of a folder, and the choice between a folder
// and the single sorted file (breach_sorted_file.cpp), each line checked for its form and its order.

#include "breach/breach_list.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <string_view>

#include "breach/breach_lines.h"

namespace breach {

[[noreturn]] void malformed(const std::string& where, const std::string& what) {
    throw BreachError(where + ": " + what + "; it is not a Pwned Passwords list of SHA-1 hashes");
}

std::string at_byte(std::size_t offset) {
    return "the line at byte " + std::to_string(offset);
}

bool parse_line(std::string_view text, std::size_t digits, HexHash& hash, std::uint64_t& count) {
    if (!text.empty() && text.back() == '\r') {
        text.remove_suffix(1);
    }
    if (text.size() < digits + 2 || text.size() > digits + 21 || text[digits] != ':') {
        return false;
    }
    for (std::size_t i = 0; i < digits; ++i) {
        char c = text[i];
        c = c >= 'a' && c <= 'f' ? static_cast<char>(c - 'a' + 'A') : c;
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
        hash[kHexDigits - digits + i] = c;
    }
    count = 0;
    for (const char c : text.substr(digits + 1)) {
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (c < '0' || c > '9' || count > (UINT64_MAX - digit) / 10) {
            return false;
        }
        count = count * 10 + digit;
    }
    return true;
}

HexHashes::HexHashes(const std::vector<Sha1>& digests) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (const Sha1& d : digests) {
        HexHash& h = hashes.emplace_back();
        for (std::size_t i = 0; i < d.size(); ++i) {
            h[2 * i] = kHex[d[i] >> 4];
            h[2 * i + 1] = kHex[d[i] & 0xF];
        }
    }
}

HexHashes::~HexHashes() {
    OPENSSL_cleanse(hashes.data(), hashes.size() * sizeof(HexHash));
}

namespace {

// Opening a named pipe for reading waits for a writer, for ever if none comes: O_NONBLOCK makes the
// open return at once, and the caller then refuses anything but a regular file (where the flag
// changes nothing).
int open_without_waiting(const std::string& path) {
    return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
}

constexpr std::size_t kRangeDigits = 5;
constexpr std::size_t kMaxRangeFile = std::size_t{1} << 20;  // the largest served is some 40 kB
// Range files opened, and their reads begun, before the one being read: a thousand passwords ask
// for some thousand files, whose reads one after another wait out the disk's latency each in turn.
constexpr std::size_t kFilesAhead = 64;

// A range file opened, its pages asked of the kernel (POSIX_FADV_WILLNEED starts the reads and
// returns), closed when it goes.
struct RangeFile {
    std::string range, path;
    int fd;
    RangeFile(std::string r, std::string p, int f) : range(std::move(r)), path(std::move(p)), fd(f) {}
    RangeFile(RangeFile&& other) noexcept
        : range(std::move(other.range)), path(std::move(other.path)), fd(other.fd) {
        other.fd = -1;
    }
    RangeFile(const RangeFile&) = delete;
    RangeFile& operator=(const RangeFile&) = delete;
    RangeFile& operator=(RangeFile&&) = delete;
    ~RangeFile() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

// A folder of range files: each range asked for is read whole and checked line by line.
class RangeFolder final : public BreachList {
public:
    explicit RangeFolder(std::string path) : path_(std::move(path)) {
        std::vector<std::uint64_t> none;
        for (const char* first_and_last : {"00000", "FFFFF"}) {
            search_range(open_range(first_and_last), {}, {}, none);
        }
    }

    std::vector<std::uint64_t> counts(const std::vector<Sha1>& digests) override {
        const HexHashes wanted(digests);
        std::map<std::string, std::vector<std::size_t>> by_range;
        for (std::size_t i = 0; i < wanted.hashes.size(); ++i) {
            by_range[std::string(wanted.hashes[i].data(), kRangeDigits)].push_back(i);
        }
        std::vector<std::uint64_t> out(wanted.hashes.size(), 0);
        std::deque<RangeFile> ahead;
        auto next = by_range.begin();
        for (auto range = by_range.begin(); range != by_range.end(); ++range) {
            for (; next != by_range.end() && ahead.size() < kFilesAhead; ++next) {
                ahead.push_back(open_range(next->first));
            }
            search_range(ahead.front(), wanted.hashes, range->second, out);
            ahead.pop_front();
        }
        return out;
    }

private:
    std::string path_;

    RangeFile open_range(const std::string& range) const {
        std::string file = path_ + "/" + range + ".txt";
        const int fd = open_without_waiting(file);
        if (fd < 0) {
            throw BreachError("cannot read " + file + ": " + std::strerror(errno) +
                              "; a folder of range files holds all of 00000.txt to FFFFF.txt");
        }
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            throw BreachError(file + " is not a regular file; a folder of range files holds files only");
        }
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_WILLNEED);  // advice only: refused, the read waits
        return RangeFile(range, std::move(file), fd);
    }

    static std::string range_text(const RangeFile& file) {
        struct stat st {};
        if (::fstat(file.fd, &st) != 0) {
            malformed(file.path, "it cannot be read");
        }
        if (static_cast<std::uint64_t>(st.st_size) > kMaxRangeFile) {
            malformed(file.path, "it is larger than any range file");
        }
        std::string text(static_cast<std::size_t>(st.st_size), '\0');
        std::size_t size = 0;
        while (size < text.size()) {
            const ssize_t n = ::read(file.fd, text.data() + size, text.size() - size);
            if (n == 0) {
                break;  // cut shorter since: what is there is read
            }
            if (n < 0 && errno != EINTR) {
                malformed(file.path, "it cannot be read");
            }
            size += static_cast<std::size_t>(std::max<ssize_t>(n, 0));
        }
        text.resize(size);
        if (text.empty()) {
            malformed(file.path, "it is empty, as no range is");
        }
        return text;
    }

    void search_range(const RangeFile& range, const std::vector<HexHash>& wanted,
                      const std::vector<std::size_t>& indices, std::vector<std::uint64_t>& out) const {
        const std::string& file = range.path;
        const std::string text = range_text(range);
        std::string_view rest = text;
        HexHash hash{}, previous{};
        std::copy(range.range.begin(), range.range.end(), hash.begin());
        for (std::size_t number = 1; !rest.empty(); ++number) {
            const std::size_t end = std::min(rest.find('\n'), rest.size());
            std::uint64_t count = 0;
            if (!parse_line(rest.substr(0, end), kHexDigits - kRangeDigits, hash, count)) {
                malformed(file,
                          "line " + std::to_string(number) + " is not a 35-digit hash suffix and a count");
            }
            if (number > 1 && !(previous < hash)) {
                throw BreachError(file + " is not ordered by hash at line " + std::to_string(number));
            }
            previous = hash;
            for (const std::size_t i : indices) {
                if (wanted[i] == hash) {
                    out[i] = count;
                }
            }
            rest.remove_prefix(std::min(end + 1, rest.size()));
        }
    }
};

}  // namespace

Sha1 sha1_of(const std::string& text) {
    Sha1 digest{};
    unsigned int size = 0;
    if (EVP_Digest(text.data(), text.size(), digest.data(), &size, EVP_sha1(), nullptr) != 1 ||
        size != digest.size()) {
        throw BreachError("SHA-1 failed");
    }
    return digest;
}

std::unique_ptr<BreachList> open_breach_list(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        return std::make_unique<RangeFolder>(path);
    }
    const int fd = open_without_waiting(path);
    if (fd < 0) {
        throw BreachError("cannot open " + path + ": " + std::strerror(errno));
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }  // the mapping outlives the descriptor
    } closer{fd};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        throw BreachError(path + " is neither a file nor a folder of range files");
    }
    if (st.st_size == 0) {
        malformed(path, "it is empty");
    }
    return open_sorted_file(path, fd, static_cast<std::size_t>(st.st_size));
}

}  // namespace breach
