// The token cipher: the published Fernet vectors, token sizes, freshness, and every way a token can be
// wrong (tampered, cut, extended, forged with a valid tag around a bad body, another key, no token),
// none of which may ever yield text.
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <array>
#include <chrono>
#include <optional>
#include <string>

#include "vault/base64.h"
#include "vault/errors.h"
#include "vault/token_cipher.h"

using vault::Bytes;
using vault::InvalidToken;
using vault::TokenCipher;
using vault::VaultError;

namespace {

const std::string kKey = "cw_0x689RpI-jtRR7oE8h_eQsKImvJapLeSbXpwF4e4=";
const std::string kOtherKey = "RF5vVybiwpQfjwHYZRCWmYXl04VtfVCPnsEYrXIGfts=";

std::string_view view(const QByteArray& q) {
    return {q.constData(), std::size_t(q.size())};
}

QJsonArray load_vectors(const char* name) {
    QFile f(QStringLiteral(TESSARINE_FIXTURES_DIR "/vectors/") + QLatin1String(name));
    if (!f.open(QIODevice::ReadOnly))
        qFatal("cannot open the vector file %s", name);
    return QJsonDocument::fromJson(f.readAll()).array();
}

Bytes decode(std::string_view token) {
    return vault::base64_url_decode(token).value();
}
std::string encode(const Bytes& b) {
    return vault::base64_url_encode(b);
}

// Whether decrypting `token` throws InvalidToken (and nothing else, and never returns).
bool rejects(const TokenCipher& c, std::string_view token) {
    try {
        (void)c.decrypt(token);
        return false;
    } catch (const InvalidToken&) {
        return true;
    }
}

// An independent Fernet writer on raw OpenSSL calls, able to put a valid tag on any body: forged
// tokens test the checks behind the tag (version, block count, padding).
struct Forger {
    Bytes signing;
    Bytes encryption;
    explicit Forger(const std::string& key_text) {
        const Bytes key = decode(key_text);
        signing.assign(key.begin(), key.begin() + 16);
        encryption.assign(key.begin() + 16, key.end());
    }
    // AES-128-CBC of `body`, which must already be whole blocks (no padding added).
    Bytes cbc_raw(const Bytes& body, const std::array<std::uint8_t, 16>& iv) const {
        Bytes out(body.size() + 16);
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        int l1 = 0, l2 = 0;
        EVP_EncryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, encryption.data(), iv.data());
        EVP_CIPHER_CTX_set_padding(ctx, 0);
        EVP_EncryptUpdate(ctx, out.data(), &l1, body.data(), int(body.size()));
        EVP_EncryptFinal_ex(ctx, out.data() + l1, &l2);
        EVP_CIPHER_CTX_free(ctx);
        out.resize(std::size_t(l1 + l2));
        return out;
    }
    // version, time, IV, ciphertext as given, then a valid tag over all of it
    std::string sign(std::uint8_t version, const std::array<std::uint8_t, 16>& iv, const Bytes& ciphertext,
                     std::uint64_t time = 1000) const {
        Bytes raw{version};
        for (int i = 7; i >= 0; --i)
            raw.push_back(std::uint8_t(time >> (8 * i)));
        raw.insert(raw.end(), iv.begin(), iv.end());
        raw.insert(raw.end(), ciphertext.begin(), ciphertext.end());
        std::array<std::uint8_t, 32> tag{};
        unsigned int len = 0;
        HMAC(EVP_sha256(), signing.data(), int(signing.size()), raw.data(), raw.size(), tag.data(), &len);
        raw.insert(raw.end(), tag.begin(), tag.end());
        return encode(raw);
    }
    std::string token(const Bytes& plain, std::uint8_t version = 0x80) const {
        Bytes padded = plain;
        const std::size_t pad = 16 - plain.size() % 16;
        padded.insert(padded.end(), pad, std::uint8_t(pad));
        std::array<std::uint8_t, 16> iv{};
        iv.fill(7);
        return sign(version, iv, cbc_raw(padded, iv));
    }
};

std::array<std::uint8_t, 16> iv_of(int start) {
    std::array<std::uint8_t, 16> iv{};
    for (int i = 0; i < 16; ++i)
        iv[std::size_t(i)] = std::uint8_t(start + i);
    return iv;
}

std::uint64_t token_time(const std::string& token) {
    const Bytes raw = decode(token);
    std::uint64_t t = 0;
    for (int i = 1; i <= 8; ++i)
        t = (t << 8) | raw[std::size_t(i)];
    return t;
}

}  // namespace

