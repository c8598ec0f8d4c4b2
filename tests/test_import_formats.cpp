// The import's readers in-process, on faithful copies of each exporter's files: the records each
// yields, the items it skips, and what it reports as not kept; exact recognition by header or
// document; the files each refuses, with the line named; lone-CR line ends.

#include <QFile>
#include <QTest>

#include "cli/cli_error.h"
#include "cli/formats.h"
#include "cli/json_stream.h"

Q_DECLARE_METATYPE(cli::Format)

namespace {

using Credentials = QList<QStringList>;  // each {service, username, password}

QByteArray fixture(const QString& name) {
    QFile f(QString(TESSARINE_FIXTURES_DIR) + "/exports/" + name);
    if (!f.open(QIODevice::ReadOnly)) {
        qFatal("missing fixture %s", qPrintable(name));
    }
    return f.readAll();
}

std::string_view view(const QByteArray& bytes) {
    return {bytes.constData(), std::size_t(bytes.size())};
}

Credentials credentials(const cli::ParsedExport& parsed) {
    Credentials out;
    for (const cli::ImportRow& r : parsed.rows) {
        out.append({QString::fromStdString(r.service), QString::fromStdString(r.username),
                    QString::fromStdString(r.password)});
    }
    return out;
}

// The message parse_export throws, or "no error".
QString error_of(const QByteArray& file, cli::Format format) {
    try {
        cli::parse_export(view(file), format);
    } catch (const cli::CliError& e) {
        return QString::fromUtf8(e.what());
    }
    return "no error";
}

}  // namespace

