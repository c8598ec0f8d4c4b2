#include "cli/word_list.h"

#include <unistd.h>

#include <array>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "cli/cli_error.h"
#include "vault/passphrase.h"

namespace cli {
namespace {

constexpr const char* kDicewareList = "/usr/lib/python3/dist-packages/diceware/wordlists/wordlist_en_eff.txt";
constexpr const char* kBesideProgram = "/../share/tessarine/eff_large_wordlist.txt";

std::string program_folder() {
    std::array<char, 4096> path{};
    const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (n <= 0) {
        return {};
    }
    const std::string exe(path.data(), static_cast<std::size_t>(n));
    return exe.substr(0, exe.rfind('/'));
}

}  // namespace

std::vector<std::string> word_list_places() {
    std::vector<std::string> places{kDicewareList};
    if (const std::string folder = program_folder(); !folder.empty()) {
        places.push_back(folder + kBesideProgram);
    }
    return places;
}

std::vector<std::string> load_word_list(const std::vector<std::string>& places) {
    for (const std::string& place : places) {
        std::ifstream in(place, std::ios::binary);
        if (!in) {
            continue;
        }
        std::ostringstream text;
        text << in.rdbuf();
        if (in.bad()) {
            throw CliError("cannot read the word list " + place);
        }
        try {
            return vault::parse_word_list(text.str());
        } catch (const std::invalid_argument& e) {
            throw CliError("the word list " + place + " is not the EFF large word list: " + e.what());
        }
    }
    std::string looked;
    for (const std::string& place : places) {
        looked += (looked.empty() ? "" : ", ") + place;
    }
    throw CliError("no word list for passphrases; looked for " + looked);
}

}  // namespace cli
