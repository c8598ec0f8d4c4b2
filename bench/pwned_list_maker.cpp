// Writes a Pwned Passwords file of about BYTES bytes as the downloader makes it: "SHA1:COUNT" lines,
// upper-case hex, CRLF, ordered by hash. The hashes read on standard input (40 hex digits a line) are
// in it; the rest are random, spread evenly over the hash space, from a fixed seed.
//   pwned_list_maker OUT BYTES < hashes

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kLineBytes = 48;  // 40 digits, ':', a count of 5 digits on average, CRLF

std::string random_hash(std::mt19937_64& random, std::uint64_t high) {
    char text[41];
    std::snprintf(text, sizeof text, "%016llX%016llX%08X", static_cast<unsigned long long>(high),
                  static_cast<unsigned long long>(random()), static_cast<unsigned>(random() >> 32));
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: pwned_list_maker OUT BYTES < hashes\n";
        return 2;
    }
    std::vector<std::string> wanted;
    for (std::string line; std::getline(std::cin, line);) {
        if (line.size() == 40) {
            wanted.push_back(line);
        }
    }
    std::sort(wanted.begin(), wanted.end());
    const std::uint64_t lines = std::stoull(argv[2]) / kLineBytes;
    const std::uint64_t step = UINT64_MAX / lines;
    std::FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    std::vector<char> buffer(1 << 24);
    std::setvbuf(out, buffer.data(), _IOFBF, buffer.size());
    std::mt19937_64 random(20261221);
    auto next_wanted = wanted.begin();
    const auto put = [&](const std::string& hash) {
        std::fprintf(out, "%s:%llu\r\n", hash.c_str(), static_cast<unsigned long long>(random() % 99999 + 1));
    };
    for (std::uint64_t i = 0; i < lines; ++i) {
        const std::string hash = random_hash(random, i * step + random() % step);
        for (; next_wanted != wanted.end() && *next_wanted < hash; ++next_wanted) {
            put(*next_wanted);
        }
        put(hash);
    }
    for (; next_wanted != wanted.end(); ++next_wanted) {
        put(*next_wanted);
    }
    return std::fclose(out) == 0 ? 0 : 1;
}
