// The one escaping of everything tessarine-cli writes to a terminal: a table of what each kind of
// character becomes, and a sweep over every code point and every lone byte showing that nothing a
// terminal acts on, and nothing invisible, ever comes out raw.

#include <QTest>
#include <string>

#include "cli/display.h"

namespace {

// The UTF-8 form of one code point (surrogates included, for the sweep to reject them as input).
std::string utf8(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xc0 | (c >> 6));
        out += char(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        out += char(0xe0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3f));
        out += char(0x80 | (c & 0x3f));
    } else {
        out += char(0xf0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3f));
        out += char(0x80 | ((c >> 6) & 0x3f));
        out += char(0x80 | (c & 0x3f));
    }
    return out;
}

QByteArray bytes(const std::string& s) {
    return QByteArray(s.data(), qsizetype(s.size()));
}

// What a terminal could act on, or what hides or reorders text: C0, DEL, and the UTF-8 of a C1
// control, a bidirectional control or a zero-width character.
bool holds_raw_control(const std::string& s) {
    for (const char c : s) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7f) {
            return true;
        }
    }
    struct Range {
        char32_t first, last;
    };
    const Range never_raw[] = {{0x80, 0x9f},     {0x61c, 0x61c},   {0x200b, 0x200f}, {0x202a, 0x202e},
                               {0x2060, 0x2060}, {0x2066, 0x2069}, {0xfeff, 0xfeff}};
    for (const Range& r : never_raw) {
        for (char32_t c = r.first; c <= r.last; ++c) {
            if (s.find(utf8(c)) != std::string::npos) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

class TestTerminalEscapes : public QObject {
    Q_OBJECT

private slots:
    void escapes_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QByteArray>("shown");
        auto row = [](const char* name, const std::string& value, const char* shown) {
            QTest::newRow(name) << bytes(value) << QByteArray(shown);
        };
        row("plain", "github.com user@example.org", "github.com user@example.org");
        row("empty", "", "");
        row("Cyrillic, CJK and emoji", "Почта 密码 🔑", "Почта 密码 🔑");
        row("no-break space and narrow no-break space", "a\u00a0b\u202fc", "a\u00a0b\u202fc");
        row("backslash", "a\\b", "a\\\\b");
        row("tab", "a\tb", "a\\tb");
        row("line feed", "a\nb", "a\\nb");
        row("carriage return", "a\rb", "a\\rb");
        row("NUL", std::string("a\0b", 3), "a\\x00b");
        row("bell", "\a", "\\x07");
        row("escape sequences: title and clear", "\x1b]0;PWNED\a\x1b[2J", "\\x1b]0;PWNED\\x07\\x1b[2J");
        row("unit separator", "\x1f", "\\x1f");
        row("DEL", "\x7f", "\\x7f");
        row("first C1", utf8(0x80), "\\u{80}");
        row("CSI, one character", utf8(0x9b) + "2J", "\\u{9b}2J");
        row("last C1", utf8(0x9f), "\\u{9f}");
        row("Arabic letter mark", utf8(0x61c), "\\u{61c}");
        row("Arabic semicolon passes", utf8(0x61b), "\u061b");
        row("zero-width space", "zw" + utf8(0x200b) + "google", "zw\\u{200b}google");
        row("zero-width non-joiner", utf8(0x200c), "\\u{200c}");
        row("zero-width joiner", utf8(0x200d), "\\u{200d}");
        row("left-to-right mark", utf8(0x200e), "\\u{200e}");
        row("right-to-left mark", utf8(0x200f), "\\u{200f}");
        row("hyphen passes", utf8(0x2010), "\u2010");
        row("line separator", utf8(0x2028), "\\u{2028}");
        row("paragraph separator", utf8(0x2029), "\\u{2029}");
        row("left-to-right embedding", utf8(0x202a), "\\u{202a}");
        row("right-to-left embedding", utf8(0x202b), "\\u{202b}");
        row("pop directional formatting", utf8(0x202c), "\\u{202c}");
        row("left-to-right override", utf8(0x202d), "\\u{202d}");
        row("right-to-left override", "invoice" + utf8(0x202e) + "fdp.exe", "invoice\\u{202e}fdp.exe");
        row("word joiner", utf8(0x2060), "\\u{2060}");
        row("invisible plus", utf8(0x2064), "\\u{2064}");
        row("left-to-right isolate", utf8(0x2066), "\\u{2066}");
        row("right-to-left isolate", utf8(0x2067), "\\u{2067}");
        row("first strong isolate", utf8(0x2068), "\\u{2068}");
        row("pop directional isolate", utf8(0x2069), "\\u{2069}");
        row("zero-width no-break space", utf8(0xfeff), "\\u{feff}");
        row("lone C1 byte", "\x9b[2J", "\\x9b[2J");
        row("byte never in UTF-8", "a\xff", "a\\xff");
        row("overlong slash", "\xc0\xaf", "\\xc0\\xaf");
        row("overlong three bytes", "\xe0\x80\xaf", "\\xe0\\x80\\xaf");
        row("surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80");
        row("above U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80");
        row("cut off at the end", "ok\xe2\x80", "ok\\xe2\\x80");
        row("cut off before text", "\xe2\x80zz", "\\xe2\\x80zz");
        row("cut off before a character", "\xe2\x80\xe2\x80\xae", "\\xe2\\x80\\u{202e}");
        row("highest code point passes", utf8(0x10ffff), "\xf4\x8f\xbf\xbf");
    }
    void escapes() {
        QFETCH(QByteArray, value);
        QFETCH(QByteArray, shown);
        QCOMPARE(bytes(cli::escape_for_terminal(value.toStdString())), shown);
    }

    // Every code point and every single byte: what comes out is either the input itself, free of any
    // control, or starts with a backslash escape; and it never holds a raw control.
    void nothing_raw_reaches_the_terminal() {
        for (char32_t c = 0; c <= 0x10ffff; ++c) {
            const std::string in = utf8(c);
            const std::string out = cli::escape_for_terminal(in);
            if (holds_raw_control(out) || (out != in && out.front() != '\\')) {
                QFAIL(qPrintable(
                    QString("U+%1 comes out as %2").arg(uint(c), 4, 16, QChar('0')).arg(bytes(out))));
            }
        }
        for (int b = 0; b < 256; ++b) {
            const std::string out = cli::escape_for_terminal(std::string(1, char(b)));
            QVERIFY2(
                !holds_raw_control(out) && (b < 0x80 || out == QString::asprintf("\\x%02x", b).toStdString()),
                out.c_str());
        }
    }
};

QTEST_APPLESS_MAIN(TestTerminalEscapes)

#include "test_terminal_escapes.moc"
