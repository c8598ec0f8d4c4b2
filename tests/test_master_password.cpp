// bcrypt hashing and the master-password wrap and check: the hash form, matching and mismatching,
// bcrypt's 72-byte limit, hashes at other costs and variants (made by Python's bcrypt), and stored
// values that are not bcrypt hashes, which must fail rather than read as a mismatch.
#include <QTest>
#include <string>

#include "vault/base64.h"
#include "vault/errors.h"
#include "vault/master_password.h"
#include "vault/token_cipher.h"

using vault::InvalidToken;
using vault::TokenCipher;
using vault::VaultError;

namespace {

const std::string kKey = "cw_0x689RpI-jtRR7oE8h_eQsKImvJapLeSbXpwF4e4=";
const char kPassword[] = "p\xc3\xa4sswo\xcc\x88rd \xe2\x9c\x93";  // "pässwörd ✓", with a combining mark

// Made with Debian's python3-bcrypt 3.2.2 for the password "pässwörd ✓" (precomposed ä and ö),
// except the last, for the empty password.
const char kPythonPassword[] = "p\xc3\xa4ssw\xc3\xb6rd \xe2\x9c\x93";
const char* const kPythonHashes[] = {
    "$2b$04$bEh5lfHYS1d7GHdRuq9IgOaNLGyOMzCdgEars1dvG55zl1KF50/Vu",
    "$2a$05$YgArErodHdbqcp60fHNAdewVBkFWj9TkP1GjwQsTdOkRzKxRyEQ1S",
    "$2y$04$sTx9EANlAM.yxIfvwahAIe59QUrmeiBtMbDKss7MO1H4LeZam1oY6",
};
const char kPythonEmptyHash[] = "$2b$06$3wedYD5JuccuPIKCQ60tVuy.F0QkEN8GeB.aDlCavfw7iMytyW9eW";

bool is_bcrypt_char(char c) {
    return c == '.' || c == '/' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

void check_form(const std::string& h) {
    QCOMPARE(h.size(), std::size_t(60));
    QCOMPARE(QByteArray::fromStdString(h.substr(0, 7)), QByteArray("$2b$12$"));
    for (std::size_t i = 7; i < h.size(); ++i)
        QVERIFY2(is_bcrypt_char(h[i]), h.c_str());
    QVERIFY(vault::is_bcrypt_hash(h));
}

std::string wrap_raw(const TokenCipher& c, std::string_view stored) {
    return c.encrypt(vault::as_bytes(stored));
}

const std::string kValid53 = "bEh5lfHYS1d7GHdRuq9IgOaNLGyOMzCdgEars1dvG55zl1KF50/Vu";

}  // namespace

class TestMasterPassword : public QObject {
    Q_OBJECT

    TokenCipher cipher_{kKey};

private slots:
    void hash_form_and_fresh_salt() {
        const std::string a = vault::hash_password("correct horse");
        const std::string b = vault::hash_password("correct horse");
        check_form(a);
        check_form(b);
        QVERIFY(a != b);  // a fresh salt each time
        QVERIFY(a.substr(7, 22) != b.substr(7, 22));
    }

    void wrap_and_check() {
        const std::string token = vault::wrap_master_password(cipher_, "correct horse");
        QCOMPARE(token.size(), std::size_t(164));
        check_form(vault::to_string(cipher_.decrypt(token)));
        QVERIFY(vault::check_master_password(cipher_, "correct horse", token));
        QVERIFY(!vault::check_master_password(cipher_, "correct horsf", token));
        QVERIFY(!vault::check_master_password(cipher_, "Correct horse", token));
        QVERIFY(!vault::check_master_password(cipher_, "correct horse ", token));
        QVERIFY(!vault::check_master_password(cipher_, "", token));
    }

