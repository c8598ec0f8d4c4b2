// The password generator and the passphrases: the character classes and exclusions, the uniformity of
// the draws by a chi-squared test (which the same test shows failing on biased generators), the
// entropy against a count of every possible password, and the word list with where it is found.
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <set>

#include "cli/cli_error.h"
#include "cli/word_list.h"
#include "vault/errors.h"
#include "vault/passphrase.h"
#include "vault/password_generator.h"
#include "vault/secure_random.h"
#include "vault/suggestion.h"

namespace {

using vault::CharacterChoice;
using vault::CharacterClasses;

// The chi-squared statistic of `counts` against the probabilities `expected`.
double chi_squared(const std::vector<std::size_t>& counts, const std::vector<double>& expected) {
    double total = 0, statistic = 0;
    for (const std::size_t c : counts) {
        total += static_cast<double>(c);
    }
    for (std::size_t i = 0; i < counts.size(); ++i) {
        const double e = total * expected[i];
        statistic += (static_cast<double>(counts[i]) - e) * (static_cast<double>(counts[i]) - e) / e;
    }
    return statistic;
}

// The value a chi-squared statistic of `df` degrees of freedom exceeds with probability 1e-6 (Wilson
// and Hilferty's approximation, close to a percent at these sizes): a fair generator fails one run in
// a million.
double one_in_a_million(std::size_t df) {
    const double k = static_cast<double>(df), z = 4.753;  // the normal's upper 1e-6 point
    const double h = 2 / (9 * k);
    return k * std::pow(1 - h + z * std::sqrt(h), 3);
}

// For a password of `length` over the classes, uniform over those having every class: the probability
// of each character of the alphabet at any one place, by inclusion-exclusion over the classes missed.
std::vector<double> exact_marginals(const CharacterClasses& c, std::size_t length) {
    const std::size_t k = c.classes.size();
    const auto total = static_cast<double>(c.alphabet.size());
    // Strings of n characters that have every class not in `covered` (a bit set).
    const auto covering = [&](std::size_t n, std::size_t covered) {
        double sum = 0;
        for (std::size_t missed = 0; missed < (1u << k); ++missed) {
            if (missed & covered) {
                continue;
            }
            double size = 0;
            int sign = 1;
            for (std::size_t i = 0; i < k; ++i) {
                if (missed & (1u << i)) {
                    size += static_cast<double>(c.classes[i].size());
                    sign = -sign;
                }
            }
            sum += sign * std::pow(total - size, static_cast<double>(n));
        }
        return sum;
    };
    std::vector<double> p;
    for (std::size_t i = 0; i < k; ++i) {
        for (std::size_t j = 0; j < c.classes[i].size(); ++j) {
            p.push_back(covering(length - 1, std::size_t{1} << i) / covering(length, 0));
        }
    }
    return p;
}

// The probability of each way the `length` places of a password are shared among the classes (how
// many lower-case letters, how many capitals, ...; each at least one), uniform over the passwords
// having every class: the multinomial weights of the class sizes.
std::map<std::vector<std::size_t>, double> class_share_probabilities(const CharacterClasses& c,
                                                                     std::size_t length) {
    std::map<std::vector<std::size_t>, double> weights;
    double total = 0;
    const std::function<void(std::vector<std::size_t>&, std::size_t)> share = [&](std::vector<std::size_t>& n,
                                                                                  std::size_t left) {
        if (n.size() + 1 == c.classes.size()) {
            n.push_back(left);
            double w = std::tgamma(static_cast<double>(length) + 1);
            for (std::size_t i = 0; i < n.size(); ++i) {
                w *= std::pow(static_cast<double>(c.classes[i].size()), static_cast<double>(n[i])) /
                     std::tgamma(static_cast<double>(n[i]) + 1);
            }
            weights[n] = w;
            total += w;
            n.pop_back();
            return;
        }
        for (std::size_t here = 1; here + (c.classes.size() - n.size() - 1) <= left; ++here) {
            n.push_back(here);
            share(n, left - here);
            n.pop_back();
        }
    };
    std::vector<std::size_t> n;
    share(n, length);
    for (auto& [_, w] : weights) {
        w /= total;
    }
    return weights;
}

using Generator = std::function<std::string(const CharacterClasses&, std::size_t)>;
constexpr std::size_t kPasswords = 20000;

// The chi-squared statistic of the observed outcomes against their probabilities, as a share of its
// one-in-a-million threshold. Outcomes expected fewer than 5 times are pooled, as the test's
// approximation wants.
template <typename Outcome>
double share_of_threshold(const std::map<Outcome, std::size_t>& seen, const std::map<Outcome, double>& p) {
    std::vector<std::size_t> counts{0};
    std::vector<double> expected{0};
    for (const auto& [outcome, probability] : p) {
        const std::size_t n = seen.contains(outcome) ? seen.at(outcome) : 0;
        if (probability * kPasswords < 5) {
            counts[0] += n;
            expected[0] += probability;
        } else {
            counts.push_back(n);
            expected.push_back(probability);
        }
    }
    if (expected[0] == 0) {
        counts.erase(counts.begin());
        expected.erase(expected.begin());
    }
    return chi_squared(counts, expected) / one_in_a_million(counts.size() - 1);
}

// kPasswords passwords, tested three ways against what the uniform choice among the passwords with
// every class gives: their first character, their last character, and how their places are shared
// among the classes. The largest of the three statistics, as a share of its threshold.
double worst_statistic(const Generator& generate, const CharacterClasses& c, std::size_t length) {
    std::map<char, std::size_t> first, last;
    std::map<std::vector<std::size_t>, std::size_t> shares;
    for (std::size_t n = 0; n < kPasswords; ++n) {
        const std::string p = generate(c, length);
        ++first[p.front()];
        ++last[p.back()];
        std::vector<std::size_t> share(c.classes.size());
        for (const char ch : p) {
            for (std::size_t k = 0; k < c.classes.size(); ++k) {
                share[k] += c.classes[k].find(ch) != std::string::npos;
            }
        }
        ++shares[share];
    }
    std::map<char, double> marginal;
    const std::vector<double> m = exact_marginals(c, length);
    for (std::size_t i = 0; i < m.size(); ++i) {
        marginal[c.alphabet[i]] = m[i];
    }
    return std::max({share_of_threshold(first, marginal), share_of_threshold(last, marginal),
                     share_of_threshold(shares, class_share_probabilities(c, length))});
}

// Generators with the faults a password generator is known for, to show that the test sees them. The
// second gives every class its place and then shuffles: short of uniform by its class shares alone.
std::string modulo_biased(const CharacterClasses& c, std::size_t length) {
    std::string p;
    for (std::size_t i = 0; i < length; ++i) {
        std::uint8_t byte = 0;
        vault::secure_random_bytes({&byte, 1});
        p += c.alphabet[byte % c.alphabet.size()];  // low characters come up more often
    }
    return p;
}
std::string one_of_each_class_then_shuffled(const CharacterClasses& c, std::size_t length) {
    std::string p;
    for (const std::string& cls : c.classes) {
        p += cls[vault::secure_random_below(cls.size())];
    }
    while (p.size() < length) {
        p += c.alphabet[vault::secure_random_below(c.alphabet.size())];
    }
    for (std::size_t i = p.size() - 1; i > 0; --i) {
        std::swap(p[i], p[vault::secure_random_below(i + 1)]);
    }
    return p;
}
std::string one_of_each_class_first(const CharacterClasses& c, std::size_t length) {
    std::string p;
    for (const std::string& cls : c.classes) {
        p += cls[vault::secure_random_below(cls.size())];
    }
    while (p.size() < length) {
        p += c.alphabet[vault::secure_random_below(c.alphabet.size())];
    }
    return p;
}

CharacterChoice choice(const QString& flags, const std::string& exclude = {}) {
    CharacterChoice c;
    c.lower = flags.contains('l');
    c.upper = flags.contains('U');
    c.digits = flags.contains('n');
    c.symbols = flags.contains('s');
    c.exclude_similar = flags.contains('S');
    c.exclude = exclude;
    return c;
}

// The number of passwords of `length` over the classes that have every class, by trying them all.
double brute_force_count(const CharacterClasses& c, std::size_t length) {
    std::size_t count = 0, strings = 1;
    for (std::size_t i = 0; i < length; ++i) {
        strings *= c.alphabet.size();
    }
    for (std::size_t s = 0; s < strings; ++s) {
        std::set<std::size_t> seen;
        for (std::size_t i = 0, rest = s; i < length; ++i, rest /= c.alphabet.size()) {
            const char ch = c.alphabet[rest % c.alphabet.size()];
            for (std::size_t k = 0; k < c.classes.size(); ++k) {
                if (c.classes[k].find(ch) != std::string::npos) {
                    seen.insert(k);
                }
            }
        }
        count += seen.size() == c.classes.size();
    }
    return static_cast<double>(count);
}

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

const std::string kShippedList = TESSARINE_SOURCE_DIR "/data/eff_large_wordlist.txt";
const std::string kDicewareList = "/usr/lib/python3/dist-packages/diceware/wordlists/wordlist_en_eff.txt";

}  // namespace

