// Writes a sorted Pwned Passwords file out as the folder of range files the range API serves: one file
// for each 5-digit prefix, 00000.txt to FFFFF.txt, of the remaining 35 digits and the count, CRLF
// between lines and none after the last. Every prefix must have a line (a list of some 2 GB has).
//   pwned_ranges LIST DIR

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

namespace {

bool write_range(const std::string& dir, const std::string& range, const std::string& text) {
    std::ofstream out(dir + "/" + range + ".txt", std::ios::binary);
    out.write(text.data(), static_cast<std::streamsize>(text.size() - 2));  // no line end after the last
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: pwned_ranges LIST DIR\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::string range, text;
    std::size_t ranges = 0;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.size() < 42 || line[40] != ':') {
            std::cerr << "pwned_ranges: " << argv[1] << " has a line that is not SHA1:COUNT\n";
            return 1;
        }
        if (line.compare(0, 5, range) != 0) {
            if (!range.empty() && !write_range(argv[2], range, text)) {
                std::perror(argv[2]);
                return 1;
            }
            range = line.substr(0, 5);
            text.clear();
            ++ranges;
        }
        text.append(line, 5).append("\r\n");
    }
    if (range.empty() || !write_range(argv[2], range, text)) {
        std::perror(argv[2]);
        return 1;
    }
    if (ranges != std::size_t{1} << 20) {
        std::cerr << "pwned_ranges: " << ranges << " ranges, not all 1,048,576 of them\n";
        return 1;
    }
}
