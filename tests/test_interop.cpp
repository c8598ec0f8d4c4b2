// Interop both ways with independent implementations: Debian's Python `cryptography` (Fernet) and
// `bcrypt` modules. Tokens made here open there and tokens made there open here; master-password
// wraps made here check there (Fernet, then bcrypt.checkpw) and bcrypt hashes made there, wrapped by
// Python's Fernet, check here. One Python run does all of the Python side.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <string>
#include <vector>

#include "support/vault_fixture.h"
#include "vault/base64.h"
#include "vault/errors.h"
#include "vault/master_password.h"
#include "vault/token_cipher.h"

using vault::TokenCipher;

namespace {

struct Text {
    const char* name;
    std::string utf8;
};

std::vector<Text> texts() {
    std::string hundred;
    for (int i = 0; i < 25; ++i)
        hundred += "\xe2\x82\xac";  // €, 3 bytes each
    hundred += std::string(25, 'x');
    return {
        {"empty", ""},
        {"ascii", "hunter2 and some plain ASCII!"},
        {"accented",
         "Cr\xc3\xa8me br\xc3\xbbl\xc3\xa9"
         "e \xc3\xa0 l'\xc5\x93uf, \xc3\xb1"
         "and\xc3\xba"},
        {"greek",
         "\xce\x9a\xce\xb1\xce\xbb\xce\xb7\xce\xbc\xce\xad\xcf\x81\xce\xb1 "
         "\xce\xba\xcf\x8c\xcf\x83\xce\xbc\xce\xb5"},
        {"cjk",
         "\xe5\xaf\x86\xe7\xa0\x81\xe7\xae\xa1\xe7\x90\x86\xe5\x99\xa8\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88"},
        {"emoji", "\xf0\x9f\x94\x91\xf0\x9f\x97\x9d\xef\xb8\x8f\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x92\xbb"},
        {"100 bytes", hundred},
    };
}

// Texts whose master-password wrap is checked both ways (each wrap here is one cost-12 bcrypt).
const std::vector<std::string> kMasterNames = {"empty", "accented", "emoji", "100 bytes"};

QString hex(std::string_view s) {
    return QString::fromLatin1(QByteArray(s.data(), qsizetype(s.size())).toHex());
}
std::string unhex(const QJsonValue& v) {
    return QByteArray::fromHex(v.toString().toLatin1()).toStdString();
}

const char kPython[] = R"PY(
import sys, json, base64, bcrypt
from cryptography.fernet import Fernet, InvalidToken

req = json.load(sys.stdin)
f = Fernet(req["key"].encode())
out = {}

# Ours, read there.
out["ours"] = []
for t in req["tokens"]:
    try:
        out["ours"].append(f.decrypt(t.encode()).hex())
    except InvalidToken:
        out["ours"].append(None)
out["masters"] = []
for m in req["masters"]:
    h = f.decrypt(m["token"].encode())
    pw = bytes.fromhex(m["pw"])
    out["masters"].append({"hash": h.decode(),
                           "right": bcrypt.checkpw(pw, h),
                           "wrong": bcrypt.checkpw(pw + b"!" if len(pw) < 72 else b"!" + pw, h),
                           "past72": bcrypt.checkpw(pw[:72] + b"tail", h) if len(pw) >= 72 else None})
out["variants"] = []
for v in req["variants"]:
    try:
        out["variants"].append(f.decrypt(bytes.fromhex(v)).hex())
    except InvalidToken:
        out["variants"].append(None)

# Theirs, read here.
texts = [bytes.fromhex(t) for t in req["texts"]]
out["theirs"] = [f.encrypt(t).decode() for t in texts]
out["old"] = f.encrypt_at_time(b"from 2001", 1000000000).decode()
out["future"] = f.encrypt_at_time(b"from 2286", 10000000000).decode()
own_key = Fernet.generate_key()
g = Fernet(own_key)
out["own_key"] = own_key.decode()
out["own_tokens"] = [g.encrypt(t).decode() for t in texts]
out["hashes"] = []
for i, pw in enumerate(bytes.fromhex(p) for p in req["pws"]):
    variant = [b"2b", b"2a", b"2y"][i % 3]
    salt = bcrypt.gensalt(rounds=4 + i % 2)
    salt = b"$" + variant + salt[3:]
    h = bcrypt.hashpw(pw, salt)
    out["hashes"].append({"hash": h.decode(), "token": f.encrypt(h).decode()})
h12 = bcrypt.hashpw(bytes.fromhex(req["pws"][1]), bcrypt.gensalt(12))
out["hash12"] = {"hash": h12.decode(), "token": f.encrypt(h12).decode()}
print(json.dumps(out))
)PY";

}  // namespace

class TestInterop : public QObject {
    Q_OBJECT

