// The breach check's lookups: a bisection over the byte offsets of one sorted file, or the range files
// of a folder, each line checked for its form and its order.

#include "cli/breach_check.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string_view>

#include "cli/cli_error.h"

namespace cli {
namespace {

using HexHash = std::array<char, 40>;  // upper-case hex, as the lists write them

constexpr std::size_t kHexDigits = 40;
constexpr std::size_t kRangeDigits = 5;
constexpr std::size_t kMaxLine = 64;  // 40 digits, ':', a count of up to 20 digits, CR, LF: 63
constexpr std::size_t kOrderSamples = 256;
constexpr std::size_t kNeighbours = 8;                       // lines either side of where a hash would be
constexpr std::size_t kMaxRangeFile = std::size_t{1} << 20;  // the largest served is some 40 kB

[[noreturn]] void malformed(const std::string& where, const std::string& what) {
    throw CliError(where + ": " + what + "; it is not a Pwned Passwords list of SHA-1 hashes");
}

std::string at_byte(std::size_t offset) {
    return "the line at byte " + std::to_string(offset);
}

// `digits` hex digits into hash from place 40 - digits, ':', then a decimal count, and nothing else.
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

// Hex text of the hashes asked for, wiped when it goes: it is as good as the password to a cracker.
struct HexHashes {
    std::vector<HexHash> hashes;
    explicit HexHashes(const std::vector<Sha1>& digests) {
        static constexpr char kHex[] = "0123456789ABCDEF";
        for (const Sha1& d : digests) {
            HexHash& h = hashes.emplace_back();
            for (std::size_t i = 0; i < d.size(); ++i) {
                h[2 * i] = kHex[d[i] >> 4];
                h[2 * i + 1] = kHex[d[i] & 0xF];
            }
        }
    }
    ~HexHashes() { OPENSSL_cleanse(hashes.data(), hashes.size() * sizeof(HexHash)); }
    HexHashes(const HexHashes&) = delete;
    HexHashes& operator=(const HexHashes&) = delete;
};

// The downloader's single file, mapped and bisected. Every line read is kept by its offset, so that
// each new one is checked against its neighbours in the file as far as they are known.
// A file mapped read-only, unmapped when it goes.
struct Mapping {
    const char* data = nullptr;
    std::size_t size = 0;
    Mapping(const std::string& path, int fd, std::size_t bytes) : size(bytes) {
        void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (map == MAP_FAILED) {
            throw CliError("cannot map " + path + ": " + std::strerror(errno));
        }
        data = static_cast<const char*>(map);
        ::madvise(map, size, MADV_RANDOM);  // a bisection reads a line here and there
    }
    ~Mapping() { ::munmap(const_cast<char*>(data), size); }
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;
};

class SortedFile final : public BreachList {
public:
    SortedFile(std::string path, int fd, std::size_t size)
        : path_(std::move(path)), map_(path_, fd, size), data_(map_.data), size_(size) {
        // The first and last lines, and lines spread evenly between: a file of another form or order
        // shows itself here, before any answer is given.
        std::uint64_t count = 0;
        read_line(0, count);
        read_line(line_before(size_), count);
        for (std::size_t i = 1; i < kOrderSamples; ++i) {
            if (const std::size_t start = line_start_from(size_ / kOrderSamples * i); start < size_) {
                read_line(start, count);
            }
        }
    }

    std::vector<std::uint64_t> counts(const std::vector<Sha1>& digests) override {
        const HexHashes wanted(digests);
        std::vector<std::uint64_t> out;
        for (const HexHash& h : wanted.hashes) {
            out.push_back(find(h));
        }
        return out;
    }

private:
    std::string path_;
    Mapping map_;
    const char* data_;
    std::size_t size_;
    std::map<std::size_t, HexHash> read_;

    const char* find_newline(std::size_t from, std::size_t to) const {
        return static_cast<const char*>(std::memchr(data_ + from, '\n', to - from));
    }

    // The first line start at or after pos (size_ past the last line).
    std::size_t line_start_from(std::size_t pos) const {
        if (pos == 0 || data_[pos - 1] == '\n') {
            return pos;
        }
        const std::size_t to = std::min(pos + kMaxLine, size_);
        if (const char* nl = find_newline(pos, to)) {
            return static_cast<std::size_t>(nl - data_) + 1;
        }
        if (to < size_) {
            malformed(path_, "byte " + std::to_string(pos) + " is in a line longer than any SHA1:COUNT line");
        }
        return size_;
    }

    // The start of the line that ends just before `start` (a line start above 0).
    std::size_t line_before(std::size_t start) const {
        std::size_t end = start;
        if (end > 0 && data_[end - 1] == '\n') {
            --end;  // the line's own end
        }
        std::size_t begin = end;
        while (begin > 0 && data_[begin - 1] != '\n') {
            if (end - begin > kMaxLine) {
                malformed(path_,
                          "byte " + std::to_string(begin) + " is in a line longer than any SHA1:COUNT line");
            }
            --begin;
        }
        return begin;
    }

    // Parses and checks the line at `start`; returns where the next begins and its hash by reference.
    std::size_t read_line(std::size_t start, std::uint64_t& count, HexHash* hash_out = nullptr) {
        const std::size_t to = std::min(start + kMaxLine, size_);
        const char* nl = find_newline(start, to);
        if (nl == nullptr && to < size_) {
            malformed(path_, at_byte(start) + " is longer than any SHA1:COUNT line");
        }
        const std::size_t end = nl ? static_cast<std::size_t>(nl - data_) : size_;
        HexHash hash{};
        if (!parse_line({data_ + start, end - start}, kHexDigits, hash, count)) {
            malformed(path_, at_byte(start) + " is not SHA1:COUNT (40 hex digits, a colon, a count)");
        }
        check_order(start, hash);
        if (hash_out) {
            *hash_out = hash;
        }
        return nl ? end + 1 : size_;
    }

