// The import's readers in-process, on files written as each exporter writes them: the records each
// yields and a profile ends with, the items it skips, and what it reports as not kept; exact recognition by
// header or by the shape of a document's items; the files each refuses, with the line named; lone-CR line
// ends; ZIP archives read no further than the limit.

#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include "import/formats.h"
#include "import/import_error.h"
#include "import/import_staging.h"
#include "import/json_stream.h"
#include "import/zip_archive.h"
#include "support/vault_fixture.h"
#include "vault/key_file.h"
#include "vault/text_tokens.h"

// Parses sample exports within the test process and compares what comes out with tables of
// expected records, counts and messages. The data functions supply a file, mostly from the
// fixtures folder, with a format and an expectation; the test functions pass it to parse_export
// through view. From there credentials reduces the result to comparable lists, error_of turns a
// refusal into its message, and imported_into_a_vault takes the same file on through staging,
// encryption and the database. Further tests call the ZIP and JSON stream readers directly.
// Formats are registered as a metatype so that they can stand in a data column.
Q_DECLARE_METATYPE(importer::Format)

namespace {

using Credentials = QList<QStringList>;  // each {service, username, password}

// A fixture that cannot be opened ends the whole test program through qFatal. An empty array
// instead would look like a reader refusing its input.
QByteArray fixture(const QString& name) {
    QFile f(QString(TESSARINE_FIXTURES_DIR) + "/exports/" + name);
    if (!f.open(QIODevice::ReadOnly)) {
        qFatal("missing fixture %s", qPrintable(name));
    }
    return f.readAll();
}

// The view borrows the array's bytes, so the array must outlive each use of it. The length is
// passed along because a ZIP archive may hold zero bytes, at which a plain C string would end.
std::string_view view(const QByteArray& bytes) {
    return {bytes.constData(), std::size_t(bytes.size())};
}

// Keeps the rows' order and drops everything but the three compared fields, so a difference in
// order makes a comparison fail too.
Credentials credentials(const importer::ParsedExport& parsed) {
    Credentials out;
    for (const importer::ImportRow& r : parsed.rows) {
        out.append({QString::fromStdString(r.service), QString::fromStdString(r.username),
                    QString::fromStdString(r.password)});
    }
    return out;
}

// What a fresh profile holds after importing the file in-process, as the import command does: the
// rows read again as they are staged.
Credentials imported_into_a_vault(const QByteArray& file, importer::Format format) {
    // Declared before the database, and so destroyed after it: the database object is gone by the
    // time the temporary vault is.
    const TempVault temp;
    vault::create_vault_folder();
    vault::create_data_folder();
    const vault::TokenCipher cipher(vault::load_or_generate_key());
    const vault::ProfileId owner = add_profile(cipher, "alice", "alice's master");
    vault::VaultDatabase db;
    // import_rows gets a function that produces rows, not a list. Each call of it parses the file
    // from the start and passes the rows on one at a time, so the result of one pass need not be
    // kept for another.
    importer::import_rows(
        db, cipher, owner, [&](const std::function<void(const importer::ImportRow&)>& take) {
            importer::parse_export(view(file), format, [&take](importer::ImportRow&& row) { take(row); });
        });
    Credentials stored;
    // The service is compared as it is stored, while username and password are tokens, decrypted
    // with the same cipher the import was given.
    db.for_each_record(owner, [&](const vault::StoredRecord& r) {
        stored.append({QString::fromStdString(r.service),
                       QString::fromStdString(vault::decrypt_text(cipher, r.username_token)),
                       QString::fromStdString(vault::decrypt_text(cipher, r.password_token))});
    });
    return stored;
}

// The message parse_export throws, or "no error". The line the error carries must be the one its
// message names, for callers that show the line apart from the message.
QString error_of(const QByteArray& file, importer::Format format) {
    try {
        importer::parse_export(view(file), format);
    } catch (const importer::ImportError& e) {
        const QString message = QString::fromUtf8(e.what());
        const QString said = e.line() ? "line " + QString::number(*e.line()) + ": " : QString();
        const bool names_its_line = QRegularExpression("^line [0-9]+: ").match(message).hasMatch();
        if (names_its_line != e.line().has_value() || !message.startsWith(said)) {
            return "an error whose line() is not its message's: " + message;
        }
        return message;
    }
    // Returned when parsing succeeds. Since the tests compare the result with a message, a file
    // wrongly accepted fails them like a wrong message. An exception of another type is not caught
    // here.
    return "no error";
}

}  // namespace