Q_DECLARE_METATYPE(Generator)

class TestGenerator : public QObject {
    Q_OBJECT

private slots:
    void classes_and_exclusions_data() {
        QTest::addColumn<QString>("flags");
        QTest::addColumn<QString>("exclude");
        QTest::addColumn<QStringList>("classes");
        const QString lower = "abcdefghijklmnopqrstuvwxyz", upper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
        const QString digits = "0123456789", symbols = "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~";
        QTest::newRow("none chosen: the suggestion alphabet")
            << ""
            << "" << QStringList{lower + upper + digits + symbols};
        QTest::newRow("all four") << "lUns"
                                  << "" << QStringList{lower, upper, digits, symbols};
        QTest::newRow("order of the flags does not matter")
            << "snUl"
            << "" << QStringList{lower, upper, digits, symbols};
        QTest::newRow("look-alikes out")
            << "lUnsS"
            << ""
            << QStringList{"abcdefghijkmnopqrstuvwxyz", "ABCDEFGHJKLMNPQRSTUVWXYZ", "23456789",
                           "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{}~"};
        QTest::newRow("look-alikes out of the suggestion alphabet")
            << "S"
            << ""
            << QStringList{
                   "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789!\"#$%&'()*+,-./"
                   ":;<=>?@[\\]^_`{}~"};
        QTest::newRow("excluded characters")
            << "ns"
            << "13579!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}" << QStringList{"02468", "~"};
        QTest::newRow("excluded letters of an unchosen class do nothing") << "n"
                                                                          << "abc" << QStringList{digits};
    }
    void classes_and_exclusions() {
        QFETCH(QString, flags);
        QFETCH(QString, exclude);
        QFETCH(QStringList, classes);
        const CharacterClasses c = vault::character_classes(choice(flags, exclude.toStdString()));
        QStringList got;
        for (const std::string& cls : c.classes) {
            got.append(QString::fromStdString(cls));
        }
        QCOMPARE(got, classes);
        for (std::size_t length : {c.classes.size(), std::size_t{12}}) {
            for (int n = 0; n < 200; ++n) {
                const std::string p = vault::generate_password(c, length);
                QCOMPARE(p.size(), length);
                for (const std::string& cls : c.classes) {
                    QVERIFY2(p.find_first_of(cls) != std::string::npos, p.c_str());
                }
                QVERIFY2(p.find_first_not_of(c.alphabet) == std::string::npos, p.c_str());
            }
        }
    }