class TestTokenCipher : public QObject {
    Q_OBJECT

private slots:
    void generate_vectors() {
        const QJsonArray vectors = load_vectors("fernet-generate.json");
        QVERIFY(!vectors.isEmpty());
        for (const auto& v : vectors) {
            const QJsonObject o = v.toObject();
            const QDateTime now = QDateTime::fromString(o["now"].toString(), Qt::ISODate);
            QVERIFY(now.isValid());
            std::array<std::uint8_t, 16> iv{};
            const QJsonArray iv_json = o["iv"].toArray();
            QCOMPARE(iv_json.size(), 16);
            for (int i = 0; i < 16; ++i)
                iv[std::size_t(i)] = std::uint8_t(iv_json[i].toInt());
            const TokenCipher c(o["secret"].toString().toStdString());
            const QByteArray src = o["src"].toString().toUtf8();
            const std::string token =
                c.encrypt_at(vault::as_bytes(view(src)), std::uint64_t(now.toSecsSinceEpoch()), iv);
            QCOMPARE(QString::fromStdString(token), o["token"].toString());
        }
    }

    void verify_vectors() {
        const QJsonArray vectors = load_vectors("fernet-verify.json");
        QVERIFY(!vectors.isEmpty());
        for (const auto& v : vectors) {
            const QJsonObject o = v.toObject();
            const TokenCipher c(o["secret"].toString().toStdString());
            const std::string token = o["token"].toString().toStdString();
            const Bytes plain = c.decrypt(token);  // a token from 1985: no time-to-live applies
            QCOMPARE(vault::to_string(plain), o["src"].toString().toStdString());
            // the byte-span overload reads the same
            QCOMPARE(c.decrypt(vault::as_bytes(token)), plain);
        }
    }

    void no_time_to_live_data() {
        QTest::addColumn<quint64>("time");
        QTest::newRow("epoch") << quint64(0);
        QTest::newRow("a year ago") << quint64(QDateTime::currentSecsSinceEpoch() - 366 * 86400);
        QTest::newRow("a year ahead") << quint64(QDateTime::currentSecsSinceEpoch() + 366 * 86400);
        QTest::newRow("year 3000") << quint64(32503680000ULL);
        QTest::newRow("max") << quint64(~0ULL);
    }
    void no_time_to_live() {
        QFETCH(quint64, time);
        const TokenCipher c(kKey);
        const std::string token = c.encrypt_at(vault::as_bytes("secret"), time, iv_of(3));
        QCOMPARE(token_time(token), std::uint64_t(time));
        QCOMPARE(vault::to_string(c.decrypt(token)), std::string("secret"));
    }

    void token_lengths_data() {
        QTest::addColumn<int>("plain_size");
        QTest::addColumn<int>("token_size");
        for (int n : {0, 1, 15})
            QTest::addRow("%d bytes", n) << n << 100;
        for (int n : {16, 17, 31})
            QTest::addRow("%d bytes", n) << n << 120;
        for (int n : {32, 40, 47})
            QTest::addRow("%d bytes", n) << n << 140;
        for (int n : {48, 60, 63})
            QTest::addRow("%d bytes", n) << n << 164;
        QTest::addRow("64 bytes") << 64 << 184;
    }
    void token_lengths() {
        QFETCH(int, plain_size);
        QFETCH(int, token_size);
        const TokenCipher c(kKey);
        const std::string plain(std::size_t(plain_size), 'a');
        const std::string token = c.encrypt(vault::as_bytes(plain));
        QCOMPARE(int(token.size()), token_size);
        QCOMPARE(vault::to_string(c.decrypt(token)), plain);
        const Bytes raw = decode(token);
        QCOMPARE(raw[0], std::uint8_t(0x80));
        QCOMPARE(int(raw.size()), 25 + (plain_size / 16 + 1) * 16 + 32);
    }

    void fresh_tokens_differ() {
        const TokenCipher c(kKey);
        const auto before = std::uint64_t(QDateTime::currentSecsSinceEpoch());
        const std::string a = c.encrypt(vault::as_bytes("alice"));
        const std::string b = c.encrypt(vault::as_bytes("alice"));
        const auto after = std::uint64_t(QDateTime::currentSecsSinceEpoch());
        QVERIFY(a != b);
        // a new IV each time
        const Bytes raw_a = decode(a);
        const Bytes raw_b = decode(b);
        QVERIFY(!std::equal(raw_a.begin() + 9, raw_a.begin() + 25, raw_b.begin() + 9));
        QCOMPARE(vault::to_string(c.decrypt(a)), std::string("alice"));
        QCOMPARE(vault::to_string(c.decrypt(b)), std::string("alice"));
        // stamped with the current time
        QVERIFY(token_time(a) >= before && token_time(a) <= after);
    }