    std::string key_ = TokenCipher::generate_key_text();
    TokenCipher cipher_{key_};
    std::vector<std::string> our_tokens_;
    std::vector<std::string> master_tokens_;
    std::vector<std::string> master_pws_;
    std::vector<std::string> variants_;
    QJsonObject answer_;

private slots:
    void initTestCase() {
        QJsonObject req;
        req["key"] = QString::fromStdString(key_);
        QJsonArray tokens, text_hex, masters, pws, variants;
        for (const auto& t : texts()) {
            our_tokens_.push_back(cipher_.encrypt(vault::as_bytes(t.utf8)));
            tokens.append(QString::fromStdString(our_tokens_.back()));
            text_hex.append(hex(t.utf8));
            if (std::find(kMasterNames.begin(), kMasterNames.end(), t.name) != kMasterNames.end()) {
                master_pws_.push_back(t.utf8);
                master_tokens_.push_back(vault::wrap_master_password(cipher_, t.utf8));
                masters.append(QJsonObject{{"token", QString::fromStdString(master_tokens_.back())},
                                           {"pw", hex(t.utf8)}});
            }
            pws.append(hex(t.utf8));
        }
        // The same token, and texts that are almost it: both sides must agree on which open.
        const std::string base = our_tokens_[1];
        const std::string padded = our_tokens_[0];  // a 100-character token, ending in "=="
        const std::string unpadded = cipher_.encrypt(vault::as_bytes(std::string(40, 'u')));  // 140, no pad
        QVERIFY(unpadded.size() == 140 && unpadded.back() != '=');
        variants_ = {base,
                     base + "\n",
                     base.substr(0, 40) + "\r\n" + base.substr(40),
                     padded + "junk after the pad",
                     padded.substr(0, padded.size() - 1),
                     padded.substr(0, padded.size() - 2),
                     base.substr(0, base.size() - 4),
                     unpadded + "AAAA",
                     unpadded,
                     unpadded + "A",
                     "",
                     "gAAAAAAA",
                     "not a token"};
        std::string std_digits = base;  // standard Base64 digits count like URL-safe ones
        for (char& c : std_digits) {
            if (c == '-')
                c = '+';
            if (c == '_')
                c = '/';
        }
        variants_.push_back(std_digits);
        std::string flipped = base;
        flipped[30] = flipped[30] == 'A' ? 'B' : 'A';
        variants_.push_back(flipped);
        for (const auto& v : variants_)
            variants.append(hex(v));
        req["tokens"] = tokens;
        req["masters"] = masters;
        req["variants"] = variants;
        req["texts"] = text_hex;
        req["pws"] = pws;
        const QByteArray out = run_python(kPython, {}, QJsonDocument(req).toJson(QJsonDocument::Compact));
        QJsonParseError err{};
        answer_ = QJsonDocument::fromJson(out, &err).object();
        QVERIFY2(err.error == QJsonParseError::NoError && !answer_.isEmpty(), out.left(500).constData());
    }

    void our_tokens_open_in_python() {
        const QJsonArray ours = answer_["ours"].toArray();
        const auto t = texts();
        QCOMPARE(ours.size(), qsizetype(t.size()));
        for (std::size_t i = 0; i < t.size(); ++i) {
            QVERIFY2(!ours[qsizetype(i)].isNull(), t[i].name);
            QCOMPARE(unhex(ours[qsizetype(i)]), t[i].utf8);
        }
    }

    void python_tokens_open_here() {
        const QJsonArray theirs = answer_["theirs"].toArray();
        const QJsonArray own = answer_["own_tokens"].toArray();
        const auto t = texts();
        QCOMPARE(theirs.size(), qsizetype(t.size()));
        QCOMPARE(own.size(), qsizetype(t.size()));
        const TokenCipher python_key(answer_["own_key"].toString().toStdString());
        for (std::size_t i = 0; i < t.size(); ++i) {
            const std::string token = theirs[qsizetype(i)].toString().toStdString();
            QCOMPARE(vault::to_string(cipher_.decrypt(token)), t[i].utf8);
            const std::string own_token = own[qsizetype(i)].toString().toStdString();
            QCOMPARE(vault::to_string(python_key.decrypt(own_token)), t[i].utf8);
            // a token under the other key never opens
            QVERIFY_THROWS_EXCEPTION(vault::InvalidToken, cipher_.decrypt(own_token));
            QVERIFY_THROWS_EXCEPTION(vault::InvalidToken, python_key.decrypt(token));
        }
        // no time-to-live either side
        QCOMPARE(vault::to_string(cipher_.decrypt(answer_["old"].toString().toStdString())),
                 std::string("from 2001"));
        QCOMPARE(vault::to_string(cipher_.decrypt(answer_["future"].toString().toStdString())),
                 std::string("from 2286"));
    }

    void our_master_passwords_check_in_python() {
        const QJsonArray masters = answer_["masters"].toArray();
        QCOMPARE(masters.size(), qsizetype(master_pws_.size()));
        for (qsizetype i = 0; i < masters.size(); ++i) {
            const QJsonObject m = masters[i].toObject();
            QVERIFY(m["hash"].toString().startsWith("$2b$12$"));
            QCOMPARE(m["hash"].toString().size(), 60);
            QVERIFY2(m["right"].toBool(), qPrintable(QString("master %1").arg(i)));
            QVERIFY2(!m["wrong"].toBool(), qPrintable(QString("master %1").arg(i)));
            if (master_pws_[std::size_t(i)].size() >= 72)
                QVERIFY(m["past72"].toBool());
        }
    }

