#pragma once

// The breach check (this folder): a Pwned Passwords list, the downloader's sorted file or a folder of
// range files, searched for SHA-1 hashes without reading it whole, every line read checked. It uses
// OpenSSL's SHA-1 alone: no vault, no Qt, no command line.

#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace breach {

// A list that cannot be read, or is not a Pwned Passwords list: one line naming the file and where.
class BreachError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using Sha1 = std::array<std::uint8_t, 20>;

Sha1 sha1_of(const std::string& text);

// A Pwned Passwords list, looked up without reading it whole. Either the downloader's single text file
// (lines "SHA1:COUNT", 40 hex digits, ordered by hash, CRLF or LF), searched by bisection over byte
// offsets; or a folder of range files 00000.txt ... FFFFF.txt as the range API serves them (lines of
// the remaining 35 hex digits, ":COUNT"), of which only the ranges asked for are read.
//
// Every line it reads is checked: its form, and its order against every other line read. A file out
// of order or of another form is reported (BreachError naming the file and the byte or line) instead of
// being taken for an answer. The single file is sampled at 256 even places when opened, and where a
// bisection finds no hash, the 8 lines on either side are read too: a hash that far from its place is
// still found. Disorder that none of these reads meets cannot be seen without reading the whole file.
class BreachList {
public:
    virtual ~BreachList() = default;
    // How often each hash was seen, in the order given; 0 where it is not in the list.
    virtual std::vector<std::uint64_t> counts(const std::vector<Sha1>& hashes) = 0;
};

std::unique_ptr<BreachList> open_breach_list(const std::string& path);

}  // namespace breach