    void binary_and_empty_plaintexts_round_trip() {
        const TokenCipher c(kKey);
        Bytes all(256);
        for (int i = 0; i < 256; ++i)
            all[std::size_t(i)] = std::uint8_t(i);
        QCOMPARE(c.decrypt(c.encrypt(all)), all);
        QCOMPARE(c.decrypt(c.encrypt(Bytes{})), Bytes{});
        const Bytes big(100000, 0x5a);
        QCOMPARE(c.decrypt(c.encrypt(big)), big);
    }

    // Every byte of a token, altered, makes it invalid; it never opens to other text.
    void every_byte_flipped_data() {
        QTest::addColumn<int>("plain_size");
        QTest::newRow("empty") << 0;
        QTest::newRow("16 bytes") << 16;
        QTest::newRow("60 bytes") << 60;
    }
    void every_byte_flipped() {
        QFETCH(int, plain_size);
        const TokenCipher c(kKey);
        const std::string token = c.encrypt(vault::as_bytes(std::string(std::size_t(plain_size), 'x')));
        const Bytes raw = decode(token);
        for (std::size_t i = 0; i < raw.size(); ++i) {
            for (const std::uint8_t mask : std::array<std::uint8_t, 3>{0x01, 0x80, 0xff}) {
                Bytes bad = raw;
                bad[i] ^= mask;
                if (!rejects(c, encode(bad))) {
                    QFAIL(qPrintable(QString("byte %1 ^ %2 was accepted").arg(i).arg(mask)));
                }
            }
        }
    }

    void every_truncation() {
        const TokenCipher c(kKey);
        const std::string token = c.encrypt(vault::as_bytes("sixteen bytes!!!"));
        for (std::size_t n = 0; n < token.size(); ++n) {
            QVERIFY2(rejects(c, token.substr(0, n)), qPrintable(QString("text cut to %1").arg(n)));
        }
        const Bytes raw = decode(token);
        for (std::size_t n = 0; n < raw.size(); ++n) {
            QVERIFY2(rejects(c, encode(Bytes(raw.begin(), raw.begin() + long(n)))),
                     qPrintable(QString("bytes cut to %1").arg(n)));
        }
    }

    void appended_bytes() {
        const TokenCipher c(kKey);
        for (const char* plain : {"", "sixteen bytes!!!", "thirty-two bytes of plaintext!!!"}) {
            const std::string token = c.encrypt(vault::as_bytes(plain));
            const Bytes raw = decode(token);
            for (std::size_t extra = 1; extra <= 33; ++extra) {
                Bytes longer = raw;
                longer.insert(longer.end(), extra, std::uint8_t(extra));
                QVERIFY2(rejects(c, encode(longer)), qPrintable(QString("%1 bytes appended").arg(extra)));
            }
        }
        // A 140-character token has no pad, so text appended to it is decoded and breaks it.
        const std::string unpadded = c.encrypt(vault::as_bytes("thirty-two bytes of plaintext!!!"));
        QCOMPARE(unpadded.size(), std::size_t(140));
        QVERIFY(unpadded.back() != '=');
        for (const char* tail : {"A", "AA", "AAA", "AAAA", "AAAAAAAA", "AA=="}) {
            QVERIFY2(rejects(c, unpadded + tail), tail);
        }
    }

    // Lenient Base64 as Fernet readers apply it: a line break is skipped, and text after the pad
    // that ends a token is not read.
    void lenient_token_text() {
        const TokenCipher c(kKey);
        const std::string token = c.encrypt(vault::as_bytes("hello"));
        QCOMPARE(token.back(), '=');
        QCOMPARE(vault::to_string(c.decrypt(token + "\n")), std::string("hello"));
        QCOMPARE(vault::to_string(c.decrypt(token.substr(0, 50) + "\r\n" + token.substr(50))),
                 std::string("hello"));
        QCOMPARE(vault::to_string(c.decrypt(token + "junk")), std::string("hello"));
    }