class TestImportFormats : public QObject {
    Q_OBJECT

private slots:
    // The main table: each file as its exporter writes it (tests/fixtures/exports/, with the quirks of
    // the real programs' files: byte order marks, CRLF, no final line end, quoted and ragged records,
    // folders as rows, several URLs in one field, ZIP archives) against the records the vault gets,
    // the items skipped and what is reported as not kept.
    void reads_each_exporter_data() {
        // The first three columns say how to read the file, the others what must come out.
        // Records, skipped items and trash are counted apart, so an item that moves from one group
        // to another is noticed.
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<importer::Format>("format");
        QTest::addColumn<bool>("recognised");  // false for the files without a header line
        QTest::addColumn<Credentials>("expected");
        QTest::addColumn<int>("not_logins");
        QTest::addColumn<int>("in_trash");
        // The text names what some record held and lost, with a count of records for each kind.
        // The first count carries the word "record" or "records", kinds that lost nothing are left
        // out, and the text is empty when nothing was lost.
        QTest::addColumn<QString>("not_kept");
        using F = importer::Format;
        // Loads the fixture while the table is built, so a missing file stops the program before
        // the rows run. The last argument is given just for the files without a header.
        const auto row = [](const char* name, const char* file, F format, const Credentials& expected,
                            int not_logins, int in_trash, const QString& not_kept, bool recognised = true) {
            QTest::newRow(name) << fixture(file) << format << recognised << expected << not_logins << in_trash
                                << not_kept;
        };
        // Browsers.
        row("chrome", "chrome.csv", F::Chrome,
            {{"github.com", "alice@example.com", "pa,ss\"word"},
             {"https://no-name.example/", "bob", "pw2"},
             {"example.org", "", "only-pw"}},
            0, 0, "notes of 1 record, URLs of 1 (the title is the service)");
        row("edge, without notes; its URLs say no more than the titles", "edge.csv", F::Chrome,
            {{"login.live.com", "me@outlook.com", "edge-pw"}}, 0, 0, "");
        // Names and passwords outside ASCII, with a comma and quotes inside the value, must come
        // through UTF-8 and CSV quoting unchanged.
        row("firefox", "firefox.csv", F::Firefox,
            {{"https://accounts.example.com", "小明", "密码,\"引号\""},
             {"https://realm.example", "admin", "basic"}},
            0, 0, "");
        row("apple passwords", "apple.csv", F::Apple,
            {{"example.com (alice)", "alice", "apple-pw"}, {"shop.example (bob)", "bob", "pw, with comma"}},
            0, 0, "notes of 1 record, URLs of 2 (the title is the service), TOTP secrets of 1");
        row("older safari, four columns, CRLF", "safari-old.csv", F::Apple,
            {{"example.com (alice)", "alice", "pw, \"q\""}, {"https://shop.example/", "bob", "shop-pw"}}, 0,
            0, "URLs of 1 record (the title is the service)");
        // Bitwarden.
        row("bitwarden csv", "bitwarden.csv", F::Bitwarden,
            {{"Twitter", "me@example.com", "password123"},
             {"EVGA", "hello@example.com", "fakepassword"},
             {"My Bank", "john.smith", "password123456"},
             {"https://untitled.example", "user", "pw"}},
            1, 0,
            "notes of 1 record, URLs of 3 (the title is the service), TOTP secrets of 1, groups of 1, "
            "custom fields of 1, favourites of 1");
        row("bitwarden csv, organisation", "bitwarden-organization.csv", F::Bitwarden,
            {{"Twitter", "me@example.com", "password123"}}, 1, 0,
            "URLs of 1 record (the title is the service), groups of 1");
        // Two logins come out, three items are counted as no logins and one as trash. The history
        // of passwords is reported as lost, not imported as further records.
        row("bitwarden json", "bitwarden.json", F::BitwardenJson,
            {{"GitLab", "jörg", "s3cr\"et, \\ pw"}, {"https://untitled.example", "user", "pw"}}, 3, 1,
            "notes of 1 record, URLs of 1 (the title is the service), TOTP secrets of 1, groups of 1, "
            "custom fields of 1, password histories of 1, favourites of 1");
        // Proton Pass: the CSV of each version, the bare JSON and the ZIP archive's.
        row("proton pass csv", "protonpass.csv", F::ProtonPass,
            {{"Proton", "me@proton.me", "proton-pw"}, {"Forum", "forum_me", "forum-pw"}}, 2, 0,
            "notes of 1 record, URLs of 2 (the title is the service), TOTP secrets of 1, groups of 2, "
            "e-mail addresses of 1 (the username is kept)");
        row("proton pass csv, before the vault column; two URLs", "protonpass-before-vault.csv",
            F::ProtonPass, {{"Mail", "me@mail.example", "mail-pw"}}, 2, 0,
            "URLs of 1 record (the title is the service)");
        row("proton pass csv, before the e-mail column; untitled", "protonpass-before-email.csv",
            F::ProtonPass, {{"https://forum.example/", "forum@mail.example", "pw, with \"quotes\""}}, 1, 0,
            "TOTP secrets of 1 record, groups of 1");
        row("proton pass csv with autofillUrls", "protonpass-autofill.csv", F::ProtonPass,
            {{"github.com", "octo", "gh-pw"}, {"Bank", "client", "bank-pw"}}, 1, 0,
            "URLs of 1 record (the title is the service), groups of 2, e-mail addresses of 1 (the username "
            "is "
            "kept)");
        // The second login is expected with an e-mail address as its username, while the report
        // counts one address as dropped: an address is lost where a username is there to be kept
        // instead.
        row("proton pass json", "protonpass.json", F::ProtonPassJson,
            {{"Proton", "me", "pr0ton"}, {"https://passkey.example", "only@mail.example", "pk-pw"}}, 2, 1,
            "URLs of 1 record (the title is the service), TOTP secrets of 1, groups of 2, e-mail addresses "
            "of 1 "
            "(the username is kept), attachments of 1, passkeys of 1, favourites of 1, SSH keys of 1");
        row("proton pass zip, before 1.18", "protonpass.zip", F::ProtonPassJson,
            {{"Älte Post", "alt@post.example", "ä-pw"}}, 0, 0, "groups of 1 record");
        // 1Password.
        row("1password 8 csv", "1password.csv", F::OnePassword,
            {{"Mail", "me", "mail-pw"}, {"Bank", "client", "bank \"pw\""}, {"Old forum", "me", "old-pw"}}, 0,
            0,
            "notes of 1 record, URLs of 3 (the title is the service), TOTP secrets of 1, tags of 1, "
            "favourites of 1");
        // The Windows and Mac exports of the same program are separate formats here, each with its
        // own enumerator, and the test requires recognition to return the right one.
        row("1password 7 csv for windows, its sections' columns", "1password7-windows.csv", F::OnePassword7,
            {{"1Password Account", "email@example.com", "the account's password"},
             {"Forum", "me", "forum, \"pw\""}},
            2, 0, "notes of 1 record, URLs of 2 (the title is the service), tags of 1, custom fields of 1");
        // The second password ends in a backslash and holds another in the middle. In this format
        // a backslash escapes the character after it, so the reader must undo the escapes without
        // taking the last one for an escaped closing quote.
        row("1password 7 csv for mac: templates' columns, backslash escapes, a set of tags, a comma ending "
            "each line, no final line end",
            "1password7-mac.csv", F::OnePassword7Mac,
            {{"1Password Account", "email@example.com", "the account's password"},
             {"forum.example", "me", "for,um \"pw\" \\ end\\"},
             {"https://nameless.example", "anon", "nameless-pw"},
             {"Wi-Fi at home", "", "router-pw"}},
            4, 0, "notes of 1 record, URLs of 1 (the title is the service), tags of 1");
        // The third record has neither username nor password and is still kept as a row. It is not
        // counted among the items that are no logins.
        row("1password 4 csv", "1password4.csv", F::OnePassword4,
            {{"aib", "dpbx@fner.example", "ws5T@;_UB[Q|P!8'`~z%XC"},
             {"https://news.ycombinator.com", "ostqxi", "1)Btf2EI~Tfb7"},
             {"note", "", ""}},
            0, 0, "notes of 1 record, URLs of 1 (the title is the service)");
        row("1password 1pux", "1password.1pux", F::OnePassword1Pux,
            {{"Shop", "wendy@example.com", "pass,word!"}, {"Home router", "", "wifi-pw"}}, 2, 0,
            "notes of 1 record, URLs of 1 (the title is the service), TOTP secrets of 1, tags of 1, password "
            "histories of 1, favourites of 1, SSH keys of 1");
        // The same vendor's older document format: one item is skipped for its type and one for
        // being in the trash, and the counts keep the two reasons apart.
        row("1password 1pif", "1password.1pif", F::OnePassword1Pif,
            {{"mastodon.social", "ostqxi", "D<INNeT?#?B/'$T"},
             {"Router", "", "router-pw"},
             {"aib", "dpbx@fner.example", "ws5T@;_UB[Q|P!8"}},
            1, 1,
            "notes of 1 record, URLs of 1 (the title is the service), groups of 1, tags of 1, custom fields "
            "of 1, "
            "favourites of 1");
        // Other managers.
        row("lastpass", "lastpass.csv", F::LastPass,
            {{"GitHub", "alice", "gh-pw"}, {"https://mail.example", "bob", "mail-pw"}}, 2, 0,
            "URLs of 1 record (the title is the service), TOTP secrets of 1, groups of 1, favourites of 1");
        row("dashlane csv", "dashlane.csv", F::Dashlane,
            {{"login with 2fa", "john", "pass"}, {"login with commas ,", "my name", "password,\"comma\""}}, 1,
            0,
            "notes of 1 record, URLs of 2 (the title is the service), TOTP secrets of 1, groups of 1, "
            "custom fields of 1");
        row("dashlane csv with otpSecret", "dashlane-otpsecret.csv", F::Dashlane,
            {{"Example", "me@example.com", "ex-pw"}}, 0, 0,
            "URLs of 1 record (the title is the service), TOTP secrets of 1");
        // With no header there is nothing to recognise the file by, so the row passes false: it is
        // parsed with its format named, and the automatic choice must refuse it.
        row("dashlane csv before 2022, without header", "dashlane-old.csv", F::Dashlane,
            {{"mastodon.social", "ostqxi", "D<INNeT?#?Bf4%`zA/4i!/'$T"},
             {"dpbx@klivak.xb", "dpbx", "2cUqe}e9}>IVZf)Ye>3C8ZN,r"}},
            2, 0, "notes of 1 record", false);
        row("dashlane json", "dashlane.json", F::DashlaneJson,
            {{"https://news.ycombinator.com", "ostqxi", "1)Btf2EI~Tfb7g2A!Sy',*Sj#"},
             {"dpbx@klivak.xb", "dpbx", "2cUqe}e9}>IVZf)Ye>3C8ZN,r"},
             {"mastodon.social", "", "D<INNeT?#?B"}},
            1, 0, "notes of 1 record, custom fields of 1, e-mail addresses of 1 (the username is kept)");
        row("nordpass", "nordpass.csv", F::NordPass,
            {{"nobody", "nobody@proton.example", "proton123"}, {"Mirror", "mirror", "mirror-pw"}}, 1, 0,
            "notes of 1 record, URLs of 2 (the title is the service), groups of 1, custom fields of 1");
        row("nordpass, before the type column", "nordpass-old.csv", F::NordPass,
            {{"twitter.com", "ostqxi", "SoNEwvU,kJ%-cIKJ9[c#S;]jB"},
             {"dpbx@klivak.xb", "dpbx", "2cUqe}e9}>IVZf)Ye>3C8ZN,r"}},
            0, 0, "notes of 1 record, groups of 1");
        // Also without a header. The groups and custom fields are reported as not kept even so,
        // since the named format fixes what each position means.
        row("keeper csv, without header", "keeper.csv", F::Keeper,
            {{"aib", "dpbx@fner.example", "ws5T@;_UB[Q|P!8'`~z%XC"},
             {"twitter.com", "ostqxi", "SoNEwvU,kJ%-cIKJ9"}},
            1, 0,
            "URLs of 1 record (the title is the service), TOTP secrets of 1, groups of 2, custom fields of 1",
            false);
        row("keeper json", "keeper.json", F::KeeperJson,
            {{"aib", "dpbx@fner.example", "ws5T@;_UB[Q|P!8"},
             {"Legacy", "old", "legacy-pw"},
             {"https://github.com/", "octo", "gh-pw"}},
            2, 0,
            "notes of 1 record, URLs of 1 (the title is the service), TOTP secrets of 1, groups of 2, custom "
            "fields of 1, passkeys of 1, SSH keys of 1");
        row("roboform, its fields past the header", "roboform.csv", F::RoboForm,
            {{"Example", "example", "some@password"}, {"Admin", "admin", "''@proton123"}}, 2, 0,
            "notes of 1 record, URLs of 2 (the title is the service), TOTP secrets of 1, groups of 1");
        row("roboform, before RfFieldsV2", "roboform-old.csv", F::RoboForm,
            {{"aib", "dpbx@fner.example", "ws5T@;_UB[Q|P!8,"}}, 1, 0,
            "URLs of 1 record (the title is the service), groups of 1");
        // The second login's service is a web address and its username an e-mail address, the
        // values that stand in when a title or a username is not there.
        row("enpass", "enpass.json", F::Enpass,
            {{"aib", "dpbx@fner.example", "ws5T@;_UB[Q|P!8"},
             {"https://mail.example", "only@mail.example", "mail-pw"}},
            1, 1,
            "notes of 1 record, URLs of 1 (the title is the service), groups of 1, custom fields of 1, "
            "favourites of 1");
        // The expected order is the order in which the reader meets the items in the nested
        // folders. The comparison is by position, so a change in the walk through the folders
        // shows here.
        row("psono, a folder inside a folder, its items after its folders", "psono.json", F::Psono,
            {{"Intranet", "jdoe", "intra-pw"},
             {"Build server", "ci", "ci-pw"},
             {"export_website_name", "username123", "password123"},
             {"Database", "postgres", "pg-pw"}},
            2, 0, "notes of 1 record, URLs of 1 (the title is the service), groups of 2, SSH keys of 1");
        // KeePass and its kin; KeePassXC's written by Debian's keepassxc-cli 2.7.4.
        row("keepassxc 2.7 csv, no final line end", "keepassxc-2.7.csv", F::KeePassXC,
            {{"github.com", "octo", "gh-pw"}, {"Почта", "Иван", "пароль, \"1\""}}, 0, 0,
            "notes of 1 record, URLs of 1 (the title is the service), groups of 1");
        // A reference is replaced inside the text around it: "-and-more" and the square brackets
        // stay. The one written in lower case is not a reference and remains as text. Values that
        // were pulled in keep their comma and quotes.
        row("keepassxc 2.7 xml, references resolved", "keepassxc-2.7.xml", F::KeePassXCXml,
            {{"GitHub", "alice", "hunter, \"2\""},
             {"https://untitled.example", "bob", "hunter, \"2\"-and-more"},
             {"Lowercase", "", "{ref:p@t:GitHub}"},
             {"Mirror", "alice", "hunter, \"2\""},
             {"By PIN", "carol", "[hunter, \"2\"]"}},
            0, 2,
            "notes of 1 record, URLs of 2 (the title is the service), TOTP secrets of 1, groups of 2, tags "
            "of 1, "
            "custom fields of 1, password histories of 1, attachments of 1");
        // Here too the entry with a title alone becomes a record, with empty username and
        // password, and its note is among the two reported.
        row("keepass 1.x csv, BOM and CRLF", "keepass1.csv", F::KeePass1,
            {{"mastodon.social", "ostqxi", "D<INNeT?#?Bf4%`zA/4i!/'$T"},
             {"dpbx@klivak.xb", "dpbx", "2cUqe}e9}>IVZf)Ye>3C8ZN,r"},
             {"note", "", ""}},
            0, 0, "notes of 2 records");
        // A group, an attachment and an expiry date are things a record has no place for, so they
        // appear in the report alone. The ampersand ending the second password has to arrive as a
        // single character.
        row("keepassx 0.4 xml", "keepassx.xml", F::KeePassX,
            {{"dpbx@fner.ws", "dpbx", "mt}h'hSUCY;SU;;A!l[8y3O:8"},
             {"mastodon.social", "ostqxi", "D<INNeT?#?Bf4%`zA/4i!/'$T&"},
             {"https://www.ovh.example/manager/", "root", "ovh-pw"}},
            0, 0, "notes of 1 record, groups of 3, attachments of 1, expiry dates of 1");
        // As Bitwarden's own description of the format shows it, without "encrypted".
        QTest::newRow("bitwarden json, minimal")
            << QByteArray(
                   "{\"folders\": [], \"items\": [{\"type\": 1, \"name\": \"Mail\", \"login\": "
                   "{\"username\": \"me\", \"password\": \"pw\"}}, {\"type\": 2, \"name\": \"N\", "
                   "\"secureNote\": {}}]}")
            << F::BitwardenJson << true << Credentials{{"Mail", "me", "pw"}} << 1 << 0 << "";
    }
    // Each file is recognised by itself (but for those without a header) and read the same when its
    // format is named; a profile that imports it ends with those records.
    void reads_each_exporter() {
        QFETCH(QByteArray, file);
        QFETCH(importer::Format, format);
        QFETCH(bool, recognised);
        QFETCH(Credentials, expected);
        QFETCH(int, not_logins);
        QFETCH(int, in_trash);
        QFETCH(QString, not_kept);
        // Such a file has to be refused with advice the user can act on: the message must name the
        // option that makes it readable.
        if (!recognised) {
            QVERIFY(error_of(file, importer::Format::Auto).contains("--format keeper"));
        }
        // The same expectations hold for both ways of asking, so naming a format may not change
        // the records, the counts or the report of a file that is recognised by itself.
        for (const importer::Format asked : {importer::Format::Auto, format}) {
            if (asked == importer::Format::Auto && !recognised) {
                continue;
            }
            const importer::ParsedExport parsed = importer::parse_export(view(file), asked);
            // The result names the format found, also when Auto was asked for, so this is the
            // check on recognition.
            QCOMPARE(parsed.format, format);
            QCOMPARE(credentials(parsed), expected);
            QCOMPARE(int(parsed.not_logins), not_logins);
            QCOMPARE(int(parsed.in_trash), in_trash);
            QCOMPARE(QString::fromStdString(parsed.dropped.describe()), not_kept);
        }
        // The format is named here so that the files without a header can take part. Equality with
        // the same list shows that staging and storing neither drop, merge nor reorder records.
        QCOMPARE(imported_into_a_vault(file, format), expected);
    }

