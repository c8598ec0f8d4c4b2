// generate: random passwords from chosen character classes, and passphrases from the EFF word list.

#include "cli/generate_command.h"

#include <cmath>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>

#include "cli/arguments.h"
#include "cli/cli_error.h"
#include "cli/display.h"
#include "cli/word_list.h"
#include "vault/passphrase.h"
#include "vault/password_generator.h"
#include "vault/suggestion.h"
#include "vault/wiped.h"

namespace cli {
namespace {

constexpr std::size_t kMaxLength = 4096;
constexpr std::size_t kMaxWords = 1000;

// Numbers are kept as typed and turned into numbers by the command, so that no error repeats them.
struct GenerateRequest {
    std::string length = std::to_string(vault::kSuggestionLength);
    vault::CharacterChoice choice;
    std::optional<std::string> words;
    std::string separator = " ";
    bool verbose = false;
};

bool default_alphabet(const vault::CharacterChoice& c) {
    return !c.lower && !c.upper && !c.digits && !c.symbols && !c.exclude_similar && c.exclude.empty();
}

// The password and its entropy in bits.
std::pair<vault::Wiped, double> make(const GenerateRequest& r) {
    if (r.words) {
        const std::size_t count = whole_number(*r.words, "--words", 1, kMaxWords);
        // The passphrase is printed as it is: nothing in it may need the terminal escaping.
        if (escape_for_terminal(r.separator) != r.separator) {
            throw UsageError("--separator takes visible characters and spaces only");
        }
        const std::vector<std::string> words = load_word_list();
        return {vault::Wiped(vault::generate_passphrase(words, count, r.separator)),
                vault::passphrase_entropy_bits(words.size(), count)};
    }
    const std::size_t length = whole_number(r.length, "--length", 1, kMaxLength);
    try {
        const vault::CharacterClasses classes = vault::character_classes(r.choice);
        const double bits = vault::password_entropy_bits(classes, length);
        // The plain command stays the window's "Suggest Password".
        if (default_alphabet(r.choice)) {
            return {vault::Wiped(vault::suggest_password(length)), bits};
        }
        return {vault::Wiped(vault::generate_password(classes, length)), bits};
    } catch (const std::invalid_argument& e) {
        throw UsageError(e.what());
    }
}

int run(const GenerateRequest& r) {
    const auto [password, bits] = make(r);
    std::cout << password.str() << std::endl;
    if (r.verbose) {
        // On standard error, so that $(tessarine-cli generate -v) still holds the password alone.
        std::cerr << "entropy: " << std::floor(bits * 10) / 10 << " bits" << std::endl;
    }
    return 0;
}

}  // namespace

void add_generate_command(CLI::App& app, const std::function<void(std::function<int()>)>& chosen) {
    auto r = std::make_shared<GenerateRequest>();
    CLI::App* gen = app.add_subcommand(
        "generate", "A random password, as \"Suggest Password\" makes them, or a passphrase of words");
    gen->callback([r, chosen] { chosen([r] { return run(*r); }); });
    auto* length = gen->add_option("-L,--length", r->length, "its length in characters, up to 4096")
                       ->capture_default_str()
                       ->type_name("INT");
    auto& c = r->choice;
    const std::vector<CLI::Option*> character_options{
        length,
        gen->add_flag("-l,--lower", c.lower, "lower-case letters, at least one"),
        gen->add_flag("-U,--upper", c.upper, "capitals, at least one"),
        gen->add_flag("-n,--digits", c.digits, "digits, at least one"),
        gen->add_flag("-s,--symbols", c.symbols, "ASCII punctuation, at least one"),
        gen->add_flag("--exclude-similar", c.exclude_similar, "none of the look-alikes 0O1lI|"),
        gen->add_option("-x,--exclude", c.exclude, "none of these characters")->type_name("CHARS"),
    };
    auto* words = gen->add_option("-w,--words", r->words,
                                  "a passphrase of N words from the EFF large word list, up to 1000")
                      ->type_name("N");
    for (CLI::Option* o : character_options) {
        words->excludes(o);
    }
    gen->add_option("--separator", r->separator, "what stands between the words (default a space)")
        ->type_name("S")
        ->needs(words);
    gen->add_flag("-v,--verbose", r->verbose, "also print the entropy in bits, on standard error");
}

}  // namespace cli
