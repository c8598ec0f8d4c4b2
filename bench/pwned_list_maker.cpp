// Writes a Pwned Passwords file of about BYTES bytes as the downloader makes it: "SHA1:COUNT" lines,
// upper-case hex, CRLF, ordered by hash. The hashes read on standard input (40 hex digits a line) are
// in it; the rest are random, from a fixed seed, spread over the hash space as independent uniform draws
// fall (as SHA-1 values do): not evenly, so that a search guessing a line's place from its hash meets
// the spread a real list has.
//   pwned_list_maker OUT BYTES < hashes

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <iostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr std::size_t kLineBytes = 48;  // 40 digits, ':', a count of 5 digits on average, CRLF

std::string random_hash(std::mt19937_64& random, std::uint64_t high, std::uint64_t middle) {
    char text[41];
    std::snprintf(text, sizeof text, "%016llX%016llX%08X", static_cast<unsigned long long>(high),
                  static_cast<unsigned long long>(middle), static_cast<unsigned>(random() >> 32));
    return text;
}

// n hashes whose leading 64 bits are in [low, low + width), in order, as n independent uniform draws
// would fall: each half of the range takes a binomial share of them, down to a few drawn and sorted.
void spread(std::mt19937_64& random, std::uint64_t low, std::uint64_t width, std::uint64_t n,
            const std::function<void(const std::string&)>& put) {
    if (n <= 16 || width < (std::uint64_t{1} << 20)) {
        std::vector<std::pair<std::uint64_t, std::uint64_t>> drawn(n);
        for (auto& [high, middle] : drawn) {
            high = low + random() % width;
            middle = random();
        }
        std::sort(drawn.begin(), drawn.end());
        for (const auto& [high, middle] : drawn) {
            put(random_hash(random, high, middle));
        }
        return;
    }
    const std::uint64_t left = std::binomial_distribution<std::uint64_t>(n, 0.5)(random);
    spread(random, low, width / 2, left, put);
    spread(random, low + width / 2, width - width / 2, n - left, put);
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
    spread(random, 0, UINT64_MAX, lines, [&](const std::string& hash) {
        for (; next_wanted != wanted.end() && *next_wanted < hash; ++next_wanted) {
            put(*next_wanted);
        }
        put(hash);
    });
    for (; next_wanted != wanted.end(); ++next_wanted) {
        put(*next_wanted);
    }
    return std::fclose(out) == 0 ? 0 : 1;
}