    // Old Mac line ends: the same records as with CRLF, and errors on the right line.
    void lone_cr_ends_lines() {
        QByteArray cr = fixture("chrome.csv");
        // The pair is replaced as a whole, so each line end becomes a lone CR and no line feed of
        // a CRLF is left behind.
        cr.replace("\r\n", "\r");
        const importer::ParsedExport parsed = importer::parse_export(view(cr), importer::Format::Auto);
        QCOMPARE(parsed.format, importer::Format::Chrome);
        QCOMPARE(parsed.rows.size(), std::size_t(3));
        QCOMPARE(parsed.rows[1].line, std::size_t(3));
        QCOMPARE(parsed.rows[2].line, std::size_t(5));  // after a note of two lines
        QCOMPARE(error_of("service,username,password\ra,b,c\rd,e\r", importer::Format::Auto),
                 QString("line 3: 2 fields where the header has 3"));
        QCOMPARE(error_of("service,username,password\ra,b,c\r\"x\ry\",\xff,z\r", importer::Format::Auto),
                 QString("line 4: the text is not UTF-8"));
    }

    void refuses_what_it_cannot_read_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<importer::Format>("format");
        QTest::addColumn<QString>("message");
        using F = importer::Format;
        // Only the beginning is given, since the test compares by prefix; the list of formats that
        // follows is checked in an_unknown_header_lists_the_formats.
        const QString unknown = "line 1: the header is that of no export format known here; known are ";
        // A header is recognised when it matches exactly: one column missing, one too many or
        // other capitals are each refused, and the user has to name the format.
        QTest::newRow("a header cut short") << QByteArray("name,url,username\na,b,c\n") << F::Auto << unknown;
        QTest::newRow("a header with a column more")
            << QByteArray("name,url,username,password,note,extra\na,b,c,d,e,f\n") << F::Auto << unknown;
        QTest::newRow("a header in other capitals")
            << QByteArray("Name,URL,Username,Password\na,b,c,d\n") << F::Auto << unknown;
        // Naming a format skips recognition but not the check for the columns it needs. The
        // message says which is missing, and for which programs.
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
        // The keys "encrypted" and "items" alone would fit Bitwarden. The additional "vaults" has
        // to rule it out, so keys that do not belong count against a format.
        QTest::newRow("json with items and a key no Bitwarden export has")
            << QByteArray("{\"encrypted\": false, \"items\": [], \"vaults\": {}}") << F::Auto
            << "the JSON document is no export known here";
        QTest::newRow("broken json") << QByteArray("{\"encrypted\": false,\n \"items\": [\n  oops\n]}")
                                     << F::BitwardenJson << "line 3: not JSON";
        // 1e999 is valid JSON but above the largest double, about 1.8e308. It has to come out as
        // an ImportError of its own, and it names no line.
        QTest::newRow("json number beyond a double")
            << QByteArray("{\"encrypted\": false, \"items\": [{\"type\": 1e999}]}") << F::BitwardenJson
            << "the JSON document holds a number too large to read";
        QTest::newRow("xml of no exporter") << QByteArray("<?xml version=\"1.0\"?>\n<html/>\n") << F::Auto
                                            << "the XML document is no export known here";
        // For this format a document type is refused outright. KeePassX's own files begin with
        // one, so there it is the declarations inside it that are refused, as a later row checks.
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
        // The group holds no entry, so the refusal cannot wait for one: a nested group in the
        // wrong place is enough, and is reported on its own line.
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
        // Shared by the two rows below, which differ in the line alone: one file is written here,
        // the other is a fixture.
        const QString no_uuid =
            "the field reference {REF:P@I:...} finds its entry by UUID, which KeePassXC's CSV export does "
            "not "
            "carry; export the database as XML (keepassxc-cli export --format xml), which keeps them";
        QTest::newRow("a reference by UUID in CSV, which has none")
            << kp + "\"Root\",\"A\",\"u\",\"{REF:P@I:112233445566778899AABBCCDDEEFF00}\",\"\",\"\"\n"
            << F::Auto << "line 2: " + no_uuid;
        QTest::newRow("keepassxc-cli's csv of references by UUID")
            << fixture("keepassxc-2.7-references.csv") << F::Auto << "line 6: " + no_uuid;
        QTest::newRow("items of no exporter's shape, under Bitwarden's keys")
            << QByteArray("{\"items\": [{\"foo\": 1}]}") << F::Auto
            << "the JSON document is no export known here";
        // With no item to look at and no "encrypted" key, nothing tells whose export this is. An
        // empty list together with that key is accepted as Bitwarden's.
        QTest::newRow("an empty list of items of no exporter")
            << QByteArray("{\"folders\": [], \"items\": []}") << F::Auto
            << "the JSON document is no export known here";
        // The format is told by the first 16 items; one after them not of its shape is refused as read.
        QTest::newRow("enpass items, and one of no exporter after those the format is told by")
            << "{\"items\": [" +
                   QByteArray("{\"category\": \"login\", \"title\": \"t\", \"uuid\": \"u\"},\n")
                       .repeated(17) +
                   "{\"foo\": 1}]}"
            << F::Auto << "the JSON document is no Enpass export: item 18 is not Enpass's";
        // Folders are numbered from 1 along the way down: 2/1 is the first folder inside the
        // second one, "b". The bad item is the second in it, after a note that is well formed.
        QTest::newRow("psono, an item of no exporter in a folder inside a folder")
            << QByteArray(R"({"folders": [{"name": "a", "items": []}, {"name": "b", "folders": [)"
                          R"({"items": [{"type": "note", "name": "n", "note_title": "n"}, {"foo": 1}]}]}]})")
            << F::Psono << "the JSON document is no Psono export: item 2 of folder 2/1 is not Psono's";
        // "Title" comes twice, so the header is refused as unknown. Otherwise it would be unclear
        // which of the two columns gives the service.
        QTest::newRow("1password 7 for mac's columns, one of them twice")
            << QByteArray(
                   "\"Created Date\",\"Modified Date\",\"Notes\",\"Password\",\"Scope\",\"Tags\","
                   "\"Title\",\"Title\",\"Type\",\"URL\",\"Username\",\n")
            << F::Auto << unknown;
        QTest::newRow("1password 7 for mac's columns and one of no template")
            << QByteArray(
                   "\"Created Date\",\"Modified Date\",\"Notes\",\"Password\",\"Scope\",\"Tags\","
                   "\"Title\",\"Type\",\"URL\",\"Username\",\"email\",\n")
            << F::Auto << unknown;
        // In the file the field reads "pw\" and the backslash escapes that quote. The field
        // therefore runs on over the three commas to the quote before T, which closes it, and the
        // T behind it is the text complained of.
        QTest::newRow("1password 7 for mac, a backslash before the closing quote")
            << QByteArray(
                   "\"Created Date\",\"Modified Date\",\"Notes\",\"Password\",\"Scope\",\"Tags\","
                   "\"Title\",\"Type\",\"URL\",\"Username\",\n,,,\"pw\\\",,,\"T\",\"Login\",,,\n")
            << F::Auto << "line 2: text after the closing quote of a field";
        // Both formats keep their items under the same key. Naming Bitwarden does not force the
        // reading: the items are still checked, and Enpass's are refused.
        QTest::newRow("bitwarden's keys, enpass's items, named bitwarden")
            << fixture("enpass.json") << F::BitwardenJson << "the JSON document is no Bitwarden export";
        QTest::newRow("a zip of no export")
            << fixture("other.zip") << F::Auto << "the ZIP archive holds no export known here";
        // A ZIP archive's directory stands at its end, so the first 200 bytes hold none, and the
        // archive cannot be opened at all.
        QTest::newRow("a zip cut short")
            << fixture("1password.1pux").left(200) << F::Auto << "the ZIP archive cannot be read";
        QTest::newRow("1pif with an item that is not json")
            << QByteArray(
                   "{\"typeName\": \"webforms.WebForm\", \"uuid\": \"A\"}\n"
                   "***5642bee8-a5ff-11dc-8314-0800200c9a66***\n{\"title\": oops}\n")
            << F::Auto << "line 3: not JSON";
        QTest::newRow("keepassx xml declaring an entity")
            << QByteArray("<!DOCTYPE KEEPASSX_DATABASE [<!ENTITY a \"b\">]>\n<database><group/></database>\n")
            << F::KeePassX << "line 1: a document type with declarations";
        // The line is counted within the archived document, so it comes after the member's name in
        // the message and not in front.
        QTest::newRow("a broken document in a zip") << fixture("1password-broken.1pux") << F::Auto
                                                    << "\"export.data\" in the ZIP archive, line 2: not JSON";
        // With the format left open, a syntax error is reported as such with its line, and not as
        // a document of no known export.
        QTest::newRow("a json that is broken, of no format named")
            << QByteArray("{\"accounts\": [\n  oops\n]}") << F::Auto << "line 2: not JSON";
        QTest::newRow("references in a loop")
            << kp + "\"Root\",\"A\",\"u\",\"{REF:P@T:B}\",\"\",\"\"\n\"Root\",\"B\",\"u\",\"{REF:P@T:A}\","
                    "\"\",\"\"\n"
            << F::Auto << "line 2: the field reference {REF:P@T:...} leads back to itself";
    }
    void refuses_what_it_cannot_read() {
        QFETCH(QByteArray, file);
        QFETCH(importer::Format, format);
        QFETCH(QString, message);
        const QString error = error_of(file, format);
        // A prefix comparison, so rows may leave out the tail of a long message. On failure the
        // full message is printed.
        QVERIFY2(error.startsWith(message), qPrintable(error));
        // Checked for each row, though one alone searches for that name: its message must not
        // repeat the text the reference searched for.
        QVERIFY(!error.contains("Nobody"));  // a reference's search text may be a password
    }

    // An archive's document is read no further than the limit, whatever its size is said to be.
    void an_archive_is_read_up_to_the_limit() {
        const QByteArray pux = fixture("1password.1pux");
        // One mebibyte is more than this document needs, so it comes back whole. The check on its
        // first character shows that it was unpacked, not returned as compressed bytes.
        const auto whole = importer::read_zip_member(view(pux), {"export.data"}, 1 << 20);
        QVERIFY(whole && whole->content.str().starts_with("{"));
        try {
            // The same member with a limit of 100 bytes must throw. A result cut off at the limit
            // would later look like broken JSON.
            importer::read_zip_member(view(pux), {"export.data"}, 100);
            QFAIL("read past the limit");
        } catch (const importer::ImportError& e) {
            QVERIFY2(QByteArray(e.what()).contains("\"export.data\" in the ZIP archive is larger than"),
                     e.what());
        }
        // A name that is not in the archive gives an empty result and no exception, which lets a
        // caller tell an absent member from an unreadable one.
        QVERIFY(!importer::read_zip_member(view(pux), {"data.json"}, 1 << 20));
    }

    // The unknown header's message names every format, as --format takes it, and the two whose files
    // have no header.
    void an_unknown_header_lists_the_formats() {
        const QString error = error_of("foo,bar\n1,2\n", importer::Format::Auto);
        // The names come from the list of formats itself, so a newly added one that the message
        // does not mention fails here. "auto" is left out as it is no file's format.
        for (const std::string& name : importer::format_names()) {
            if (name != "auto") {
                QVERIFY2(error.contains(QString("(%1)").arg(name.c_str())), qPrintable(error));
            }
        }
        QVERIFY2(error.contains("--format keeper") && error.contains("--format dashlane"), qPrintable(error));
    }

    // Named with --format, a header of another version is read by its column names; what a column
    // unknown to every version held is counted as not kept.
    void a_named_format_reads_other_versions() {
        // The columns are in another order than in Chrome's own header and one is unknown. The
        // second record's "extra" is empty, so just the first counts as having lost a custom
        // field.
        const importer::ParsedExport parsed = importer::parse_export(
            "url,name,password,username,extra\nhttps://a.example,A,pw,me,x\nhttps://b.example,B,pw2,you,\n",
            importer::Format::Chrome);
        QCOMPARE(credentials(parsed), (Credentials{{"A", "me", "pw"}, {"B", "you", "pw2"}}));
        QCOMPARE(QString::fromStdString(parsed.dropped.describe()),
                 QString("URLs of 2 records (the title is the service), custom fields of 1"));
    }

    // The one way JSON readers read a document: the items of every array at the path, each with its
    // number and the keys its "*" stood for, and the rest without them.
    void streams_json_items_at_a_path_data() {
        QTest::addColumn<QByteArray>("document");
        // The two lists together make the path: the first may be walked no times or several, then
        // the second has to follow to reach an array of items.
        QTest::addColumn<QStringList>("repeated");  // the path's keys that may come again and again
        QTest::addColumn<QStringList>("path");
        QTest::addColumn<QStringList>("items");  // each "number place...: item"
        QTest::addColumn<QString>("rest");
        // The items are handed over one at a time and leave an empty array in the rest. The rest's
        // keys come out sorted, as nlohmann::json keeps objects, so the expected text does not
        // follow the document's order.
        QTest::newRow("items at the top")
            << QByteArray(R"({"encrypted": false, "items": [{"a": [1, 2]}, 3], "folders": [{"id": "f"}]})")
            << QStringList{} << QStringList{"items"} << QStringList{"1: {\"a\":[1,2]}", "2: 3"}
            << R"({"encrypted":false,"folders":[{"id":"f"}],"items":[]})";
        // "*" stands for one key at that level, and the key met is reported with the item: v1,
        // then v2. Numbering runs on from one array to the next. The array under "accounts" is off
        // the path and stays in the rest.
        QTest::newRow("items in each vault, by key and by position")
            << QByteArray(R"({"vaults": {"v1": {"items": [{}], "name": "a"}, "v2": {"items": [[null]]}}, )"
                          R"("accounts": [{"items": [true]}]})")
            << QStringList{} << QStringList{"vaults", "*", "items"} << QStringList{"1 v1: {}", "2 v2: [null]"}
            << R"({"accounts":[{"items":[true]}],"vaults":{"v1":{"items":[],"name":"a"},"v2":{"items":[]}}})";
        // The path leads to an object, not an array, so no item is reported and the object stays
        // whole in the rest.
        QTest::newRow("an object where the items would be")
            << QByteArray(R"({"items": {"a": 1}})") << QStringList{} << QStringList{"items"} << QStringList{}
            << R"({"items":{"a":1}})";
        // With both lists empty the document itself is the array of items, and an empty array is
        // what remains of it.
        QTest::newRow("a top-level array, path empty")
            << QByteArray(R"([1, {"b": 2}])") << QStringList{} << QStringList{}
            << QStringList{"1: 1", "2: {\"b\":2}"} << "[]";
        // Item 2 lies three folders down, so its place is "0 0 0", positions counted from 0, while
        // item 3 at the top has no place. The "folders" inside an object named "items" and under
        // "other" are not reached by the path, so their items stay in the rest.
        QTest::newRow("items of folders inside folders, and of the top")
            << QByteArray(R"({"folders": [{"items": [1], "folders": [{"folders": [{"items": [2]}]}]}, )"
                          R"({"name": "x", "items": {"folders": [{"items": [0]}]}}], "items": [3],)"
                          R"( "other": {"folders": [{"items": [0]}]}})")
            << QStringList{"folders", "*"} << QStringList{"items"}
            << QStringList{"1 0: 1", "2 0 0 0: 2", "3: 3"}
            << R"({"folders":[{"folders":[{"folders":[{"items":[]}]}],"items":[]},)"
               R"({"items":{"folders":[{"items":[0]}]},"name":"x"}],"items":[],"other":{"folders":[{"items":[0]}]}})";
    }
    void streams_json_items_at_a_path() {
        QFETCH(QByteArray, document);
        QFETCH(QStringList, repeated);
        QFETCH(QStringList, path);
        importer::ItemPath items_at;
        for (const QString& key : repeated) {
            items_at.repeated.push_back(key.toStdString());
        }
        for (const QString& key : path) {
            items_at.then.push_back(key.toStdString());
        }
        QStringList items;
        // Each item is given up to the callback as it is read, and the return value is the
        // document without them. Items are written as number, place and content, so one list
        // compares all three.
        const nlohmann::json rest = importer::stream_json(
            view(document), items_at,
            [&items](nlohmann::json&& item, std::size_t number, const importer::JsonPlace& where) {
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
        // In a reference the first letter names the field wanted and the one after @ the field
        // searched: {REF:A@N:n} gives the URL of the entry whose notes are "n". Chain refers to
        // Mirror, whose own fields are references, so they have to be followed until plain text is
        // left.
        const QByteArray csv =
            "\"Group\",\"Title\",\"Username\",\"Password\",\"URL\",\"Notes\"\n"
            "\"Root\",\"GitHub\",\"alice\",\"hunter2\",\"https://github.com\",\"n\"\n"
            "\"Root/Work\",\"Mirror\",\"{REF:U@T:GitHub}\",\"<{REF:P@T:GitHub}|{REF:A@N:n}>\",\"\",\"\"\n"
            "\"Root\",\"Chain\",\"{REF:U@T:Mirror}\",\"{REF:P@T:Mirror}\",\"\",\"\"\n"
            "\"Root\",\"Lower\",\"\",\"{ref:p@t:GitHub}\",\"\",\"\"\n"
            "\"Root/Recycle Bin\",\"Gone\",\"\",\"{REF:P@T:Nobody}\",\"\",\"\"\n";
        const importer::ParsedExport parsed = importer::parse_export(view(csv), importer::Format::Auto);
        // Mirror's password keeps the brackets and the bar around its two resolved references, and
        // Chain gets that finished text. Five entries were written and four come out, as the one
        // in the recycle bin is left out.
        QCOMPARE(credentials(parsed), (Credentials{{"GitHub", "alice", "hunter2"},
                                                   {"Mirror", "alice", "<hunter2|https://github.com>"},
                                                   {"Chain", "alice", "<hunter2|https://github.com>"},
                                                   {"Lower", "", "{ref:p@t:GitHub}"}}));
        QCOMPARE(int(parsed.in_trash), 1);  // its reference finds nothing, and does not matter
    }
};

QTEST_GUILESS_MAIN(TestImportFormats)

#include "test_import_formats.moc"