    void empty_password() {
        const std::string token = vault::wrap_master_password(cipher_, "");
        check_form(vault::to_string(cipher_.decrypt(token)));
        QVERIFY(vault::check_master_password(cipher_, "", token));
        QVERIFY(!vault::check_master_password(cipher_, " ", token));
    }

    // Only the first 72 UTF-8 bytes count: 36 two-byte letters fill them.
    void seventy_two_byte_limit() {
        std::string prefix;
        for (int i = 0; i < 36; ++i)
            prefix += "\xc3\xa9";  // é
        QCOMPARE(prefix.size(), std::size_t(72));
        const std::string token = vault::wrap_master_password(cipher_, prefix + "first tail");
        QVERIFY(vault::check_master_password(cipher_, prefix + "first tail", token));
        QVERIFY(vault::check_master_password(cipher_, prefix + "a different, much longer tail", token));
        QVERIFY(vault::check_master_password(cipher_, prefix, token));
        // a difference within the 72 bytes counts
        std::string changed = prefix;
        changed[71] = '\xa8';  // the last é becomes è
        QVERIFY(!vault::check_master_password(cipher_, changed + "first tail", token));
        QVERIFY(!vault::check_master_password(cipher_, prefix.substr(0, 70), token));
    }

    void other_costs_and_variants_data() {
        QTest::addColumn<QByteArray>("hash");
        for (const char* h : kPythonHashes)
            QTest::newRow(QByteArray(h).left(7).constData()) << QByteArray(h);
    }
    void other_costs_and_variants() {
        QFETCH(QByteArray, hash);
        const std::string stored = hash.toStdString();
        QVERIFY(vault::is_bcrypt_hash(stored));
        const std::string token = wrap_raw(cipher_, stored);
        QVERIFY(vault::check_master_password(cipher_, kPythonPassword, token));
        QVERIFY(!vault::check_master_password(cipher_, kPassword, token));  // decomposed: other bytes
        QVERIFY(!vault::check_master_password(cipher_, "", token));
    }

    void python_hash_of_empty_password() {
        const std::string token = wrap_raw(cipher_, kPythonEmptyHash);
        QVERIFY(vault::check_master_password(cipher_, "", token));
        QVERIFY(!vault::check_master_password(cipher_, "x", token));
    }

    // crypt() reads a C string: a NUL would end the password early, so "\0secret" would hash like
    // the empty password and "abc\0xyz" like "abc". bcrypt cannot hash such passwords (Python's
    // bcrypt refuses them too): hashing fails, and a typed one never matches.
    void nul_bytes_in_passwords() {
        using namespace std::string_view_literals;
        QVERIFY_THROWS_EXCEPTION(VaultError, vault::hash_password("\0secret"sv));
        QVERIFY_THROWS_EXCEPTION(VaultError, vault::hash_password("abc\0xyz"sv));
        QVERIFY_THROWS_EXCEPTION(VaultError, vault::hash_password("\0"sv));
        QVERIFY_THROWS_EXCEPTION(VaultError, vault::wrap_master_password(cipher_, "pw\0"sv));
        const std::string empty = wrap_raw(cipher_, kPythonEmptyHash);
        QVERIFY(vault::check_master_password(cipher_, "", empty));
        QVERIFY(!vault::check_master_password(cipher_, "\0secret"sv, empty));
        QVERIFY(!vault::check_master_password(cipher_, "\0"sv, empty));
        const std::string token = wrap_raw(cipher_, kPythonHashes[0]);
        QVERIFY(vault::check_master_password(cipher_, kPythonPassword, token));
        QVERIFY(!vault::check_master_password(cipher_, std::string(kPythonPassword) + '\0' + "more", token));
    }