    void wrong_version_byte_data() {
        QTest::addColumn<int>("version");
        for (int v : {0x00, 0x7f, 0x81, 0x91, 0xff})
            QTest::addRow("0x%02x", v) << v;
    }
    void wrong_version_byte() {
        QFETCH(int, version);
        const TokenCipher c(kKey);
        const Forger f(kKey);
        QCOMPARE(vault::to_string(c.decrypt(f.token(vault::Bytes{'o', 'k'}))), std::string("ok"));  // sanity
        // with a tag valid over the wrong version, only the version check stops it
        QVERIFY(rejects(c, f.token(vault::Bytes{'o', 'k'}, std::uint8_t(version))));
        // and simply altered
        Bytes raw = decode(c.encrypt(vault::as_bytes("ok")));
        raw[0] = std::uint8_t(version);
        QVERIFY(rejects(c, encode(raw)));
    }

    // Bodies behind a valid tag that are not a whole, well-padded ciphertext: rejected, and no read
    // out of bounds (the sanitizer build watches this).
    void forged_bodies_data() {
        QTest::addColumn<int>("ciphertext_size");
        for (int n : {0, 1, 8, 15, 17, 31, 33, 47})
            QTest::addRow("%d ciphertext bytes", n) << n;
    }
    void forged_bodies() {
        QFETCH(int, ciphertext_size);
        const TokenCipher c(kKey);
        const Forger f(kKey);
        const Bytes body(std::size_t(ciphertext_size), 0x42);
        QVERIFY(rejects(c, f.sign(0x80, iv_of(0), body)));
    }

    void forged_bad_padding_data() {
        QTest::addColumn<QByteArray>("last_block");
        QTest::newRow("pad 0") << QByteArray(16, 'a').append('\0').right(16);
        QTest::newRow("pad 17") << QByteArray(15, 'a').append('\x11');
        QTest::newRow("pad 255") << QByteArray(15, 'a').append('\xff');
        QTest::newRow("inconsistent pad 2") << QByteArray(14, 'a').append('\x03').append('\x02');
        QTest::newRow("inconsistent pad 16") << QByteArray(15, '\x10').prepend('\x0f');
    }
    void forged_bad_padding() {
        QFETCH(QByteArray, last_block);
        QCOMPARE(last_block.size(), 16);
        const TokenCipher c(kKey);
        const Forger f(kKey);
        const Bytes block(last_block.begin(), last_block.end());
        QVERIFY(rejects(c, f.sign(0x80, iv_of(0), f.cbc_raw(block, iv_of(0)))));
        // the same behind a whole good block
        Bytes two(16, 'z');
        two.insert(two.end(), block.begin(), block.end());
        QVERIFY(rejects(c, f.sign(0x80, iv_of(0), f.cbc_raw(two, iv_of(0)))));
        // a well-formed pad in the same place opens
        Bytes good(16, 'z');
        good.insert(good.end(), 16, 16);
        QCOMPARE(vault::to_string(c.decrypt(f.sign(0x80, iv_of(0), f.cbc_raw(good, iv_of(0))))),
                 std::string(16, 'z'));
    }

    void wrong_key() {
        const TokenCipher mine(kKey);
        const TokenCipher other(kOtherKey);
        for (int n : {0, 5, 16, 60}) {
            const std::string token = other.encrypt(vault::as_bytes(std::string(std::size_t(n), 'k')));
            QVERIFY(rejects(mine, token));
        }
        // keys that share one half still fail
        Bytes key = decode(kKey);
        key[0] ^= 1;
        QVERIFY(rejects(mine, TokenCipher(encode(key)).encrypt(vault::as_bytes("x"))));
        key = decode(kKey);
        key[31] ^= 1;
        QVERIFY(rejects(mine, TokenCipher(encode(key)).encrypt(vault::as_bytes("x"))));
    }

