#pragma once
// The lines of a Pwned Passwords list as the breach check's two readers share them: the form of a line,
// the hashes asked for as the lists write them, and the error for a file of another form.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "breach/breach_list.h"

namespace breach {

using HexHash = std::array<char, 40>;  // upper-case hex, as the lists write them

constexpr std::size_t kHexDigits = 40;
constexpr std::size_t kMaxLine = 64;  // 40 digits, ':', a count of up to 20 digits, CR, LF: 63

[[noreturn]] void malformed(const std::string& where, const std::string& what);
std::string at_byte(std::size_t offset);

// `digits` hex digits into hash from place 40 - digits, ':', then a decimal count, and nothing else.
bool parse_line(std::string_view text, std::size_t digits, HexHash& hash, std::uint64_t& count);

// Hex text of the hashes asked for, wiped when it goes: it is as good as the password to a cracker.
struct HexHashes {
    std::vector<HexHash> hashes;
    explicit HexHashes(const std::vector<Sha1>& digests);
    ~HexHashes();
    HexHashes(const HexHashes&) = delete;
    HexHashes& operator=(const HexHashes&) = delete;
};

// The downloader's single file (fd open on it, `size` bytes above 0), mapped and checked as it opens.
std::unique_ptr<BreachList> open_sorted_file(const std::string& path, int fd, std::size_t size);

}  // namespace breach