    void not_bcrypt_hashes_data() {
        QTest::addColumn<QByteArray>("stored");
        const QByteArray v53 = QByteArray::fromStdString(kValid53);
        QTest::newRow("md5 crypt") << QByteArray("$1$saltsalt$qjXMvbEw8oaL.CzflDugX/");
        QTest::newRow("sha512 crypt") << QByteArray("$6$saltsalt$") + QByteArray(86, 'a');
        QTest::newRow("abc") << QByteArray("abc");
        QTest::newRow("des salt") << QByteArray("ab");
        QTest::newRow("des hash") << QByteArray("abJnggxhB/yWI");
        QTest::newRow("empty") << QByteArray("");
        QTest::newRow("59 chars") << "$2b$04$" + v53.left(52);
        QTest::newRow("61 chars") << "$2b$04$" + v53 + "u";
        QTest::newRow("trailing newline") << "$2b$04$" + v53 + "\n";
        QTest::newRow("letter cost") << "$2b$1a$" + v53;
        QTest::newRow("space cost") << "$2b$ 4$" + v53;
        QTest::newRow("cost too low") << "$2b$03$" + v53;
        QTest::newRow("cost too high") << "$2b$32$" + v53;
        QTest::newRow("cost 99") << "$2b$99$" + v53;
        QTest::newRow("variant 2x") << "$2x$04$" + v53;
        QTest::newRow("variant 2c") << "$2c$04$" + v53;
        QTest::newRow("variant 3b") << "$3b$04$" + v53;
        QTest::newRow("no dollar after cost") << "$2b$04x" + v53;
        QTest::newRow("no leading dollar") << "x2b$04$" + v53;
        QTest::newRow("bad alphabet") << "$2b$04$" + v53.left(52) + "!";
        QTest::newRow("base64 plus") << "$2b$04$+" + v53.mid(1);
        QTest::newRow("nul inside") << "$2b$04$" + v53.left(20) + QByteArray(1, '\0') + v53.mid(21);
        QTest::newRow("60 spaces") << QByteArray(60, ' ');
    }
    void not_bcrypt_hashes() {
        QFETCH(QByteArray, stored);
        const std::string token =
            wrap_raw(cipher_, std::string_view(stored.constData(), std::size_t(stored.size())));
        for (const char* typed : {"", "pw", kPythonPassword}) {
            try {
                const bool ok = vault::check_master_password(cipher_, typed, token);
                QFAIL(qPrintable(QString("returned %1 instead of failing").arg(ok)));
            } catch (const InvalidToken&) {
                QFAIL("the token opened; the failure must not claim it did not");
            } catch (const VaultError&) {
            }
        }
    }

    void is_bcrypt_hash_form() {
        QVERIFY(vault::is_bcrypt_hash("$2b$12$" + kValid53));
        QVERIFY(vault::is_bcrypt_hash("$2a$04$" + kValid53));
        QVERIFY(vault::is_bcrypt_hash("$2y$31$" + kValid53));
        QVERIFY(!vault::is_bcrypt_hash("$2b$12$" + kValid53.substr(1)));
        QVERIFY(!vault::is_bcrypt_hash(""));
        QVERIFY(!vault::is_bcrypt_hash("$2b$"));
    }

    void token_that_does_not_open() {
        const TokenCipher other(TokenCipher::generate_key_text());
        const std::string foreign = wrap_raw(other, "$2b$04$" + kValid53);
        QVERIFY_THROWS_EXCEPTION(InvalidToken, vault::check_master_password(cipher_, "pw", foreign));
        QVERIFY_THROWS_EXCEPTION(InvalidToken, vault::check_master_password(cipher_, "pw", ""));
        QVERIFY_THROWS_EXCEPTION(InvalidToken,
                                 vault::check_master_password(cipher_, "pw", "$2b$04$" + kValid53));
        const std::string mine = wrap_raw(cipher_, "$2b$04$" + kValid53);
        QVERIFY_THROWS_EXCEPTION(InvalidToken,
                                 vault::check_master_password(cipher_, "pw", mine.substr(0, 120)));
    }
};

QTEST_APPLESS_MAIN(TestMasterPassword)
#include "test_master_password.moc"