    void impossible_choices_are_refused_data() {
        QTest::addColumn<QString>("flags");
        QTest::addColumn<QString>("exclude");
        QTest::addColumn<int>("length");
        QTest::addColumn<QString>("message");
        QTest::newRow("no digit left") << "ln"
                                       << "0123456789" << 8 << "the exclusions leave no digits";
        QTest::newRow("no digit left but look-alikes") << "nS"
                                                       << "23456789" << 8 << "the exclusions leave no digits";
        QTest::newRow("nothing left") << "" << QString::fromLatin1(vault::kSuggestionAlphabet.data()) << 8
                                      << "the exclusions leave no character to choose from";
        QTest::newRow("shorter than the classes")
            << "lUns"
            << "" << 3 << "a length of 3 cannot hold 4 character classes";
    }
    void impossible_choices_are_refused() {
        QFETCH(QString, flags);
        QFETCH(QString, exclude);
        QFETCH(int, length);
        QFETCH(QString, message);
        try {
            vault::generate_password(vault::character_classes(choice(flags, exclude.toStdString())),
                                     std::size_t(length));
            QFAIL("no error");
        } catch (const std::invalid_argument& e) {
            QCOMPARE(QString(e.what()), message);
        }
    }

    // Each row: a generator, classes, a length, and whether the chi-squared test must pass. The fair
    // generator passes at the one-in-a-million threshold, each biased one is far above it.
    void draws_are_uniform_data() {
        QTest::addColumn<Generator>("generator");
        QTest::addColumn<QString>("flags");
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("fair");
        const Generator ours = vault::generate_password;
        QTest::newRow("suggestion alphabet") << ours << "" << 12 << true;
        QTest::newRow("the window's Suggest Password")
            << Generator([](const CharacterClasses&, std::size_t n) { return vault::suggest_password(n); })
            << "" << 12 << true;
        QTest::newRow("four classes, 8 long") << ours << "lUns" << 8 << true;
        QTest::newRow("letters and digits, 4 long, no look-alikes") << ours << "lUnS" << 4 << true;
        QTest::newRow("biased: byte modulo the alphabet") << Generator(modulo_biased) << "" << 12 << false;
        QTest::newRow("biased: one of each class, shuffled")
            << Generator(one_of_each_class_then_shuffled) << "lUns" << 8 << false;
        QTest::newRow("biased: one of each class first")
            << Generator(one_of_each_class_first) << "lUns" << 8 << false;
    }
    void draws_are_uniform() {
        QFETCH(Generator, generator);
        QFETCH(QString, flags);
        QFETCH(int, length);
        QFETCH(bool, fair);
        const CharacterClasses c = vault::character_classes(choice(flags));
        const double share = worst_statistic(generator, c, std::size_t(length));
        const QByteArray said = "chi-squared at " + QByteArray::number(share) + " of its threshold";
        qInfo("%s", said.constData());
        QVERIFY2((share < 1) == fair, said.constData());
        if (!fair) {
            QVERIFY2(share > 2, said.constData());  // not a near thing
        }
    }