    void check_order(std::size_t start, const HexHash& hash) {
        const auto [it, inserted] = read_.emplace(start, hash);
        const auto out_of_order = [&](std::size_t a, std::size_t b) {
            throw CliError(path_ + " is not ordered by hash: " + at_byte(a) + " is not below " + at_byte(b) +
                           "; a bisection of it would give wrong answers");
        };
        if (it != read_.begin() && !(std::prev(it)->second < hash)) {
            out_of_order(std::prev(it)->first, start);
        }
        if (std::next(it) != read_.end() && !(hash < std::next(it)->second)) {
            out_of_order(start, std::next(it)->first);
        }
    }

    // The count of `wanted`, 0 when absent. The hash, if there, starts a line in [lo, hi).
    std::uint64_t find(const HexHash& wanted) {
        std::size_t lo = 0, hi = size_;
        std::uint64_t count = 0;
        HexHash hash{};
        while (lo < hi) {
            const std::size_t mid = lo + (hi - lo) / 2;
            const std::size_t start = line_start_from(mid);
            if (start >= hi) {
                hi = mid;  // no line starts in [mid, hi)
                continue;
            }
            const std::size_t next = read_line(start, count, &hash);
            if (hash == wanted) {
                return count;
            }
            if (hash < wanted) {
                lo = next;
            } else {
                hi = start;
            }
        }
        // Absent by the bisection. The lines around the place it would have are read too and checked
        // against each other: a hash up to kNeighbours lines from its place is still found.
        for (std::size_t i = 0, at = lo; i <= kNeighbours && at < size_; ++i) {
            at = read_line(at, count, &hash);
            if (hash == wanted) {
                return count;
            }
        }
        for (std::size_t i = 0, at = lo; i < kNeighbours && at > 0; ++i) {
            at = line_before(at);
            read_line(at, count, &hash);
            if (hash == wanted) {
                return count;
            }
        }
        return 0;
    }
};

// A folder of range files: each range asked for is read whole and checked line by line.
class RangeFolder final : public BreachList {
public:
    explicit RangeFolder(std::string path) : path_(std::move(path)) {
        std::vector<std::uint64_t> none;
        for (const char* first_and_last : {"00000", "FFFFF"}) {
            search_range(first_and_last, {}, {}, none);
        }
    }

    std::vector<std::uint64_t> counts(const std::vector<Sha1>& digests) override {
        const HexHashes wanted(digests);
        std::map<std::string, std::vector<std::size_t>> by_range;
        for (std::size_t i = 0; i < wanted.hashes.size(); ++i) {
            by_range[std::string(wanted.hashes[i].data(), kRangeDigits)].push_back(i);
        }
        std::vector<std::uint64_t> out(wanted.hashes.size(), 0);
        for (const auto& [range, indices] : by_range) {
            search_range(range, wanted.hashes, indices, out);
        }
        return out;
    }

private:
    std::string path_;

    std::string file_of(const std::string& range) const { return path_ + "/" + range + ".txt"; }

    std::string range_text(const std::string& range) const {
        const std::string file = file_of(range);
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            throw CliError("cannot read " + file + ": " + std::strerror(errno) +
                           "; a folder of range files holds all of 00000.txt to FFFFF.txt");
        }
        std::ostringstream text;
        text << in.rdbuf();
        if (in.bad() || text.str().size() > kMaxRangeFile) {
            malformed(file, in.bad() ? "it cannot be read" : "it is larger than any range file");
        }
        if (text.str().empty()) {
            malformed(file, "it is empty, as no range is");
        }
        return text.str();
    }

    void search_range(const std::string& range, const std::vector<HexHash>& wanted,
                      const std::vector<std::size_t>& indices, std::vector<std::uint64_t>& out) const {
        const std::string file = file_of(range);
        const std::string text = range_text(range);
        std::string_view rest = text;
        HexHash hash{}, previous{};
        std::copy(range.begin(), range.end(), hash.begin());
        for (std::size_t number = 1; !rest.empty(); ++number) {
            const std::size_t end = std::min(rest.find('\n'), rest.size());
            std::uint64_t count = 0;
            if (!parse_line(rest.substr(0, end), kHexDigits - kRangeDigits, hash, count)) {
                malformed(file,
                          "line " + std::to_string(number) + " is not a 35-digit hash suffix and a count");
            }
            if (number > 1 && !(previous < hash)) {
                throw CliError(file + " is not ordered by hash at line " + std::to_string(number));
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
        throw CliError("SHA-1 failed");
    }
    return digest;
}

std::unique_ptr<BreachList> open_breach_list(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        return std::make_unique<RangeFolder>(path);
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        throw CliError("cannot open " + path + ": " + std::strerror(errno));
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }  // the mapping outlives the descriptor
    } closer{fd};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        throw CliError(path + " is neither a file nor a folder of range files");
    }
    if (st.st_size == 0) {
        malformed(path, "it is empty");
    }
    return std::make_unique<SortedFile>(path, fd, static_cast<std::size_t>(st.st_size));
}

}  // namespace cli
