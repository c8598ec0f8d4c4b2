// URL-safe Base64 of the vault core: encoding with its pad, and the lenient decoding that Fernet key
// and token readers of other builds apply, checked against fixed expectations and against Python's
// base64.urlsafe_b64decode, the reference behaviour (including when it raises).
#include <QTest>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "support/vault_fixture.h"
#include "vault/base64.h"

using vault::Bytes;

namespace {

QByteArray qbytes(const Bytes& b) {
    return QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size()));
}

std::string_view view(const QByteArray& q) {
    return {q.constData(), std::size_t(q.size())};
}

// What our decoder gives, in the form the expectations and Python's answers use:
// the hex of the decoded bytes, or "ERR" when decoding fails.
QByteArray decode_as_text(const QByteArray& input) {
    const std::optional<Bytes> out = vault::base64_url_decode(view(input));
    return out ? qbytes(*out).toHex() : QByteArray("ERR");
}

struct DecodeCase {
    const char* name;
    QByteArray input;
    const char* expected;  // hex of the decoded bytes, or "ERR"
};

QByteArray raw(const char* s, std::size_t n) {
    return QByteArray(s, qsizetype(n));
}

// The tricky inputs: every row is checked against its expectation and, all together, against Python.
std::vector<DecodeCase> decode_cases() {
    const QByteArray key = "cw_0x689RpI-jtRR7oE8h_eQsKImvJapLeSbXpwF4e4=";
    const QByteArray key_hex = QByteArray::fromBase64(key, QByteArray::Base64UrlEncoding).toHex();
    static const QByteArray key_hex_s = key_hex;
    return {
        // plain RFC 4648 forms
        {"empty", "", ""},
        {"f", "Zg==", "66"},
        {"fo", "Zm8=", "666f"},
        {"foo", "Zm9v", "666f6f"},
        {"foob", "Zm9vYg==", "666f6f62"},
        {"fooba", "Zm9vYmE=", "666f6f6261"},
        {"foobar", "Zm9vYmFy", "666f6f626172"},
        // both alphabets' digits 62 and 63
        {"url digits", "-_-_", "fbffbf"},
        {"standard digits", "+/+/", "fbffbf"},
        {"mixed digits", "-/+_", "fbffbf"},
        {"url pad form", "-_8=", "fbff"},
        // characters outside the alphabet are skipped
        {"line break inside", "Zm9v\nYmFy", "666f6f626172"},
        {"crlf at end", "Zm9v\r\n", "666f6f"},
        {"spaces", " Z m 9 v ", "666f6f"},
        {"tab", "Zm\t9v", "666f6f"},
        {"dot star tilde", "Z.m*9~v", "666f6f"},
        {"nul byte", raw("YWJj\0ZA==", 9), "61626364"},
        {"non-ascii after", "Zm9v\xc3\xa9", "666f6f"},
        {"non-ascii before", "\xffZm9v", "666f6f"},
        {"non-ascii inside",
         "Zm\x80\xfe"
         "9v",
         "666f6f"},
        // decoding stops after the pad that completes the last group
        {"junk after pads", "Zg==junk", "66"},
        {"second group after pad", "Zm8=Zm9v", "666f"},
        {"two padded groups", "Zg==Zg==", "66"},
        {"pad ends group of three", "Zm9=v", "666f"},
        {"two pads end group of two", "Zm==9v", "66"},
        {"excess pads after group", "Zg===", "66"},
        {"line break between pads", "Zg=\n=", "66"},
        {"space between pads", "Zg= =", "66"},
        {"non-ascii between pads", "Zg=\x80=", "66"},
        {"key with newline", key + "\n", key_hex_s.constData()},
        {"key with junk", key + "garbage", key_hex_s.constData()},
        // a digit after a lone pad resets the pad count and decoding goes on
        {"digit after one pad of two", "Zm=9v", "666f6f"},
        {"digit between pads", "Zg=A=", "6600"},
        // pads before a group holds two digits are skipped
        {"leading pad", "=Zg==", "66"},
        {"pad after one digit", "Z=g==", "66"},
        {"only pads", "====", ""},
        {"pads after whole group", "Zm9v====", "666f6f"},
        {"pads after whole groups then more", "Zm9v==Zg==", "666f6f66"},
        {"group after pads", "Zm9vZg===", "666f6f66"},
        // non-zero unused bits are ignored
        {"unused bits set", "Zh==", "66"},
        {"unused bits set three", "Zm9=", "666f"},
        // an incomplete last group is an error
        {"one digit", "Z", "ERR"},
        {"two digits", "Zg", "ERR"},
        {"three digits", "Zm8", "ERR"},
        {"one leftover digit", "Zm9vY", "ERR"},
        {"one digit with pads", "Z===", "ERR"},
        {"whole groups then one digit and pads", "Zm9vZ===", "ERR"},
        {"two digits one pad", "Zg=", "ERR"},
        {"key without pad", key.left(43), "ERR"},
        {"two leftover digits then junk", "Zm9vYg\n", "ERR"},
        {"pad then too few", "Zm=", "ERR"},
        {"only junk", "\n\r \t", ""},
    };
}