    // Word indices: 7,776 values, more than a byte holds. The same test sees the bias of a 16-bit
    // number taken modulo 7,776 (the first 3,328 words 9/8 as likely as the others).
    void wide_draws_are_uniform() {
        constexpr std::size_t kDraws = 1000000;
        const std::vector<double> uniform(vault::kWordListSize, 1.0 / vault::kWordListSize);
        std::vector<std::size_t> ours(vault::kWordListSize), biased(vault::kWordListSize);
        for (std::size_t n = 0; n < kDraws; ++n) {
            ++ours[vault::secure_random_below(vault::kWordListSize)];
            std::array<std::uint8_t, 2> b{};
            vault::secure_random_bytes(b);
            ++biased[(b[0] * 256u + b[1]) % vault::kWordListSize];
        }
        const double threshold = one_in_a_million(vault::kWordListSize - 1);
        qInfo("chi-squared %.0f (ours) and %.0f (biased) against %.0f", chi_squared(ours, uniform),
              chi_squared(biased, uniform), threshold);
        QVERIFY2(chi_squared(ours, uniform) < threshold, QByteArray::number(chi_squared(ours, uniform)));
        QVERIFY2(chi_squared(biased, uniform) > threshold + 1000,
                 QByteArray::number(chi_squared(biased, uniform)));
        QCOMPARE(vault::secure_random_below(1), std::size_t{0});
        QVERIFY_THROWS_EXCEPTION(vault::VaultError, vault::secure_random_below(0));
        QVERIFY_THROWS_EXCEPTION(vault::VaultError, vault::secure_random_below(vault::kRandomBoundLimit + 1));
    }

    void entropy_counts_every_possible_password_data() {
        QTest::addColumn<QString>("flags");
        QTest::addColumn<QString>("exclude");
        QTest::addColumn<int>("length");
        QTest::newRow("digits and symbols, 3 long") << "ns"
                                                    << "" << 3;
        QTest::newRow("all four, few characters, 4 long")
            << "lUns"
            << "bcdefghijklmnopqrstuvwxyzBCDEFGHIJKLMNOPQRSTUVWXYZ23456789!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}"
            << 4;
        QTest::newRow("all four, few characters, 6 long")
            << "lUns"
            << "cdefghijklmnopqrstuvwxyzCDEFGHIJKLMNOPQRSTUVWXYZ3456789!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}"
            << 6;
        QTest::newRow("one class") << "l"
                                   << "efghijklmnopqrstuvwxyz" << 5;
    }
    void entropy_counts_every_possible_password() {
        QFETCH(QString, flags);
        QFETCH(QString, exclude);
        QFETCH(int, length);
        const CharacterClasses c = vault::character_classes(choice(flags, exclude.toStdString()));
        const double bits = vault::password_entropy_bits(c, std::size_t(length));
        QVERIFY2(std::abs(bits - std::log2(brute_force_count(c, std::size_t(length)))) < 1e-9,
                 QByteArray::number(bits));
    }