    void python_hashes_check_here() {
        const QJsonArray hashes = answer_["hashes"].toArray();
        const auto t = texts();
        QCOMPARE(hashes.size(), qsizetype(t.size()));
        for (std::size_t i = 0; i < t.size(); ++i) {
            const QJsonObject h = hashes[qsizetype(i)].toObject();
            const std::string token = h["token"].toString().toStdString();
            QCOMPARE(vault::to_string(cipher_.decrypt(token)), h["hash"].toString().toStdString());
            QVERIFY2(vault::check_master_password(cipher_, t[i].utf8, token), t[i].name);
            QVERIFY2(!vault::check_master_password(cipher_, t[i].utf8 + "!", token) || t[i].utf8.size() >= 72,
                     t[i].name);
            QVERIFY2(!vault::check_master_password(cipher_, "!" + t[i].utf8, token), t[i].name);
            if (t[i].utf8.size() >= 72) {
                QVERIFY(vault::check_master_password(cipher_, t[i].utf8.substr(0, 72) + "other tail", token));
            }
        }
        const QJsonObject h12 = answer_["hash12"].toObject();
        QVERIFY(h12["hash"].toString().startsWith("$2b$12$"));
        const std::string token = h12["token"].toString().toStdString();
        QVERIFY(vault::check_master_password(cipher_, t[1].utf8, token));
    }

    // Both readers agree on which texts are tokens, and on what they hold.
    // bcrypt reads a password's first 72 bytes and ignores the rest: long master passwords hash and
    // check here exactly as in Python's bcrypt, both ways, whatever their length.
    void long_master_passwords_cross_data() {
        QTest::addColumn<int>("length");
        for (int n : {72, 73, 511, 512, 10000})
            QTest::newRow(qPrintable(QString("%1 bytes").arg(n))) << n;
    }
    void long_master_passwords_cross() {
        QFETCH(int, length);
        std::string pw;
        for (int i = 0; i < length; ++i)
            pw += char(' ' + i % 95);
        const std::string ours = vault::wrap_master_password(cipher_, pw);
        QVERIFY(vault::check_master_password(cipher_, pw, ours));
        QJsonObject req{
            {"key", QString::fromStdString(key_)}, {"token", QString::fromStdString(ours)}, {"pw", hex(pw)}};
        const QByteArray out = run_python(R"(
import sys, json, bcrypt
from cryptography.fernet import Fernet
req = json.load(sys.stdin)
f = Fernet(req["key"].encode())
pw = bytes.fromhex(req["pw"])
h = f.decrypt(req["token"].encode())
theirs = bcrypt.hashpw(pw, bcrypt.gensalt(4))
print(json.dumps({"whole": bcrypt.checkpw(pw, h), "first72": bcrypt.checkpw(pw[:72], h),
                  "other": bcrypt.checkpw(b"!" + pw[1:], h), "theirs": f.encrypt(theirs).decode()}))
)",
                                          {}, QJsonDocument(req).toJson(QJsonDocument::Compact));
        const QJsonObject answer = QJsonDocument::fromJson(out).object();
        QVERIFY2(!answer.isEmpty(), out.left(300).constData());
        QVERIFY(answer["whole"].toBool());
        QVERIFY(answer["first72"].toBool());
        QVERIFY(!answer["other"].toBool());
        const std::string theirs = answer["theirs"].toString().toStdString();
        QVERIFY(vault::check_master_password(cipher_, pw, theirs));
        QVERIFY(vault::check_master_password(cipher_, pw.substr(0, 72) + "another tail", theirs));
        QVERIFY(!vault::check_master_password(cipher_, "!" + pw.substr(1), theirs));
    }

    void token_readers_agree() {
        const QJsonArray answers = answer_["variants"].toArray();
        QCOMPARE(answers.size(), qsizetype(variants_.size()));
        for (std::size_t i = 0; i < variants_.size(); ++i) {
            std::optional<std::string> ours;
            try {
                ours = vault::to_string(cipher_.decrypt(variants_[i]));
            } catch (const vault::InvalidToken&) {
            }
            const QJsonValue theirs = answers[qsizetype(i)];
            const QString label =
                QString("variant %1: %2").arg(i).arg(QString::fromStdString(variants_[i]).left(50));
            QVERIFY2(ours.has_value() == !theirs.isNull(), qPrintable(label));
            if (ours)
                QCOMPARE(*ours, unhex(theirs));
        }
        // the first few are the lenient forms that open; the cut and altered ones do not
        QVERIFY(!answers[0].isNull() && !answers[1].isNull() && !answers[2].isNull() && !answers[3].isNull());
        QVERIFY(answers[4].isNull() && answers[5].isNull() && answers[6].isNull() && answers[7].isNull());
        QVERIFY(!answers[8].isNull() && answers[9].isNull());
    }
};

QTEST_APPLESS_MAIN(TestInterop)
#include "test_interop.moc"