QByteArray python_decode_all(const std::vector<QByteArray>& inputs) {
    QByteArray lines;
    for (const auto& in : inputs)
        lines += "x" + in.toHex() + "\n";
    return run_python(
        "import sys, base64\n"
        "for line in sys.stdin.read().split('\\n'):\n"
        "    if not line: continue\n"
        "    data = bytes.fromhex(line[1:])\n"
        "    try:\n"
        "        print(base64.urlsafe_b64decode(data).hex())\n"
        "    except Exception:\n"
        "        print('ERR')\n",
        {}, lines);
}

}  // namespace

class TestBase64 : public QObject {
    Q_OBJECT

private slots:
    void encodes_rfc4648_vectors_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("empty") << QByteArray("") << QByteArray("");
        QTest::newRow("f") << QByteArray("f") << QByteArray("Zg==");
        QTest::newRow("fo") << QByteArray("fo") << QByteArray("Zm8=");
        QTest::newRow("foo") << QByteArray("foo") << QByteArray("Zm9v");
        QTest::newRow("foob") << QByteArray("foob") << QByteArray("Zm9vYg==");
        QTest::newRow("fooba") << QByteArray("fooba") << QByteArray("Zm9vYmE=");
        QTest::newRow("foobar") << QByteArray("foobar") << QByteArray("Zm9vYmFy");
        QTest::newRow("digit 62 four times") << QByteArray("\xfb\xef\xbe") << QByteArray("----");
        QTest::newRow("digit 63 four times") << QByteArray("\xff\xff\xff") << QByteArray("____");
        QTest::newRow("url digits with pad") << QByteArray("\xfb\xff") << QByteArray("-_8=");
        QTest::newRow("zero bytes") << QByteArray(4, '\0') << QByteArray("AAAAAA==");
        QTest::newRow("high byte") << QByteArray("\x80") << QByteArray("gA==");
    }
    void encodes_rfc4648_vectors() {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, expected);
        const std::string out = vault::base64_url_encode(vault::as_bytes(view(input)));
        QCOMPARE(QByteArray::fromStdString(out), expected);
    }

    void encoding_never_uses_standard_digits() {
        Bytes all(256);
        for (int i = 0; i < 256; ++i)
            all[std::size_t(i)] = std::uint8_t(i);
        for (std::size_t shift = 0; shift < 3; ++shift) {
            Bytes data(all.begin() + long(shift), all.end());
            const std::string out = vault::base64_url_encode(data);
            QVERIFY(out.find('+') == std::string::npos);
            QVERIFY(out.find('/') == std::string::npos);
            QCOMPARE(out.size(), (data.size() + 2) / 3 * 4);
        }
    }

    void encoding_matches_qt_and_round_trips() {
        std::mt19937 rng(1234);
        for (std::size_t n = 0; n <= 200; ++n) {
            Bytes data(n);
            for (auto& b : data)
                b = std::uint8_t(rng());
            const std::string enc = vault::base64_url_encode(data);
            QCOMPARE(QByteArray::fromStdString(enc), qbytes(data).toBase64(QByteArray::Base64UrlEncoding));
            const auto dec = vault::base64_url_decode(enc);
            QVERIFY(dec.has_value());
            QCOMPARE(*dec, data);
        }
    }

    void lenient_decoding_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("expected");
        for (const auto& c : decode_cases()) {
            QTest::newRow(c.name) << c.input << QByteArray(c.expected);
        }
    }
    void lenient_decoding() {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, expected);
        QCOMPARE(decode_as_text(input), expected);
    }

    // Python's urlsafe_b64decode is the reference: the same bytes for every tricky input, and an
    // error exactly where it raises.
    void decoding_matches_python() {
        const auto cases = decode_cases();
        std::vector<QByteArray> inputs;
        for (const auto& c : cases)
            inputs.push_back(c.input);
        // and a spread of random short inputs over an alphabet rich in pads, junk and both digit sets
        std::mt19937 rng(99);
        const char alphabet[] = "AZaz09-_+/==\n \x80\xff.";
        for (int i = 0; i < 400; ++i) {
            QByteArray in;
            const int len = int(rng() % 10);
            for (int j = 0; j < len; ++j)
                in += alphabet[rng() % (sizeof(alphabet) - 1)];
            inputs.push_back(in);
        }
        const QList<QByteArray> answers = python_decode_all(inputs).split('\n');
        QVERIFY2(answers.size() >= qsizetype(inputs.size()), "python gave too few answers");
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            const QByteArray ours = decode_as_text(inputs[i]);
            const QByteArray theirs = answers[qsizetype(i)].trimmed();
            if (ours != theirs) {
                qWarning("input %s: ours %s, python %s", inputs[i].toHex().constData(), ours.constData(),
                         theirs.constData());
            }
            QCOMPARE(ours, theirs);
            if (i < cases.size())
                QCOMPARE(QByteArray(cases[i].expected), theirs);
        }
    }

    void encoding_matches_python() {
        std::mt19937 rng(7);
        QByteArray lines;
        std::vector<std::string> ours;
        for (std::size_t n = 0; n < 40; ++n) {
            Bytes data(n);
            for (auto& b : data)
                b = std::uint8_t(rng());
            lines += "x" + qbytes(data).toHex() + "\n";
            ours.push_back(vault::base64_url_encode(data));
        }
        const QList<QByteArray> answers =
            run_python(
                "import sys, base64\n"
                "for line in sys.stdin.read().split('\\n'):\n"
                "    if line: print(base64.urlsafe_b64encode(bytes.fromhex(line[1:])).decode())\n",
                {}, lines)
                .split('\n');
        QVERIFY(answers.size() >= qsizetype(ours.size()));
        for (std::size_t i = 0; i < ours.size(); ++i) {
            QCOMPARE(QByteArray::fromStdString(ours[i]), answers[qsizetype(i)]);
        }
    }

    void decodes_every_byte_value() {
        Bytes all(256);
        for (int i = 0; i < 256; ++i)
            all[std::size_t(i)] = std::uint8_t(i);
        const std::string enc = vault::base64_url_encode(all);
        // the same text with line breaks every 10 characters and standard digits decodes the same
        std::string wrapped;
        for (std::size_t i = 0; i < enc.size(); ++i) {
            char c = enc[i];
            if (c == '-')
                c = '+';
            if (c == '_')
                c = '/';
            wrapped += c;
            if (i % 10 == 9)
                wrapped += '\n';
        }
        QCOMPARE(vault::base64_url_decode(enc).value(), all);
        QCOMPARE(vault::base64_url_decode(wrapped).value(), all);
    }
};

QTEST_APPLESS_MAIN(TestBase64)
#include "test_base64.moc"