    void entropy_of_the_usual_choices() {
        QCOMPARE(std::round(vault::password_entropy_bits(vault::character_classes({}), 12) * 100), 7866.0);
        // Every class at least once takes a little off 20 * log2(94) = 131.09.
        const double four = vault::password_entropy_bits(vault::character_classes(choice("lUns")), 20);
        QVERIFY2(four < 131.09 && four > 130.5, QByteArray::number(four));
        QCOMPARE(std::round(vault::passphrase_entropy_bits(vault::kWordListSize, 6) * 100), 7755.0);
    }

    void shipped_word_list_is_the_eff_list() {
        const std::vector<std::string> words = vault::parse_word_list(read_text(kShippedList));
        QCOMPARE(words.size(), vault::kWordListSize);
        QCOMPARE(words.front(), std::string("abacus"));
        QCOMPARE(words.back(), std::string("zoom"));
        if (QFile::exists(QString::fromStdString(kDicewareList))) {
            QCOMPARE(vault::parse_word_list(read_text(kDicewareList)), words);
        }
    }

    void damaged_word_lists_are_refused_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("message");
        QTest::newRow("a word missing") << "drop last"
                                        << "it has 7775 words instead of 7776";
        QTest::newRow("a word twice") << "repeat"
                                      << "the word \"abacus\" is there twice";
        QTest::newRow("a space in a word") << "space"
                                           << "line 1 is not one word of printable ASCII";
        QTest::newRow("a bad dice number") << "dice"
                                           << "line 1 has no dice number before its tab";
        QTest::newRow("an empty line") << "empty"
                                       << "line 7777 is not one word of printable ASCII";
    }
    void damaged_word_lists_are_refused() {
        QFETCH(QString, change);
        QFETCH(QString, message);
        std::string text = read_text(kShippedList);
        if (change == "drop last") {
            text.resize(text.rfind('\n', text.size() - 2) + 1);
        } else if (change == "repeat") {
            text.replace(text.find("abdomen"), 7, "abacus");
        } else if (change == "space") {
            text.replace(0, 12, "11111\taba cus");
        } else if (change == "dice") {
            text.replace(0, 5, "11171");
        } else {
            text += "\n";
        }
        try {
            vault::parse_word_list(text);
            QFAIL("no error");
        } catch (const std::invalid_argument& e) {
            QCOMPARE(QString(e.what()), message);
        }
    }

    void passphrases() {
        const std::vector<std::string> words = vault::parse_word_list(read_text(kShippedList));
        const std::set<std::string> known(words.begin(), words.end());
        for (const auto& [count, separator] :
             std::vector<std::pair<std::size_t, std::string>>{{1, " "}, {6, " "}, {5, "-"}, {4, ", "}}) {
            const std::string p = vault::generate_passphrase(words, count, separator);
            const QStringList parts = QString::fromStdString(p).split(QString::fromStdString(separator));
            QCOMPARE(std::size_t(parts.size()), count);
            for (const QString& w : parts) {
                QVERIFY2(known.contains(w.toStdString()), p.c_str());
            }
        }
        QVERIFY(vault::generate_passphrase(words, 6, " ") != vault::generate_passphrase(words, 6, " "));
    }

    // The first place that holds a file is read; a damaged one is an error, not passed over.
    void word_list_places() {
        const QTemporaryDir dir;
        const std::string missing = dir.filePath("missing.txt").toStdString();
        const std::string damaged = dir.filePath("damaged.txt").toStdString();
        std::ofstream(damaged) << "abacus\n";
        QCOMPARE(cli::load_word_list({missing, kShippedList}).size(), vault::kWordListSize);
        try {
            cli::load_word_list({damaged, kShippedList});
            QFAIL("no error");
        } catch (const cli::CliError& e) {
            QCOMPARE(QString(e.what()), QString::fromStdString("the word list " + damaged +
                                                               " is not the EFF large word list: it has 1 "
                                                               "words instead of 7776"));
        }
        try {
            cli::load_word_list({missing});
            QFAIL("no error");
        } catch (const cli::CliError& e) {
            QCOMPARE(QString(e.what()),
                     QString::fromStdString("no word list for passphrases; looked for " + missing));
        }
        const std::vector<std::string> places = cli::word_list_places();
        QCOMPARE(places.front(), kDicewareList);
        QCOMPARE(places.back(),
                 std::string(TESSARINE_BUILD_DIR "/bin/../share/tessarine/eff_large_wordlist.txt"));
    }
};

QTEST_APPLESS_MAIN(TestGenerator)
#include "test_generator.moc"