    void not_tokens_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("empty") << QByteArray("");
        QTest::newRow("spaces") << QByteArray("    ");
        QTest::newRow("punctuation") << QByteArray("!!!!@@@@");
        QTest::newRow("words") << QByteArray("not a token");
        QTest::newRow("incomplete base64") << QByteArray("gAAAAAB");
        QTest::newRow("version only") << QByteArray("gA==");
        QTest::newRow("header only") << QByteArray("gAAAAAAdwJ6wAAECAwQFBgcICQoLDA0ODw==");
        QTest::newRow("56 bytes") << QByteArray::fromStdString(encode(Bytes(56, 0x80)));
        QTest::newRow("57 zero-ish bytes") << QByteArray::fromStdString(encode([] {
            Bytes b(57, 0);
            b[0] = 0x80;
            return b;
        }()));
        QTest::newRow("nul bytes") << QByteArray(100, '\0');
        QTest::newRow("non-ascii") << QByteArray("\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9");
    }
    void not_tokens() {
        QFETCH(QByteArray, text);
        const TokenCipher c(kKey);
        QVERIFY(rejects(c, view(text)));
        QVERIFY(rejects(c, std::string_view{}));
    }

    void invalid_token_is_vault_error_without_secrets() {
        const TokenCipher c(kKey);
        const std::string token = c.encrypt(vault::as_bytes("pw"));
        try {
            (void)c.decrypt(token.substr(0, 60));
            QFAIL("accepted a cut token");
        } catch (const VaultError& e) {
            QVERIFY(dynamic_cast<const InvalidToken*>(&e) != nullptr);
            const std::string what = e.what();
            QVERIFY(what.find(token.substr(0, 20)) == std::string::npos);
            QVERIFY(what.find(kKey.substr(0, 10)) == std::string::npos);
        }
    }

    void key_texts_data() {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<bool>("valid");
        const QByteArray k = QByteArray::fromStdString(kKey);
        const QByteArray raw = QByteArray::fromBase64(k, QByteArray::Base64UrlEncoding);
        QTest::newRow("44 chars") << k << true;
        QTest::newRow("trailing newline") << k + "\n" << true;
        QTest::newRow("trailing crlf") << k + "\r\n" << true;
        QTest::newRow("standard digits") << raw.toBase64() << true;
        QTest::newRow("wrapped") << k.left(20) + "\n" + k.mid(20) << true;
        QTest::newRow("missing pad") << k.left(43) << false;
        QTest::newRow("missing pad with newline") << k.left(43) + "\n" << false;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("newline only") << QByteArray("\n") << false;
        QTest::newRow("31 bytes") << raw.left(31).toBase64(QByteArray::Base64UrlEncoding) << false;
        QTest::newRow("33 bytes") << (raw + "x").toBase64(QByteArray::Base64UrlEncoding) << false;
        QTest::newRow("64 bytes") << (raw + raw).toBase64(QByteArray::Base64UrlEncoding) << false;
        QTest::newRow("16 bytes") << raw.left(16).toBase64(QByteArray::Base64UrlEncoding) << false;
        QTest::newRow("garbage") << QByteArray("this is not a key at all") << false;
    }
    void key_texts() {
        QFETCH(QByteArray, key);
        QFETCH(bool, valid);
        if (!valid) {
            QVERIFY_THROWS_EXCEPTION(VaultError, TokenCipher c(view(key)));
            return;
        }
        const TokenCipher c(view(key));
        const TokenCipher reference(kKey);
        // the same key: the same token for the same time and IV, and each opens the other's
        const std::string a = c.encrypt_at(vault::as_bytes("same"), 42, iv_of(1));
        QCOMPARE(a, reference.encrypt_at(vault::as_bytes("same"), 42, iv_of(1)));
        QCOMPARE(vault::to_string(reference.decrypt(c.encrypt(vault::as_bytes("x")))), std::string("x"));
    }

    void generated_keys() {
        const std::string a = TokenCipher::generate_key_text();
        const std::string b = TokenCipher::generate_key_text();
        QCOMPARE(a.size(), std::size_t(44));
        QCOMPARE(a.back(), '=');
        QVERIFY(a != b);
        QCOMPARE(decode(a).size(), std::size_t(32));
        const TokenCipher c(a);
        QCOMPARE(vault::to_string(c.decrypt(c.encrypt(vault::as_bytes("k")))), std::string("k"));
        QVERIFY(rejects(TokenCipher(b), c.encrypt(vault::as_bytes("k"))));
    }

    void moved_cipher_keeps_working() {
        TokenCipher a(kKey);
        const std::string token = a.encrypt(vault::as_bytes("moved"));
        TokenCipher b(std::move(a));
        QCOMPARE(vault::to_string(b.decrypt(token)), std::string("moved"));
        TokenCipher c(kOtherKey);
        c = std::move(b);
        QCOMPARE(vault::to_string(c.decrypt(token)), std::string("moved"));
    }

    // Reusing one cipher after failures must not leave state behind that corrupts the next token.
    void failures_leave_no_state() {
        const TokenCipher c(kKey);
        const Forger f(kKey);
        const std::string good = c.encrypt(vault::as_bytes("still fine"));
        for (int i = 0; i < 3; ++i) {
            QVERIFY(rejects(c, f.sign(0x80, iv_of(0), f.cbc_raw(Bytes(16, 0), iv_of(0)))));
            QVERIFY(rejects(c, good.substr(0, 80)));
            QCOMPARE(vault::to_string(c.decrypt(good)), std::string("still fine"));
        }
    }
};

QTEST_APPLESS_MAIN(TestTokenCipher)
#include "test_token_cipher.moc"