class TestImportFormats : public QObject {
    Q_OBJECT

private slots:
    void reads_each_exporter_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<cli::Format>("format");
        QTest::addColumn<Credentials>("expected");
        QTest::addColumn<int>("not_logins");
        QTest::addColumn<int>("in_trash");
        QTest::addColumn<QString>("not_kept");
        using F = cli::Format;
        QTest::newRow("chrome") << fixture("chrome.csv") << F::Chrome
                                << Credentials{{"github.com", "alice@example.com", "pa,ss\"word"},
                                               {"https://no-name.example/", "bob", "pw2"},
                                               {"example.org", "", "only-pw"}}
                                << 0 << 0 << "notes of 1 record, URLs of 2 (the title is the service)";
        QTest::newRow("edge, without notes") << fixture("edge.csv") << F::Chrome
                                             << Credentials{{"login.live.com", "me@outlook.com", "edge-pw"}}
                                             << 0 << 0 << "URLs of 1 record (the title is the service)";
        QTest::newRow("firefox") << fixture("firefox.csv") << F::Firefox
                                 << Credentials{{"https://accounts.example.com", "小明", "密码,\"引号\""},
                                                {"https://realm.example", "admin", "basic"}}
                                 << 0 << 0 << "";
        QTest::newRow("apple")
            << fixture("apple.csv") << F::Apple
            << Credentials{{"example.com (alice)", "alice", "apple-pw"},
                           {"shop.example (bob)", "bob", "pw, with comma"}}
            << 0 << 0 << "notes of 1 record, URLs of 2 (the title is the service), TOTP secrets of 1";
        QTest::newRow("bitwarden csv")
            << fixture("bitwarden.csv") << F::Bitwarden
            << Credentials{{"Twitter", "me@example.com", "password123"},
                           {"EVGA", "hello@example.com", "fakepassword"},
                           {"My Bank", "john.smith", "password123456"},
                           {"https://untitled.example", "user", "pw"}}
            << 1 << 0
            << "notes of 1 record, URLs of 3 (the title is the service), TOTP secrets of 1, groups of 1, "
               "custom fields of 1";
        QTest::newRow("bitwarden csv, organisation")
            << fixture("bitwarden-organization.csv") << F::Bitwarden
            << Credentials{{"Twitter", "me@example.com", "password123"}} << 1 << 0
            << "URLs of 1 record (the title is the service), groups of 1";
        QTest::newRow("bitwarden json")
            << fixture("bitwarden.json") << F::BitwardenJson
            << Credentials{{"GitLab", "jörg", "s3cr\"et, \\ pw"}, {"https://untitled.example", "user", "pw"}}
            << 3 << 1
            << "notes of 1 record, URLs of 1 (the title is the service), TOTP secrets of 1, groups of 1, "
               "custom fields of 1, password histories of 1";
        // As Bitwarden's own description of the format shows it, without "encrypted".
        QTest::newRow("bitwarden json, minimal")
            << QByteArray(
                   "{\"folders\": [], \"items\": [{\"type\": 1, \"name\": \"Mail\", \"login\": "
                   "{\"username\": \"me\", \"password\": \"pw\"}}, {\"type\": 2, \"name\": \"N\", "
                   "\"secureNote\": {}}]}")
            << F::BitwardenJson << Credentials{{"Mail", "me", "pw"}} << 1 << 0 << "";
        QTest::newRow("proton pass")
            << fixture("protonpass.csv") << F::ProtonPass
            << Credentials{{"Proton", "me@proton.me", "proton-pw"}, {"Forum", "forum_me", "forum-pw"}} << 2
            << 0
            << "notes of 1 record, URLs of 2 (the title is the service), TOTP secrets of 1, groups of 2, "
               "e-mail addresses of 1 (the username is kept)";
        QTest::newRow("1password")
            << fixture("1password.csv") << F::OnePassword
            << Credentials{{"Mail", "me", "mail-pw"},
                           {"Bank", "client", "bank \"pw\""},
                           {"Old forum", "me", "old-pw"}}
            << 0 << 0
            << "notes of 1 record, URLs of 3 (the title is the service), TOTP secrets of 1, "
               "tags of 1";
        QTest::newRow("lastpass")
            << fixture("lastpass.csv") << F::LastPass
            << Credentials{{"GitHub", "alice", "gh-pw"}, {"https://mail.example", "bob", "mail-pw"}} << 2 << 0
            << "URLs of 1 record (the title is the service), TOTP secrets of 1, groups of 1";
    }
    // Each file is recognised by itself and read the same when its format is named.
    void reads_each_exporter() {
        QFETCH(QByteArray, file);
        QFETCH(cli::Format, format);
        QFETCH(Credentials, expected);
        QFETCH(int, not_logins);
        QFETCH(int, in_trash);
        QFETCH(QString, not_kept);
        for (const cli::Format asked : {cli::Format::Auto, format}) {
            const cli::ParsedExport parsed = cli::parse_export(view(file), asked);
            QCOMPARE(parsed.format, format);
            QCOMPARE(credentials(parsed), expected);
            QCOMPARE(int(parsed.not_logins), not_logins);
            QCOMPARE(int(parsed.in_trash), in_trash);
            QCOMPARE(QString::fromStdString(parsed.dropped.describe()), not_kept);
        }
    }

    // Old Mac line ends: the same records as with CRLF, and errors on the right line.
    void lone_cr_ends_lines() {
        QByteArray cr = fixture("chrome.csv");
        cr.replace("\r\n", "\r");
        const cli::ParsedExport parsed = cli::parse_export(view(cr), cli::Format::Auto);
        QCOMPARE(parsed.format, cli::Format::Chrome);
        QCOMPARE(parsed.rows.size(), std::size_t(3));
        QCOMPARE(parsed.rows[1].line, std::size_t(3));
        QCOMPARE(parsed.rows[2].line, std::size_t(5));  // after a note of two lines
        QCOMPARE(error_of("service,username,password\ra,b,c\rd,e\r", cli::Format::Auto),
                 QString("line 3: 2 fields where the header has 3"));
        QCOMPARE(error_of("service,username,password\ra,b,c\r\"x\ry\",\xff,z\r", cli::Format::Auto),
                 QString("line 4: the text is not UTF-8"));
    }

    void refuses_what_it_cannot_read_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<cli::Format>("format");
        QTest::addColumn<QString>("message");
        using F = cli::Format;
        const QString unknown = "line 1: the header is that of no export format known here; known are ";
        QTest::newRow("a header cut short") << QByteArray("name,url,username\na,b,c\n") << F::Auto << unknown;
        QTest::newRow("a header with a column more")
            << QByteArray("name,url,username,password,note,extra\na,b,c,d,e,f\n") << F::Auto << unknown;
        QTest::newRow("a header in other capitals")
            << QByteArray("Name,URL,Username,Password\na,b,c,d\n") << F::Auto << unknown;
        QTest::newRow("a named format without its column")
            << QByteArray("service,username,password\na,b,c\n") << F::Chrome
            << "line 1: the header has no column \"name\", which Chrome, Chromium and Edge exports have";
        QTest::newRow("encrypted bitwarden json")
            << fixture("bitwarden-encrypted.json") << F::Auto
            << "this Bitwarden export is encrypted, and cannot be read here; export again as \".json\" (not "
               "encrypted) or \".csv\"";
        QTest::newRow("password-protected bitwarden json") << fixture("bitwarden-password-protected.json")
                                                           << F::Auto << "this Bitwarden export is encrypted";
        QTest::newRow("json of no exporter")
            << QByteArray("{\"vaults\": {}}") << F::Auto << "the JSON document is no export known here";
        QTest::newRow("json with items and a key no Bitwarden export has")
            << QByteArray("{\"encrypted\": false, \"items\": [], \"vaults\": {}}") << F::Auto
            << "the JSON document is no export known here";
        QTest::newRow("broken json") << QByteArray("{\"encrypted\": false,\n \"items\": [\n  oops\n]}")
                                     << F::BitwardenJson << "line 3: not JSON";
        QTest::newRow("json number beyond a double")
            << QByteArray("{\"encrypted\": false, \"items\": [{\"type\": 1e999}]}") << F::BitwardenJson
            << "the JSON document holds a number too large to read";
        QTest::newRow("xml of no exporter") << QByteArray("<?xml version=\"1.0\"?>\n<html/>\n") << F::Auto
                                            << "the XML document is no export known here";
        QTest::newRow("xml with a document type")
            << QByteArray(
                   "<?xml version=\"1.0\"?>\n<!DOCTYPE KeePassFile [<!ENTITY a \"b\">]>\n<KeePassFile/>")
            << F::KeePassXCXml << "line 2: a document type declaration";
        QTest::newRow("xml values of a database's inner stream")
            << QByteArray(
                   "<KeePassFile><Root><Group><Name>Root</Name><Entry>\n<String><Key>Password</Key>"
                   "<Value Protected=\"True\">c2VjcmV0</Value></String></Entry></Group></Root></KeePassFile>")
            << F::Auto << "line 2: a value encrypted by the database (Protected=\"True\")";
        // A group outside <Root> (here under a misspelt one) is none of the database's groups.
        QTest::newRow("xml entry outside the root group")
            << QByteArray(
                   "<KeePassFile><RooT><Group><Name>Root</Name>\n<Entry><String><Key>Password</Key>"
                   "<Value>pw</Value></String></Entry></Group></RooT></KeePassFile>")
            << F::KeePassXCXml << "line 2: <Entry> in a group outside the database's <Root>";
        QTest::newRow("xml group outside the root group")
            << QByteArray(
                   "<KeePassFile><RooT><Group><UUID>AAAAAAAAAAAAAAAAAAAAAw==</UUID>\n<Group/></Group>"
                   "</RooT></KeePassFile>")
            << F::KeePassXCXml << "line 2: <Group> in a group outside the database's <Root>";
        QTest::newRow("broken xml") << QByteArray("<KeePassFile>\n<Root>\n</KeePassFile>") << F::KeePassXCXml
                                    << "line 3: not XML: mismatched tag";
        const QByteArray kp = "\"Group\",\"Title\",\"Username\",\"Password\",\"URL\",\"Notes\"\n";
        QTest::newRow("a reference to no entry")
            << kp + "\"Root\",\"A\",\"u\",\"p\",\"\",\"\"\n\"Root\",\"B\",\"u\",\"{REF:P@T:Nobody}\",\"\","
                    "\"\"\n"
            << F::Auto << "line 3: the field reference {REF:P@T:...} finds no entry in the file";
        QTest::newRow("a reference by UUID in CSV, which has none")
            << kp + "\"Root\",\"A\",\"u\",\"{REF:P@I:112233445566778899AABBCCDDEEFF00}\",\"\",\"\"\n"
            << F::Auto << "line 2: the field reference {REF:P@I:...} finds no entry in the file";
        QTest::newRow("references in a loop")
            << kp + "\"Root\",\"A\",\"u\",\"{REF:P@T:B}\",\"\",\"\"\n\"Root\",\"B\",\"u\",\"{REF:P@T:A}\","
                    "\"\",\"\"\n"
            << F::Auto << "line 2: the field reference {REF:P@T:...} leads back to itself";
    }
    void refuses_what_it_cannot_read() {
        QFETCH(QByteArray, file);
        QFETCH(cli::Format, format);
        QFETCH(QString, message);
        const QString error = error_of(file, format);
        QVERIFY2(error.startsWith(message), qPrintable(error));
        QVERIFY(!error.contains("Nobody"));  // a reference's search text may be a password
    }

    // The unknown header's message names every format, as --format takes it.
    void an_unknown_header_lists_the_formats() {
        const QString error = error_of("foo,bar\n1,2\n", cli::Format::Auto);
        for (const std::string& name : cli::format_names()) {
            if (name != "auto") {
                QVERIFY2(error.contains(QString("(%1)").arg(name.c_str())), qPrintable(error));
            }
        }
    }

    // Named with --format, a header of another version is read by its column names; what a column
    // unknown to every version held is counted as not kept.
    void a_named_format_reads_other_versions() {
        const cli::ParsedExport parsed = cli::parse_export(
            "url,name,password,username,extra\nhttps://a.example,A,pw,me,x\nhttps://b.example,B,pw2,you,\n",
            cli::Format::Chrome);
        QCOMPARE(credentials(parsed), (Credentials{{"A", "me", "pw"}, {"B", "you", "pw2"}}));
        QCOMPARE(QString::fromStdString(parsed.dropped.describe()),
                 QString("URLs of 2 records (the title is the service), custom fields of 1"));
    }

    // The one way JSON readers read a document: the items of every array at the path, each with its
    // number and the keys its "*" stood for, and the rest without them.
    void streams_json_items_at_a_path_data() {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QStringList>("path");
        QTest::addColumn<QStringList>("items");  // each "number place...: item"
        QTest::addColumn<QString>("rest");
        QTest::newRow("items at the top")
            << QByteArray(R"({"encrypted": false, "items": [{"a": [1, 2]}, 3], "folders": [{"id": "f"}]})")
            << QStringList{"items"} << QStringList{"1: {\"a\":[1,2]}", "2: 3"}
            << R"({"encrypted":false,"folders":[{"id":"f"}],"items":[]})";
        QTest::newRow("items in each vault, by key and by position")
            << QByteArray(R"({"vaults": {"v1": {"items": [{}], "name": "a"}, "v2": {"items": [[null]]}}, )"
                          R"("accounts": [{"items": [true]}]})")
            << QStringList{"vaults", "*", "items"} << QStringList{"1 v1: {}", "2 v2: [null]"}
            << R"({"accounts":[{"items":[true]}],"vaults":{"v1":{"items":[],"name":"a"},"v2":{"items":[]}}})";
        QTest::newRow("an object where the items would be")
            << QByteArray(R"({"items": {"a": 1}})") << QStringList{"items"} << QStringList{}
            << R"({"items":{"a":1}})";
        QTest::newRow("a top-level array, path empty")
            << QByteArray(R"([1, {"b": 2}])") << QStringList{} << QStringList{"1: 1", "2: {\"b\":2}"} << "[]";
    }
    void streams_json_items_at_a_path() {
        QFETCH(QByteArray, document);
        QFETCH(QStringList, path);
        std::vector<std::string> items_at;
        for (const QString& key : path) {
            items_at.push_back(key.toStdString());
        }
        QStringList items;
        const nlohmann::json rest = cli::stream_json(
            view(document), items_at,
            [&items](nlohmann::json&& item, std::size_t number, const cli::JsonPlace& where) {
                QString seen = QString::number(number);
                for (const std::string& key : where) {
                    seen += " " + QString::fromStdString(key);
                }
                items.append(seen + ": " + QString::fromStdString(item.dump()));
            });
        QTEST(items, "items");
        QTEST(QString::fromStdString(rest.dump()), "rest");
    }

    // KeePassXC's references, resolved as KeePassXC 2.7 resolves them.
    void resolves_keepassxc_references() {
        const QByteArray csv =
            "\"Group\",\"Title\",\"Username\",\"Password\",\"URL\",\"Notes\"\n"
            "\"Root\",\"GitHub\",\"alice\",\"hunter2\",\"https://github.com\",\"n\"\n"
            "\"Root/Work\",\"Mirror\",\"{REF:U@T:GitHub}\",\"<{REF:P@T:GitHub}|{REF:A@N:n}>\",\"\",\"\"\n"
            "\"Root\",\"Chain\",\"{REF:U@T:Mirror}\",\"{REF:P@T:Mirror}\",\"\",\"\"\n"
            "\"Root\",\"Lower\",\"\",\"{ref:p@t:GitHub}\",\"\",\"\"\n"
            "\"Root/Recycle Bin\",\"Gone\",\"\",\"{REF:P@T:Nobody}\",\"\",\"\"\n";
        const cli::ParsedExport parsed = cli::parse_export(view(csv), cli::Format::Auto);
        QCOMPARE(credentials(parsed), (Credentials{{"GitHub", "alice", "hunter2"},
                                                   {"Mirror", "alice", "<hunter2|https://github.com>"},
                                                   {"Chain", "alice", "<hunter2|https://github.com>"},
                                                   {"Lower", "", "{ref:p@t:GitHub}"}}));
        QCOMPARE(int(parsed.in_trash), 1);  // its reference finds nothing, and does not matter
    }
};

QTEST_GUILESS_MAIN(TestImportFormats)

#include "test_import_formats.moc"
