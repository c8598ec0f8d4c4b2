// tessarine-cli as a child process on a fresh vault: imports of real and hand-made exports of other
// password managers, the round trip through its own export, failures that leave the vault untouched,
// profiles kept apart, the vault's health check, the password analysis, and the windowed program
// and the companion seeing each other's records.

#include <SQLiteCpp/Database.h>
#include <sys/stat.h>

#include <QApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <csignal>
#include <memory>

#include "support/cli_process.h"
#include "support/exfat_mount.h"
#include "support/main_menu_session.h"
#include "support/modal_answerer.h"
#include "support/screen_test.h"
#include "support/terminal_child.h"
#include "support/test_main.h"
#include "support/vault_fixture.h"
#include "vault/key_file.h"
#include "vault/suggestion.h"
#include "vault/text_tokens.h"

namespace {

using Credentials = QList<QStringList>;  // each {service, username, password}

using Run = CliRun;

// The companion started in the test's working directory with the test's HOME.
Run cli(const QStringList& args, const QByteArray& input = {}) {
    // The input is the child's whole standard input, laid out line by line: the master password
    // first, then whatever the command reads next, such as a record's password or a CSV. The
    // default, no input at all, suits commands that need no password and tests that a failure
    // comes before one is asked for.
    return run_cli(TESSARINE_CLI, args, input);
}

// Standard output is held as raw bytes and standard error as text, so output is decoded here
// before it is compared with non-Latin literals or split into lines. Tests of values that are not
// valid UTF-8 compare the bytes directly, because decoding would replace them.
QString text(const QByteArray& utf8) {
    return QString::fromUtf8(utf8);
}

// A profile's records as the vault holds them, opened in-process, in the record list's order.
Credentials stored_credentials(const vault::TokenCipher& cipher, vault::ProfileId owner) {
    // The database is opened anew on each call, so a call made after a child has ended reads what
    // that child wrote. Nothing is kept between calls.
    Credentials out;
    vault::VaultDatabase db;
    // The service is stored in clear and copied as it is, while the username and the password are
    // tokens and have to be decrypted under the vault's cipher. The records arrive in the list's
    // order, which the callers rely on when they compare whole lists.
    db.for_each_record(owner, [&](const vault::StoredRecord& r) {
        out.append({from_utf8(r.service), from_utf8(vault::decrypt_text(cipher, r.username_token)),
                    from_utf8(vault::decrypt_text(cipher, r.password_token))});
    });
    return out;
}

// Reads the vault with Python's cryptography and bcrypt: checks the master password of `profile`
// and prints its records, decrypted, as JSON.
const char kPythonReader[] = R"PY(
import sys, json, sqlite3, bcrypt
from cryptography.fernet import Fernet
key, db, name, master = sys.argv[1:5]
f = Fernet(open(key, 'rb').read())
con = sqlite3.connect(db)
uid, token = con.execute('SELECT id, master_password FROM users WHERE username = ?', (name,)).fetchone()
if not bcrypt.checkpw(master.encode(), f.decrypt(bytes(token))):
    sys.exit('master password does not match')
rows = con.execute('SELECT service, username, password FROM records WHERE user_id = ? ORDER BY id', (uid,))
print(json.dumps([[s, f.decrypt(bytes(u)).decode(), f.decrypt(bytes(p)).decode()] for s, u, p in rows]))
)PY";

// The arguments have to follow the script's order: key file, database, profile name, master
// password. The script prints nothing to standard output unless the master password matches the
// stored bcrypt hash, and empty output parses to an empty array, so a mismatch gives an empty list
// that cannot equal the expected records.
Credentials python_read(const TempVault& v, const QString& profile, const QString& master) {
    const QByteArray json = run_python(kPythonReader, {v.key_file(), v.database(), profile, master});
    Credentials out;
    for (const QJsonValue& row : QJsonDocument::fromJson(json).array()) {
        const QJsonArray a = row.toArray();
        // Each row is a JSON array of service, username and password. The script orders rows by
        // id, so the list is in the order of insertion and can be compared with an import's rows
        // directly.
        out.append({a[0].toString(), a[1].toString(), a[2].toString()});
    }
    return out;
}

// A Pwned Passwords file made by Python's hashlib: each listed password (with its count) among random
// hashes, the lowest and the highest of them on the first and the last line.
const char kPwnedList[] = R"PY(
import hashlib, random, sys
out, eol = sys.argv[1], sys.argv[2].replace('CR', '\r').replace('LF', '\n')
listed = {hashlib.sha1(p.encode()).hexdigest().upper(): int(c) for p, c in zip(sys.argv[3::2], sys.argv[4::2])}
hashes, rng = dict(listed), random.Random(1)
while len(hashes) < 3000:
    h = '%040X' % rng.getrandbits(160)
    if min(listed) < h < max(listed):
        hashes[h] = rng.randint(1, 99)
open(out, 'w', newline='').write(''.join('%s:%d%s' % (h, hashes[h], eol) for h in sorted(hashes)))
)PY";

// Runs the companion on a pseudo-terminal, types each line after its prompt, and prints the exit
// status and everything the terminal showed, for each run.
const char kPtyDriver[] = R"PY(
import os, pty, sys
def run(args, lines):
    pid, fd = pty.fork()
    if pid == 0:
        os.execv(sys.argv[1], ['tessarine-cli'] + args)
    shown = b''
    for prompts, line in enumerate(lines, 1):
        while shown.count(b': ') < prompts:
            shown += os.read(fd, 1)
        os.write(fd, line)
    while True:
        try:
            d = os.read(fd, 4096)
        except OSError:
            break
        if not d:
            break
        shown += d
    _, status = os.waitpid(pid, 0)
    sys.stdout.write('%d|%s\n' % (os.waitstatus_to_exitcode(status), shown.decode()))
run(['profile-add', 'carol'], [b'typed secret\n', b'typed secret\n'])
run(['profile-add', 'dave'], [b'typed secret\n', b'other\n'])
run(['ls', '-p', 'carol'], [b'typed secret\n'])
run(['export', '-p', 'carol'], [b'typed secret\n'])
)PY";

// A Chrome/Chromium export: CRLF, a quoted comma and quote, a line break inside a password, a title
// left empty (the URL stands in), non-Latin text and empty fields; with a byte order mark.
const QByteArray kChrome =
    "\xEF\xBB\xBFname,url,username,password,note\r\n"
    "GitHub,https://github.com/login,alice@example.com,\"pa,ss\"\"word\",\r\n"
    ",https://no-name.example/,bob,\"line1\r\nline2\",a note\r\n"
    "\xD0\x9F\xD0\xBE\xD1\x87\xD1\x82\xD0\xB0,https://mail.ru/,\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD,"
    "\xD0\xBF\xD0\xB0\xD1\x80\xD0\xBE\xD0\xBB\xD1\x8C,\"multi\r\nline note\"\r\n"
    "Empty user,https://e.example/,,\"\",\r\n";
// What kChrome must turn into. The field "pa,ss""word" loses its outer quotes and one of the
// doubled ones to give pa,ss"word; the CRLF inside the second password stays part of it; the
// quoted empty password of the last row equals an unquoted empty one. The note column has no place
// in a record.
const Credentials kChromeCredentials = {
    {"GitHub", "alice@example.com", "pa,ss\"word"},
    {"https://no-name.example/", "bob", "line1\r\nline2"},
    {"Почта", "Иван", "пароль"},
    {"Empty user", "", ""},
};

// Firefox writes no title column, so the URL becomes the service. The first password arrives with
// its inner quotes doubled and must be stored with single ones; the second row has an empty
// username and a line feed inside its quoted password, which must not end the row.
QByteArray firefox_export() {
    return "\"url\",\"username\",\"password\",\"httpRealm\",\"formActionOrigin\",\"guid\",\"timeCreated\","
           "\"timeLastUsed\",\"timePasswordChanged\"\n"
           "\"https://accounts.example.com\",\"" +
           QString("小明").toUtf8() + "\",\"" + QString("密码,\"\"引号\"\"").toUtf8() +
           "\",,\"https://accounts.example.com\",\"{a1}\",\"1700000000000\",\"1700000000000\","
           "\"1700000000000\"\n"
           "\"https://site.example\",\"\",\"pw\nwith break\",,\"\",\"{a2}\",\"1\",\"1\",\"1\"\n";
}

// Bitwarden mixes logins with notes and cards: only logins are imported, the rest is counted.
QByteArray bitwarden_export() {
    // Four items, of which two are logins. Bank has a note and a URL beside its title, so both are
    // reported as not kept; the untitled login has its URL taken as the service, so that URL is
    // not lost. This is why the --strict test expects notes of 1 record and URLs of 1, beside 2
    // items that are not logins.
    return "folder,favorite,type,name,notes,fields,reprompt,login_uri,login_username,login_password,"
           "login_totp\r\n"
           ",,login,Bank,\"note, with comma\",,0,https://bank.example," +
           QString("jörg").toUtf8() +
           ",\"s3cr\"\"et\",\r\n"
           "Work,1,note,Secure note,\"only\r\ntext\",,0,,,,\r\n"
           ",,login,,,,0,https://untitled.example,user,pw,\r\n"
           ",,card,Visa,,,0,,,,\r\n";
}

// Three rows that many tests import into an empty vault, where they become records 1, 2 and 3;
// tests that damage or address a record by id depend on this order. Row 2 needs quoting for its
// comma, quote and line feed, row 3 for the spaces at its edges, and row 3 also has an empty
// username and password.
const QByteArray kTessarine =
    "service,username,password\r\n"
    "plain,u,p\r\n"
    "\"a, b\",\"x\"\"y\",\"line\nbreak\"\r\n"
    "\" padded \",,\"\"\r\n";

// A hand-made copy of an exporter's file, from tests/fixtures/exports.
QByteArray export_fixture(const QString& name) {
    // The bytes are taken as they are, without any decoding, so the binary 1PUX archive goes
    // through the same helper as the text exports.
    return read_file(QString(TESSARINE_FIXTURES_DIR) + "/exports/" + name);
}

// The line a text's first occurrence of `what` is on.
int line_of(const QByteArray& text, const QByteArray& what) {
    // Counts the line feeds before the text found and adds one: with two of them before it, the
    // answer is 3. Breaks inside quoted fields are counted too, so this is the line of the file
    // and not the number of the record. A CRLF counts once.
    return int(text.left(text.indexOf(what)).count('\n')) + 1;
}

mode_t file_mode(const QString& path) {
    // The structure starts zeroed, so a path that does not exist gives mode 0, which differs from
    // the 0600 the tests expect and fails them.
    struct stat st {};
    ::stat(path.toLocal8Bit().constData(), &st);
    // The mask keeps the permission bits with setuid, setgid and sticky, and drops the file type:
    // a regular file's 0100600 becomes 0600.
    return st.st_mode & 07777;
}

}  // namespace

// Every test function runs on a vault as the windowed program leaves it, with the program up on it
// and two profiles whose master passwords are quick to check (cost-4 bcrypt).
class TestCli : public ScreenTest {
    Q_OBJECT

    vault::ProfileId alice_ = 0;
    // The ids that set_up gets when it creates the two profiles. They select whose records are
    // read in-process, while the command line names the profiles by their usernames.
    vault::ProfileId bob_ = 0;

    // The running program's own cipher, borrowed by reference. Records that the child process
    // wrote are decrypted with it, so each comparison of stored credentials also shows that both
    // programs work under the same vault key.
    const vault::TokenCipher& cipher() { return *pm().cipher_suite; }
    // The file, written into the working directory.
    QString put(const QString& name, const QByteArray& bytes) {
        // Returns the bare name so that a call can stand inside the argument list of a command:
        // the file is written while the list is built, before the child starts. The name resolves
        // because the child runs in the vault's working directory; a command pointed at another
        // folder needs the full path put in front.
        write_file(vault_->work() + "/" + name, bytes);
        return name;
    }
    Credentials alice_credentials() { return stored_credentials(cipher(), alice_); }
    // The line a command that wrote the vault of the working directory ends its standard error with.
    QString wrote_the_vault() {
        // The path is the canonical one, with symbolic links resolved, and is empty for a file
        // that does not exist, so this may only be called while the vault is there. Tests compare
        // it with the whole of standard error, so any extra warning fails them too.
        return "tessarine-cli: wrote the vault " + QFileInfo(vault_->database()).canonicalFilePath() + "\n";
    }

    // Debian's keepassxc-cli in the working directory: its standard output, or none when it fails.
    std::optional<QByteArray> keepassxc(const QStringList& args, const QByteArray& input) {
        QProcess p;
        // The tests pass bare names such as k.kdbx, so the database and its exports are found
        // here, in the folder where put() leaves its files.
        p.setWorkingDirectory(vault_->work());
        p.start(QStandardPaths::findExecutable("keepassxc-cli"), args);
        p.write(input);
        // Ends the tool's input after the passwords it was given, so a prompt that nobody answers
        // meets end of file and does not hold the test until the timeout.
        p.closeWriteChannel();
        p.waitForFinished(60000);
        if (p.exitCode() != 0) {
            // Names the subcommand alone with the tool's own error text. The caller sees only that
            // there is no output, so this is the one trace of why a step failed.
            qWarning("keepassxc-cli %s: %s", qPrintable(args.first()), p.readAllStandardError().constData());
        }
        // Both conditions are needed, because an exit code means something only after a normal
        // exit. An empty output from a successful run, as from add or rm, is still a value and
        // differs from the nullopt of a failure.
        return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0
                   ? std::optional<QByteArray>(p.readAllStandardOutput())
                   : std::nullopt;
    }
    // The username and password of an entry as keepassxc-cli shows them, its references resolved.
    QStringList keepassxc_shows(const QString& entry) {
        // The -s option shows protected values in clear, and the two -a options print just those
        // attributes, one to a line, in the order asked for. A failed run gives an empty text and
        // so a list of one empty string, which cannot equal the two values a caller expects.
        const QByteArray out =
            keepassxc({"show", "-q", "-s", "-a", "UserName", "-a", "Password", "k.kdbx", entry}, "db pw\n")
                .value_or("");
        // The output ends with a line feed, so splitting "alice\npw\n" gives a third, empty
        // string. Only the first two are kept.
        return QString::fromUtf8(out).split('\n').mid(0, 2);
    }

    // Both profiles start without records, so the first record a test adds has id 1. The expected
    // "profiles: 2" of the health check counts exactly these two.
    void set_up() override {
        alice_ = add_profile(cipher(), "alice", "alice's master");
        bob_ = add_profile(cipher(), "bob", "bob's master");
    }

private slots:
    // The last column is the number of items that are no logins or lie in a trash. It has to agree
    // with the summary's skipped number, since the test adds it to the number of logins to work
    // out what a second import of the same file must report.
    void imports_each_format_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("format");
        QTest::addColumn<Credentials>("expected");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<int>("skipped_items");  // not logins, or in a trash
        // The same bytes are imported twice over, once with the format detected from the header
        // and once with it named, and both must end in the same four records.
        QTest::newRow("chrome, auto")
            << kChrome << "auto" << kChromeCredentials << "imported 4, skipped 0" << 0;
        QTest::newRow("chrome, named")
            << kChrome << "chrome" << kChromeCredentials << "imported 4, skipped 0" << 0;
        // Neither row has a title, so each URL is expected whole as the service. The empty
        // username of the second is stored empty and does not make the row count as skipped.
        QTest::newRow("firefox") << firefox_export() << "auto"
                                 << Credentials{{"https://accounts.example.com", "小明", "密码,\"引号\""},
                                                {"https://site.example", "", "pw\nwith break"}}
                                 << "imported 2, skipped 0" << 0;
        // The second expected service is a URL because that login has an empty name. The secure
        // note and the card make up the two skipped items.
        QTest::newRow("bitwarden") << bitwarden_export() << "bitwarden"
                                   << Credentials{{"Bank", "jörg", "s3cr\"et"},
                                                  {"https://untitled.example", "user", "pw"}}
                                   << "imported 2, skipped 2" << 2;
        // The spaces around "padded" must survive, since they are inside quotes; trimming fields
        // would change the stored service.
        QTest::newRow("tessarine") << kTessarine << "auto"
                                   << Credentials{{"plain", "u", "p"},
                                                  {"a, b", "x\"y", "line\nbreak"},
                                                  {" padded ", "", ""}}
                                   << "imported 3, skipped 0" << 0;
        // Told apart from Chrome by the whole header: the e-mail address kept where the username is
        // empty, the note and the card skipped.
        QTest::newRow("proton pass") << export_fixture("protonpass.csv") << "auto"
                                     << Credentials{{"Proton", "me@proton.me", "proton-pw"},
                                                    {"Forum", "forum_me", "forum-pw"}}
                                     << "imported 2, skipped 2" << 2;
        // Secure notes (http://sn) are no logins.
        QTest::newRow("lastpass") << export_fixture("lastpass.csv") << "auto"
                                  << Credentials{{"GitHub", "alice", "gh-pw"},
                                                 {"https://mail.example", "bob", "mail-pw"}}
                                  << "imported 2, skipped 2" << 2;
        QTest::newRow("1password") << export_fixture("1password.csv") << "auto"
                                   << Credentials{{"Mail", "me", "mail-pw"},
                                                  {"Bank", "client", "bank \"pw\""},
                                                  {"Old forum", "me", "old-pw"}}
                                   << "imported 3, skipped 0" << 0;
        QTest::newRow("apple") << export_fixture("apple.csv") << "auto"
                               << Credentials{{"example.com (alice)", "alice", "apple-pw"},
                                              {"shop.example (bob)", "bob", "pw, with comma"}}
                               << "imported 2, skipped 0" << 0;
        // A note, a card, an identity and a login in the trash, skipped.
        QTest::newRow("bitwarden json")
            << export_fixture("bitwarden.json") << "auto"
            << Credentials{{"GitLab", "jörg", "s3cr\"et, \\ pw"}, {"https://untitled.example", "user", "pw"}}
            << "imported 2, skipped 4" << 4;
        // A ZIP archive, binary: 1Password's 1PUX; and a file without a header, read when named.
        QTest::newRow("1password 1pux")
            << export_fixture("1password.1pux") << "auto"
            << Credentials{{"Shop", "wendy@example.com", "pass,word!"}, {"Home router", "", "wifi-pw"}}
            << "imported 2, skipped 2" << 2;
        QTest::newRow("keeper csv") << export_fixture("keeper.csv") << "keeper"
                                    << Credentials{{"aib", "dpbx@fner.example", "ws5T@;_UB[Q|P!8'`~z%XC"},
                                                   {"twitter.com", "ostqxi", "SoNEwvU,kJ%-cIKJ9"}}
                                    << "imported 2, skipped 1" << 1;
        // Line ends of a lone CR, as old Mac programs write them.
        QTest::newRow("lone CR line ends")
            << QByteArray(kTessarine).replace("\r\n", "\r") << "auto"
            << Credentials{{"plain", "u", "p"}, {"a, b", "x\"y", "line\nbreak"}, {" padded ", "", ""}}
            << "imported 3, skipped 0" << 0;
    }
    // Imports the file into one profile and compares the message, the counts and the decrypted
    // records, then imports it again. The second run is what shows that rows already held are
    // recognised in each format, whatever its columns and quoting.
    void imports_each_format() {
        QFETCH(QByteArray, file);
        QFETCH(QString, format);
        QFETCH(Credentials, expected);
        QFETCH(QString, summary);
        QFETCH(int, skipped_items);
        const Run r =
            cli({"import", "-p", "alice", put("export.csv", file), "--format", format}, "alice's master\n");
        // Standard error is compared before the exit code. A failed QCOMPARE leaves the function,
        // so a failed import is reported with its message and not just with a number.
        QCOMPARE(r.err, wrote_the_vault());
        QCOMPARE(r.exit_code, 0);
        // Only the first line is the summary. Lines on skipped items and on fields that are not
        // kept may follow it and differ from format to format.
        QCOMPARE(text(r.out).split('\n').first(), summary);
        QCOMPARE(alice_credentials(), expected);
        // The other profile must still be empty, which shows that the rows went to the profile
        // named by -p and to no other.
        QCOMPARE(stored_credentials(cipher(), bob_), Credentials());

        // The same file again: every row is already there.
        const Run again =
            cli({"import", "-p", "alice", "export.csv", "--format", format}, "alice's master\n");
        QCOMPARE(again.exit_code, 0);
        // On the second run the logins are skipped as duplicates and the other items are skipped
        // as before. For the Bitwarden CSV that is 2 + 2, so the output must start with "imported
        // 0, skipped 4"; the line feed in the comparison keeps 4 from matching 40.
        const qsizetype rows = expected.size() + skipped_items;
        QVERIFY2(text(again.out).startsWith(QString("imported 0, skipped %1\n").arg(rows)),
                 again.out.constData());
        QCOMPARE(alice_credentials(), expected);
    }

    // A real KeePassXC database, made and exported by Debian's keepassxc-cli.
    void imports_a_real_keepassxc_export() {
        const QString kpcli = QStandardPaths::findExecutable("keepassxc-cli");
        if (kpcli.isEmpty()) {
            // A missing tool fails the test and does not skip it, so a machine without the package
            // cannot pass without having tried a real export.
            QFAIL("keepassxc-cli is missing: install Debian's keepassxc (./dev test does)");
        }
        // The -p option asks for the new database password, which is typed twice. The -t option
        // sets the target time for deriving the key, here 100 ms, which matters because each later
        // command opens the database again.
        QVERIFY(keepassxc({"db-create", "-q", "-p", "-t", "100", "k.kdbx"}, "db pw\ndb pw\n"));
        struct Entry {
            QString title, username, url, notes, password;
        };
        // The counts in the expected summary come from this list: two entries have notes, and all
        // three have a URL that differs from the title, hence "notes of 2 records, URLs of 3".
        // Values hold commas, quotes, a line break and non-Latin text, so the exporter's quoting
        // is put to use.
        const QList<Entry> entries = {
            {"GitHub", "alice", "https://github.com", "", "hunter, \"2\""},
            {"Почта", "Иван", "https://mail.ru", "две\nстроки", "пароль"},
            {"No user", "", "https://nouser.example", "a, note", "only password"},
        };
        for (const Entry& e : entries) {
            QStringList args = {"add", "-q", "-u", e.username, "--url", e.url, "-p", "k.kdbx", e.title};
            if (!e.notes.isEmpty()) {
                // The option and its value go in right after the subcommand, at places 1 and 2, so
                // the arguments already there keep their order. An entry without notes gets no
                // option at all.
                args.insert(1, "--notes");
                args.insert(2, e.notes);
            }
            // The tool reads two secrets from its input: first the password that opens the
            // database, then the one for the new entry, which -p asks for.
            QVERIFY(keepassxc(args, "db pw\n" + e.password.toUtf8() + "\n"));
        }
        const QByteArray csv =
            keepassxc({"export", "-q", "--format", "csv", "k.kdbx"}, "db pw\n").value_or("");
        // Checks the exporter's header before the import, so a KeePassXC that writes other columns
        // fails here with its output shown and is not taken for a fault in the importer.
        QVERIFY2(csv.startsWith("\"Group\",\"Title\",\"Username\",\"Password\",\"URL\""), csv.constData());

        const Run r = cli({"import", "-p", "alice", put("keepassxc.csv", csv)}, "alice's master\n");
        QCOMPARE(r.err, wrote_the_vault());
        QCOMPARE(text(r.out),
                 QString("imported 3, skipped 0\n"
                         "not kept: notes of 2 records, URLs of 3 (the title is the service)\n"));
        const Credentials stored = alice_credentials();
        // The sizes are compared first, so that the loop below cannot index past the end of a list
        // that came out shorter than expected.
        QCOMPARE(stored.size(), entries.size());
        for (qsizetype i = 0; i < entries.size(); ++i) {
            QCOMPARE(stored[i], (QStringList{entries[i].title, entries[i].username, entries[i].password}));
        }
    }

    // A database made by keepassxc-cli from a hand-written KeePass XML document (groups, a recycle bin
    // with a subgroup, field references by title, UUID and attribute, a TOTP, tags, an attribute, an
    // attachment, a history), then exported by keepassxc-cli: XML resolves every reference as
    // keepassxc-cli shows it; CSV, without UUIDs, refuses the one by UUID and writes nothing; after
    // keepassxc-cli rm moves the referring entries to the recycle bin, the CSV imports.
    void imports_keepassxc_exports_with_references_and_a_recycle_bin() {
        if (QStandardPaths::findExecutable("keepassxc-cli").isEmpty()) {
            QFAIL("keepassxc-cli is missing: install Debian's keepassxc (./dev test does)");
        }
        const QString source = QString(TESSARINE_FIXTURES_DIR) + "/exports/keepassxc-source.xml";
        // Builds the database from the XML document. The password for it is new, so it is typed
        // twice, as for db-create.
        QVERIFY(keepassxc({"import", "-q", "-p", source, "k.kdbx"}, "db pw\ndb pw\n"));
        const QByteArray xml =
            keepassxc({"export", "-q", "--format", "xml", "k.kdbx"}, "db pw\n").value_or("");
        const QByteArray csv =
            keepassxc({"export", "-q", "--format", "csv", "k.kdbx"}, "db pw\n").value_or("");
        // Both exports must have worked, and the CSV must show an entry in a subgroup of the
        // recycle bin. Without that entry the skipped counts below would prove nothing about
        // nested groups in the bin.
        QVERIFY(xml.contains("<KeePassFile>") && csv.contains("\"Root/Recycle Bin/Old\",\"Older\""));

        const Run from_xml = cli({"import", "-p", "alice", put("k.xml", xml)}, "alice's master\n");
        // The XML goes into one profile and the CSV into the other, so that neither import finds
        // the other's records and skips them as duplicates.
        QCOMPARE(from_xml.err, wrote_the_vault());
        QCOMPARE(
            text(from_xml.out),
            QString(
                "imported 5, skipped 2\nskipped: 2 in the recycle bin or trash\n"
                "not kept: notes of 1 record, URLs of 2 (the title is the service), TOTP secrets of 1, "
                "groups of 2, tags of 1, custom fields of 1, password histories of 1, attachments of 1\n"));
        // The password of the GitHub entry. The references in the other entries resolve to it,
        // alone or inside a longer value, so their expected passwords are built from this one
        // string.
        const QString pw = "hunter, \"2\"";
        // The order matters: the loop below picks rows from this list by number, and the import
        // after the removals expects its first three. "By PIN" has the referenced password set
        // between brackets, which shows that a reference is replaced inside the text around it.
        const Credentials expected = {{"GitHub", "alice", pw},
                                      {"https://untitled.example", "bob", pw + "-and-more"},
                                      {"Lowercase", "", "{ref:p@t:GitHub}"},  // KeePassXC leaves it too
                                      {"Mirror", "alice", pw},
                                      {"By PIN", "carol", "[" + pw + "]"}};
        QCOMPARE(alice_credentials(), expected);
        // Pairs an entry's path in the database with its row in the expected list. Row 1 is left
        // out: its service is a URL, not a title by which the tool could be asked for it.
        for (const auto& [entry, row] :
             {std::pair{"GitHub", 0}, {"Lowercase", 2}, {"Work/Mirror", 3}, {"Work/By PIN", 4}}) {
            // Dropping the service leaves username and password, the two values the tool prints.
            // The expected list is thereby checked against KeePassXC itself and not only against
            // the importer.
            QCOMPARE(keepassxc_shows(entry), expected[row].mid(1));
        }

        // Taken after the XML import, so the comparison below covers the refused CSV import alone.
        const QByteArray before = read_file(vault_->database());
        const Run from_csv = cli({"import", "-p", "bob", put("k.csv", csv)}, "bob's master\n");
        QCOMPARE(from_csv.exit_code, 1);
        // The line number is worked out from the export, because notes with line breaks before the
        // entry would shift a fixed one. The message ends by saying that nothing was imported, and
        // the byte comparison of the vault holds it to that.
        QCOMPARE(from_csv.err,
                 QString("tessarine-cli: k.csv, line %1: the field reference {REF:P@I:...} finds its entry "
                         "by UUID, which KeePassXC's CSV export does not carry; export the database as XML "
                         "(keepassxc-cli export --format xml), which keeps them; nothing was imported\n")
                     .arg(line_of(csv, "\"Root/Work\",\"Mirror\"")));
        // The file holds entries without any reference as well, and these must not have been
        // stored either: one reference that cannot be resolved refuses the whole import.
        QVERIFY(read_file(vault_->database()) == before);

        // Removing an entry moves it to the recycle bin, so it is still in the next export, only
        // under another group. The two moved here join the two already there, which gives the 4
        // skipped below.
        QVERIFY(keepassxc({"rm", "-q", "k.kdbx", "Work/Mirror"}, "db pw\n"));
        QVERIFY(keepassxc({"rm", "-q", "k.kdbx", "Work/By PIN"}, "db pw\n"));
        const QByteArray after_rm =
            keepassxc({"export", "-q", "--format", "csv", "k.kdbx"}, "db pw\n").value_or("");
        // The reference by UUID is still in this file, but its entry is now in the recycle bin and
        // is skipped, so it no longer stops the import.
        const Run recycled = cli({"import", "-p", "bob", put("k2.csv", after_rm)}, "bob's master\n");
        QCOMPARE(recycled.err, wrote_the_vault());
        QCOMPARE(
            text(recycled.out),
            QString(
                "imported 3, skipped 4\nskipped: 4 in the recycle bin or trash\n"
                "not kept: notes of 1 record, URLs of 1 (the title is the service), TOTP secrets of 1\n"));
        // The first three expected records are those that were not moved. They come out of the CSV
        // exactly as they came out of the XML.
        QCOMPARE(stored_credentials(cipher(), bob_), expected.mid(0, 3));
    }

    // --strict refuses a file of which anything would not be kept, before the master password is
    // asked, and imports one of which everything is kept, a URL equal to the title included.
    void strict_refuses_what_would_not_be_kept() {
        const QByteArray before = read_file(vault_->database());
        // The master password is supplied here, so the refusal can only come from --strict.
        // Standard output must stay empty, because a summary there would suggest that some rows
        // had gone in.
        const Run refused =
            cli({"import", "-p", "alice", "--strict", put("b.csv", bitwarden_export())}, "alice's master\n");
        QCOMPARE(refused.exit_code, 1);
        QCOMPARE(refused.out, QByteArray());
        QCOMPARE(refused.err,
                 QString("tessarine-cli: b.csv: --strict, and the profile would not keep 2 items that "
                         "are not logins, notes of 1 record, URLs of 1 (the title is the service); "
                         "nothing was imported\n"));
        // The two logins in the file could have been stored in full apart from a note and a URL.
        // Under --strict even they must not reach the vault.
        QVERIFY(read_file(vault_->database()) == before);

        // This format has just the three columns a record holds, so there is nothing to lose and
        // --strict lets it through.
        const Run kept =
            cli({"import", "-p", "alice", "--strict", put("t.csv", kTessarine)}, "alice's master\n");
        QCOMPARE(kept.err, wrote_the_vault());
        QCOMPARE(text(kept.out), QString("imported 3, skipped 0\n"));

        // A URL that says no more than the title (its scheme and trailing slash aside) loses nothing.
        const QByteArray same_url = "name,url,username,password\nexample.com,https://example.com/,me,pw\n";
        const Run nothing_lost =
            cli({"import", "-p", "alice", "--strict", put("c.csv", same_url)}, "alice's master\n");
        QCOMPARE(nothing_lost.err, wrote_the_vault());
        QCOMPARE(text(nothing_lost.out), QString("imported 1, skipped 0\n"));
    }

    // Exported by one profile, imported by another: the same records, in the same order.
    void export_then_import_gives_the_same_records() {
        // Two files of different shape fill the profile: four records from the Chrome file and
        // three from the program's own format, seven in all. Together they bring commas, quotes,
        // line breaks, edge spaces, empty fields and non-Latin text into the round trip.
        cli({"import", "-p", "alice", put("in.csv", kChrome)}, "alice's master\n");
        cli({"import", "-p", "alice", put("in2.csv", kTessarine)}, "alice's master\n");
        const Credentials alice = alice_credentials();
        QCOMPARE(alice.size(), 7);

        const Run to_file = cli({"export", "-p", "alice", "--output", "out.csv"}, "alice's master\n");
        // Standard error is empty, so an export names no vault as written, and the warning about
        // clear text that a terminal gets does not appear when the output goes to a file.
        QCOMPARE(to_file.err, QString());
        QCOMPARE(to_file.exit_code, 0);
        const QString out = vault_->work() + "/out.csv";
        // The file holds every password of the profile in clear, so only its owner may read or
        // write it.
        QCOMPARE(file_mode(out), mode_t(0600));
        const QByteArray exported = read_file(out);
        QVERIFY(exported.startsWith(
            "service,username,password\r\nGitHub,alice@example.com,\"pa,ss\"\"word\"\r\n"));
        // Without --output the same bytes go to standard output, so a redirected export equals one
        // written by the program.
        QCOMPARE(cli({"export", "-p", "alice"}, "alice's master\n").out, exported);

        const Run import = cli({"import", "-p", "bob", "out.csv"}, "bob's master\n");
        QCOMPARE(text(import.out), QString("imported 7, skipped 0\n"));
        // The records have other ids and belong to another profile, so the comparison is of
        // service, username and password, in order. Equality here means that quoting on export and
        // parsing on import undo each other for these values.
        QCOMPARE(stored_credentials(cipher(), bob_), alice);
    }

    // Tries the export first without --force on an existing file, which must stay as it is, and
    // then with it. The profile has no records, so the forced export consists of the header line
    // alone.
    void export_never_overwrites_unless_forced() {
        const QString out = vault_->work() + "/out.csv";
        write_file(out, "keep me");
        // Sets mode 0604, readable by others. The forced export must not pass this mode on, so the
        // check for 0600 further down would fail if the old file were simply filled with new
        // contents.
        QFile::setPermissions(out, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
        const Run refused = cli({"export", "-p", "alice", "-o", "out.csv"}, "alice's master\n");
        QCOMPARE(refused.exit_code, 1);
        QVERIFY2(refused.err.startsWith("tessarine-cli: out.csv already exists"), qPrintable(refused.err));
        // The refusal has to come before the file is opened for writing, since truncating it would
        // already have destroyed the old contents.
        QCOMPARE(read_file(out), QByteArray("keep me"));

        const Run forced = cli({"export", "-p", "alice", "-o", "out.csv", "--force"}, "alice's master\n");
        QCOMPARE(forced.exit_code, 0);
        QCOMPARE(read_file(out), QByteArray("service,username,password\r\n"));
        // Not the 0604 the file had before: an export that replaces a file is private all the
        // same.
        QCOMPARE(file_mode(out), mode_t(0600));
        QCOMPARE(QDir(vault_->work()).entryList(QDir::Files), QStringList{"out.csv"});  // no temporary left
    }

    void failures_leave_the_vault_byte_identical_data() {
        QTest::addColumn<QString>("profile");
        QTest::addColumn<QByteArray>("master");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("message");
        // A file that would import without trouble. Rows that use it must therefore fail because
        // of the profile, the password or the format named, and not because of the contents.
        const QByteArray good = "service,username,password\nnew,u,p\n";
        const QByteArray m = "alice's master\n";
        // A wrong password and an unknown profile give the same message, so the output does not
        // reveal whether a profile of that name exists.
        QTest::newRow("wrong master password") << "alice" << QByteArray("alice's masterX\n") << good
                                               << QStringList() << "Invalid login credentials";
        QTest::newRow("unknown profile")
            << "nobody" << m << good << QStringList() << "Invalid login credentials";
        QTest::newRow("no master password")
            << "alice" << QByteArray() << good << QStringList() << "no master password on standard input";
        QTest::newRow("unclosed quote")
            << "alice" << m << QByteArray("service,username,password\na,b,\"open\n\n") << QStringList()
            << "line 2: a quoted field is never closed";
        QTest::newRow("ragged row") << "alice" << m << QByteArray("service,username,password\na,b,c\nd,e\n")
                                    << QStringList() << "line 3: 2 fields where the header has 3";
        // A quote may open a field only at its start; in e"x it comes after a letter. The import
        // is refused and the quote is not taken as an ordinary character.
        QTest::newRow("quote inside a field")
            << "alice" << m << QByteArray("service,username,password\na,b,c\nd,e\"x,f\n") << QStringList()
            << "line 3: a double quote inside a field";
        QTest::newRow("text after a closing quote")
            << "alice" << m << QByteArray("service,username,password\n\"a\"b,c,d\n") << QStringList()
            << "line 2: text after the closing quote";
        QTest::newRow("not UTF-8") << "alice" << m
                                   << QByteArray("service,username,password\na,b,c\n\"x\ny\",\xff,z\n")
                                   << QStringList() << "line 4: the text is not UTF-8";
        QTest::newRow("unknown header") << "alice" << m << QByteArray("foo,bar\n1,2\n") << QStringList()
                                        << "line 1: the header is that of no export format";
        // The file is in the program's own format and would be detected as such. Naming another
        // format holds it to that format's columns, and the first one missing is reported.
        QTest::newRow("missing column") << "alice" << m << good << QStringList{"--format", "chrome"}
                                        << "line 1: the header has no column \"name\"";
        QTest::newRow("empty file") << "alice" << m << QByteArray() << QStringList()
                                    << "line 1: the file is empty";
    }
    // Runs a failing import on a vault that already holds records and compares the database file
    // byte for byte before and after, which catches even a write that was undone in the records
    // but left its mark on the file.
    void failures_leave_the_vault_byte_identical() {
        QFETCH(QString, profile);
        QFETCH(QByteArray, master);
        QFETCH(QByteArray, file);
        QFETCH(QStringList, options);
        QFETCH(QString, message);
        // Gives the vault some records first, so that there is something an import gone wrong
        // could damage.
        cli({"import", "-p", "alice", put("first.csv", kTessarine)}, "alice's master\n");
        const QByteArray before = read_file(vault_->database());

        const Run r = cli(QStringList{"import", "-p", profile, put("bad.csv", file)} + options, master);
        QCOMPARE(r.exit_code, 1);
        // Exactly one line feed means a single line of error, so a script can show or log it
        // whole.
        QVERIFY2(r.err.startsWith("tessarine-cli: ") && r.err.count('\n') == 1, qPrintable(r.err));
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        // Every text contains the empty string, so for the row without a master password the check
        // below would fail for no reason. The password is trimmed because its line feed would
        // never be found inside a message anyway.
        if (!master.isEmpty()) {
            QVERIFY(!r.err.contains(QString::fromUtf8(master.trimmed())));
        }
        QCOMPARE(r.out, QByteArray());
        QVERIFY(read_file(vault_->database()) == before);
    }

    // An export read from a pipe, many times larger than one read, arrives whole; a file beyond the
    // largest import is refused before the master password is asked, and nothing of it is read.
    void imports_from_a_pipe_and_refuses_what_is_too_large() {
        // Each row holds 30 fixed bytes and its number three times, so 8000 rows come to about
        // 330,000 bytes, above the 262,144 asked for below. The two-byte letters in the passwords
        // make it likely that a read ends in the middle of a character.
        QByteArray big = "service,username,password\n";
        Credentials expected;
        for (int i = 0; i < 8000; ++i) {
            const QString n = QString::number(i);
            big += ("site" + n + ".example,user" + n + ",pässwörd-" + n + "\n").toUtf8();
            expected.append({"site" + n + ".example", "user" + n, "pässwörd-" + n});
        }
        // The usual Linux pipe holds 65,536 bytes, so a file more than four times that size cannot
        // arrive in one read. The check keeps the test meaningful if the rows are ever made
        // shorter.
        QVERIFY(big.size() > 4 * 65536);
        const QString fifo = vault_->work() + "/export.pipe";
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        QProcess writer;
        // Opening a named pipe for writing blocks until someone opens it for reading, so the
        // writer has to be a process of its own, started before the companion. The shell gets the
        // source as $0 and the pipe as $1, which spares quoting the paths.
        writer.start("sh", {"-c", "cat \"$0\" > \"$1\"", vault_->work() + "/" + put("big.csv", big), fifo});
        QVERIFY(writer.waitForStarted());
        const Run piped = cli({"import", "-p", "alice", "export.pipe"}, "alice's master\n");
        // The writer ends once the companion has taken everything, so waiting for it also shows
        // that the pipe was drained.
        QVERIFY(writer.waitForFinished());
        QCOMPARE(piped.exit_code, 0);
        QCOMPARE(text(piped.out).split('\n').first(), QString("imported 8000, skipped 0"));
        QCOMPARE(alice_credentials(), expected);

        const QByteArray before = read_file(vault_->database());
        QFile huge(vault_->work() + "/huge.csv");
        // One byte more than 1024 MiB, 1,073,741,825 in all. Setting the size without writing
        // takes no disk space, so the limit can be tested at its exact edge.
        QVERIFY(huge.open(QIODevice::WriteOnly) && huge.resize((qint64{1} << 30) + 1));  // sparse
        huge.close();
        // No master password is given, so if the size were checked after the login, the error
        // would be about the missing password and not about the file.
        const Run refused = cli({"import", "-p", "alice", "huge.csv"});  // no master password given
        QCOMPARE(refused.exit_code, 1);
        QCOMPARE(refused.err,
                 QString("tessarine-cli: huge.csv is larger than the 1024 MiB an import takes; no "
                         "export of passwords is that large\n"));
        QVERIFY(read_file(vault_->database()) == before);
    }

    // Records are addressed by an id that is counted across the whole vault. One profile owns
    // record 1 here, and the other tries to show, change and remove it by that id.
    void profiles_stay_apart() {
        cli({"import", "-p", "alice", put("a.csv", kTessarine)}, "alice's master\n");
        const Credentials alice = alice_credentials();
        const QString id = "1";
        QCOMPARE(cli({"ls", "-p", "bob"}, "bob's master\n").out, QByteArray());
        const QList<QStringList> attempts = {{"show", id, "--show-password"},
                                             {"edit", id, "--service", "taken"},
                                             {"edit", id, "--password"},
                                             {"rm", id}};
        for (const QStringList& attempt : attempts) {
            // The profile option goes between the subcommand and its arguments. The second line of
            // input is the new password that edit --password reads; the other commands have no use
            // for it.
            const Run r =
                cli(QStringList{attempt.first(), "-p", "bob"} + attempt.mid(1), "bob's master\nnew\n");
            QCOMPARE(r.exit_code, 1);
            // The message is that for an id that does not exist at all, so a profile cannot learn
            // from it that another profile has such a record.
            QCOMPARE(r.err, QString("tessarine-cli: no such record 1\n"));
            QCOMPARE(r.out, QByteArray());
        }
        // Compares the decrypted records, so an edit that went through while reporting an error
        // would be caught as well.
        QCOMPARE(alice_credentials(), alice);
        QCOMPARE(cli({"ls", "-p", "bob"}, "bob's master\n").out, QByteArray());
        QVERIFY(cli({"ls", "-p", "alice"}, "alice's master\n").out.startsWith("1\tplain\tu\n"));
    }

    // Every record command on one profile, the generator and the creation of a profile.
    void record_commands_change_only_what_they_name() {
        // Two lines of input: the master password, then the password of the new record. The vault
        // was empty, so this is record 1, the id used for it in the rest of the test.
        const Run add = cli({"add", "-p", "alice", "mail", "me"}, "alice's master\nfirst pw\n");
        QCOMPARE(add.out, QByteArray("added record 1\n"));
        // With --generate the record's password is not read from the input, so the master password
        // alone is enough.
        QCOMPARE(cli({"add", "-p", "alice", "bank", "her", "--generate"}, "alice's master\n").exit_code, 0);
        const Credentials added = alice_credentials();
        QCOMPARE(added[0], (QStringList{"mail", "me", "first pw"}));
        const QString generated = added[1][2];
        // A generated password has 12 characters unless a length is given, and each comes from the
        // alphabet that the windowed program's suggestions use.
        QCOMPARE(generated.size(), 12);
        for (const QChar c : generated) {
            QVERIFY(vault::kSuggestionAlphabet.find(char(c.unicode())) != std::string_view::npos);
        }

        const Run show = cli({"show", "-p", "alice", "1"}, "alice's master\n");
        // Without --show-password there is no password line at all, not even a masked one.
        QCOMPARE(show.out, QByteArray("service: mail\nusername: me\n"));
        QCOMPARE(cli({"show", "-p", "alice", "1", "--show-password"}, "alice's master\n").out,
                 QByteArray("service: mail\nusername: me\npassword: first pw\n"));

        // Only the service is named, so the username and the password must come out as they were.
        // The next call names the other two and must in turn leave the new service alone.
        QCOMPARE(cli({"edit", "-p", "alice", "1", "--service", "post"}, "alice's master\n").exit_code, 0);
        QCOMPARE(alice_credentials()[0], (QStringList{"post", "me", "first pw"}));
        QCOMPARE(
            cli({"edit", "-p", "alice", "1", "--username", "I", "--password"}, "alice's master\nnew pw\n")
                .out,
            QByteArray("modified record 1\n"));
        QCOMPARE(alice_credentials()[0], (QStringList{"post", "I", "new pw"}));
        QCOMPARE(cli({"edit", "-p", "alice", "1", "--generate"}, "alice's master\n").exit_code, 0);
        QCOMPARE(alice_credentials()[0][2].size(), 12);
        // The neighbouring record went through none of these edits. A missing condition on the id
        // in an update would show here.
        QCOMPARE(alice_credentials()[1], added[1]);

        QCOMPARE(cli({"rm", "-p", "alice", "1"}, "alice's master\n").out, QByteArray("removed record 1\n"));
        // Removing record 1 does not renumber the rest: the second record is still listed as 2, so
        // ids noted earlier go on meaning the same record.
        QCOMPARE(cli({"ls", "-p", "alice"}, "alice's master\n").out, QByteArray("2\tbank\ther\n"));

        const Run suggestion = cli({"generate"});
        // Twelve characters and a line feed make 13; with --length 40 the size is 41.
        QCOMPARE(suggestion.out.size(), 13);
        QCOMPARE(cli({"generate", "--length", "40"}).out.size(), 41);

        // From a pipe the new master password is read once. The repetition is asked for only on a
        // terminal, where a typing mistake is possible and unseen.
        const Run created = cli({"profile-add", "carol"}, "carol's master\n");
        QCOMPARE(created.out, QByteArray("Profile for carol created successfully!\n"));
        const Run taken = cli({"profile-add", "alice"}, "another\n");
        QCOMPARE(taken.exit_code, 1);
        QCOMPARE(taken.err,
                 QString("tessarine-cli: User already exists. Please choose a different username.\n"));
        // The new profile opens with its own master password, and in the next line refuses that of
        // another profile.
        QCOMPARE(cli({"ls", "-p", "carol"}, "carol's master\n").exit_code, 0);
        QCOMPARE(cli({"ls", "-p", "carol"}, "alice's master\n").exit_code, 1);
    }

    // Values holding tabs, line breaks and terminal controls stay on their one line of output.
    void listing_escapes_control_characters() {
        cli({"import", "-p", "alice",
             put("c.csv",
                 "service,username,password\r\n\"tab\there\",\"line\nbreak\",p\r\n\"\x1b[2Jx\",\\,p\r\n")},
            "alice's master\n");
        // Real tabs separate the id, the service and the username, so a tab inside a value has to
        // appear as \t for the columns to be told apart. A backslash is doubled, since otherwise a
        // value containing a literal \n would look the same as an escaped line feed.
        QCOMPARE(cli({"ls", "-p", "alice"}, "alice's master\n").out,
                 QByteArray("1\ttab\\there\tline\\nbreak\n2\t\\x1b[2Jx\t\\\\\n"));
    }

    // Values made to drive the terminal (an xterm title and a clear, a one-character CSI) or to pass
    // for others (a zero-width space, a right-to-left override), and a service that is not UTF-8 at
    // all: ls, show, export on a terminal and the messages show them escaped; an export to a pipe
    // gives them byte for byte.
    void hostile_values_reach_the_terminal_escaped() {
        const QByteArray title = "\x1b]0;PWNED\a\x1b[2J";
        // The zero-width space takes no room on screen, so unescaped this would look just like
        // "zwgoogle".
        const QByteArray spoof = "zw\u200bgoogle";
        // The right-to-left override makes a terminal that honours it show gnp.exe as exe.png. The
        // bytes C2 9B are U+009B, the one-character form of ESC [, here followed by a colour
        // sequence.
        const QByteArray password = "\u202egnp.exe\xc2\x9b[31m";
        cli({"import", "-p", "alice",
             put("h.csv",
                 "service,username,password\n" + title + "," + spoof + "," + password + "\nx,u,p\n")},
            "alice's master\n");
        // Writes the bytes FF 9B and then "[2J" as the service of record 2. SQL is needed because
        // an import refuses text that is not UTF-8, and it can be done without the key because
        // services are stored in clear.
        exec_sql(*vault_, "UPDATE records SET service = CAST(X'ff9b5b324a' AS TEXT) WHERE id = 2");
        const QByteArray title_shown = "\\x1b]0;PWNED\\x07\\x1b[2J";
        const QByteArray spoof_shown = "zw\\u{200b}google";
        const QByteArray password_shown = "\\u{202e}gnp.exe\\u{9b}[31m";

        // Only record 1's valid text needs decoding; record 2's service has to be escaped byte by
        // byte, and the listing must go on with it and not stop.
        QCOMPARE(cli({"ls", "-p", "alice"}, "alice's master\n").out,
                 "1\t" + title_shown + "\t" + spoof_shown + "\n2\t\\xff\\x9b[2J\tu\n");
        QCOMPARE(cli({"show", "-p", "alice", "1", "--show-password"}, "alice's master\n").out,
                 "service: " + title_shown + "\nusername: " + spoof_shown + "\npassword: " + password_shown +
                     "\n");
        // A pipe gets the true bytes, invalid ones included. Escaping here would change passwords
        // on their way into another program.
        QCOMPARE(cli({"export", "-p", "alice"}, "alice's master\n").out,
                 "service,username,password\r\n" + title + "," + spoof + "," + password +
                     "\r\n\xff\x9b[2J,u,p\r\n");

        // Runs the same export on a pseudo-terminal, where the output is escaped because it goes
        // to a screen. The password is typed only after the prompt has appeared.
        TerminalChild terminal(TESSARINE_CLI, {"export", "-p", "alice"}, vault::home_folder().c_str());
        QVERIFY(terminal.wait_for("Master password: "));
        terminal.type("alice's master\n");
        QCOMPARE(terminal.finish(), 0);
        const QByteArray shown = terminal.shown();
        // The CSV ends its lines with CR LF, and the terminal turns each LF into CR LF, which
        // makes \r\r\n. The line ends of the CSV itself are thus left unescaped; only the values
        // are.
        QVERIFY2(shown.contains(title_shown + "," + spoof_shown + "," + password_shown +
                                "\r\r\n"
                                "\\xff\\x9b[2J,u,p\r\r\n"),
                 shown.toPercentEncoding(" ,:\\[]{}").constData());
        // Searches everything the terminal showed, prompt and warnings included, for the raw
        // bytes. Finding the escaped form above would not rule out that the raw one was printed as
        // well.
        for (const QByteArray& raw :
             {QByteArray("\x1b"), QByteArray("\a"), QByteArray("\xc2\x9b"), QByteArray("\xe2\x80\x8b"),
              QByteArray("\xe2\x80\xae"), QByteArray("\xff")}) {
            QVERIFY2(!shown.contains(raw), raw.toHex().constData());
        }

        // A username given on the command line is echoed in the message, so it needs the same
        // escaping as stored values.
        const Run created = cli({"profile-add", "carol\u202e"}, "carol's master\n");
        QCOMPARE(created.out, QByteArray("Profile for carol\\u{202e} created successfully!\n"));
        // The text after the path is the system's reason for the failure, so only the part before
        // it is compared.
        const Run missing = cli({"-C", "/nonexistent\x1b[2J", "check"});
        QVERIFY2(missing.err.startsWith("tessarine-cli: cannot enter /nonexistent\\x1b[2J: "),
                 qPrintable(missing.err));
    }

    // Runs the health check on a sound vault and then on one damaged in three different ways, each
    // of which has to be reported under the right heading. No master password is given at any
    // point: whether a token opens depends on the vault key alone.
    void check_reports_damaged_tokens() {
        cli({"import", "-p", "alice", put("a.csv", kChrome)}, "alice's master\n");
        const Run sound = cli({"check"});
        QCOMPARE(sound.err, QString());
        QCOMPARE(sound.exit_code, 0);
        QCOMPARE(text(sound.out), QString("profiles: 2\nrecords: 4\nintegrity check: ok\n"
                                          "profiles whose master password token does not open: none\n"
                                          "records whose tokens do not open: none\n"
                                          "records of no profile: none\n"));
        {
            // The connection lives in a block of its own, so it is closed, with its changes
            // written, before the next child opens the vault.
            SQLite::Database db(vault_->database().toStdString(), SQLite::OPEN_READWRITE);
            // One character of a token changed (to another character, whatever it was: the token is a
            // blob, which is never equal to a text, so its character is read as text), a token cut
            // short, and a master password token of another vault key.
            db.exec(
                "UPDATE records SET password = CAST(substr(password, 1, 20) || "
                "(CASE CAST(substr(password, 21, 1) AS TEXT) WHEN 'A' THEN 'B' ELSE 'A' END) || "
                "substr(password, 22) AS BLOB) WHERE id = 2");
            // Keeps the first 30 bytes of the username token, so this record fails on its username
            // while record 2 fails on its password.
            db.exec("UPDATE records SET username = CAST(substr(username, 1, 30) AS BLOB) WHERE id = 4");
            vault::TokenCipher other(vault::TokenCipher::generate_key_text());
            SQLite::Statement st(db, "UPDATE users SET master_password = ? WHERE id = ?");
            // The contents look like the start of a bcrypt hash, but they are encrypted under a
            // freshly made key. The token is well formed and still does not open under the vault's
            // key.
            const std::string token = other.encrypt(vault::as_bytes("$2b$04$abcdefghijklmnopqrstuu"));
            st.bind(1, token.data(), int(token.size()));
            st.bind(2, static_cast<std::int64_t>(bob_));
            st.exec();
        }
        // Both damaged records are listed by id on one line and the exit code turns to 1, so a
        // script can notice damage without reading the text.
        const Run damaged = cli({"check"});
        QCOMPARE(damaged.exit_code, 1);
        QVERIFY2(damaged.out.contains("records whose tokens do not open: 2, 4\n"), damaged.out.constData());
        QVERIFY(
            damaged.out.contains(QString("master password token does not open: %1\n").arg(bob_).toUtf8()));
        // The report may name records but must not show what is in them. The empty password of the
        // last record is passed over, since every text contains the empty string.
        for (const QStringList& c : kChromeCredentials) {
            QVERIFY(c[2].isEmpty() || !text(damaged.out).contains(c[2]));
        }
        // The list of the windowed program stops at record 2; the other records are still reachable.
        QCOMPARE(cli({"show", "-p", "alice", "3", "--show-password"}, "alice's master\n").exit_code, 0);
    }

    // A record whose token does not open ends a command that must read it, with nothing shown.
    void a_record_that_does_not_open_ends_the_command_data() {
        // Each command here has to decrypt the username or the password of record 2 to do its
        // work, which is what sets them apart from rm further down.
        QTest::addColumn<QStringList>("args");
        QTest::newRow("ls") << QStringList{"ls"};
        QTest::newRow("show") << QStringList{"show", "2"};
        QTest::newRow("edit") << QStringList{"edit", "2", "--service", "x"};
    }
    void a_record_that_does_not_open_ends_the_command() {
        QFETCH(QStringList, args);
        cli({"import", "-p", "alice", put("a.csv", kTessarine)}, "alice's master\n");
        {
            SQLite::Database db(vault_->database().toStdString(), SQLite::OPEN_READWRITE);
            // The replacement contains spaces, which cannot occur in a token, so it fails to
            // decode at all. Records 1 and 3 stay intact.
            db.exec("UPDATE records SET username = CAST('gAAAAAnot a token' AS BLOB) WHERE id = 2");
        }
        const QByteArray before = read_file(vault_->database());
        const Run r = cli(QStringList{args.first(), "-p", "alice"} + args.mid(1), "alice's master\n");
        QCOMPARE(r.exit_code, 1);
        // Record 1 comes first and does open, yet ls must not print it: output cut short without a
        // word would pass for the whole list.
        QCOMPARE(r.out, QByteArray());
        QVERIFY2(r.err.startsWith("tessarine-cli: record 2 does not open under the vault key"),
                 qPrintable(r.err));
        QVERIFY(read_file(vault_->database()) == before);
        // Removal needs the id and the owner but none of the tokens, so it still works on this
        // record. With it gone, ls succeeds again in the next line.
        QCOMPARE(cli({"rm", "-p", "alice", "2"}, "alice's master\n").exit_code, 0);  // the way out
        QCOMPARE(cli({"ls", "-p", "alice"}, "alice's master\n").exit_code, 0);
    }

    // export and analyze go on past a record that does not open, name it and end with status 1; an
    // import compares no row with it, so a row equal to what it held is imported again.
    void a_record_that_does_not_open_is_passed_over_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exit_code");
        QTest::addColumn<QByteArray>("out");
        QTest::addColumn<QString>("consequence");
        // What an export gives without record 2. The third row keeps its quotes because of the
        // spaces at its edges, while its empty password, quoted in the file imported, is written
        // as nothing between the commas.
        const QByteArray rest = "service,username,password\r\nplain,u,p\r\n\" padded \",,\r\n";
        QTest::newRow("export") << QStringList{"export"} << 1 << rest << "it is left out of the export";
        QTest::newRow("export to standard output")
            << QStringList{"export", "-o", "-"} << 1 << rest << "it is left out of the export";
        // The total says 2 records and not 3: the record that does not open is left out of the
        // counts as well as of the findings, and the exit code 1 tells that the analysis is
        // incomplete.
        QTest::newRow("analyze")
            << QStringList{"analyze"} << 1
            << QByteArray(
                   "weak password: record 1 (plain, u), 5 bits\nempty password: records 3 ( padded , )\n"
                   "2 records: 0 with a reused password, 1 weak, 1 empty\n")
            << "it is left out of the analysis";
        // The count of 7 comes from the list the test writes, which holds just the hash of record
        // 1's password. The empty password of record 3 is not reported.
        QTest::newRow("analyze --breached") << QStringList{"analyze", "--breached", "list.txt"} << 1
                                            << QByteArray(
                                                   "breached password: record 1 (plain, u), seen 7 times\n"
                                                   "2 records: 1 with a password found in list.txt\n")
                                            << "it is left out of the analysis";
        // Of the three rows, those equal to records 1 and 3 are skipped. The one equal to record 2
        // is imported again, because the old record cannot be read for comparison. This is a full
        // success, so the exit code is 0.
        QTest::newRow("import") << QStringList{"import", "a.csv"} << 0
                                << QByteArray("imported 1, skipped 2\n") << "it was compared with no row";
    }
    // Imports three records, makes the second unreadable and writes a list for the breach check.
    // The list is there for each row of data, though only analyze --breached reads it; import
    // finds a.csv still in place from the first step.
    void a_record_that_does_not_open_is_passed_over() {
        QFETCH(QStringList, args);
        QFETCH(int, exit_code);
        QFETCH(QByteArray, out);
        QFETCH(QString, consequence);
        cli({"import", "-p", "alice", put("a.csv", kTessarine)}, "alice's master\n");
        exec_sql(*vault_, "UPDATE records SET username = CAST('gAAAAAnot a token' AS BLOB) WHERE id = 2");
        // A Pwned Passwords list holding the password of record 1 ("p").
        put("list.txt", QCryptographicHash::hash("p", QCryptographicHash::Sha1).toHex().toUpper() + ":7\n");
        const Run r = cli(QStringList{args.first(), "-p", "alice"} + args.mid(1), "alice's master\n");
        QCOMPARE(r.out, out);
        QCOMPARE(r.exit_code, exit_code);
        const QString named = "tessarine-cli: record 2 does not open under the vault key; " + consequence +
                              " (tessarine-cli check lists every such record)\n";
        // The import alone writes to the vault, so it alone ends with the line that names it. The
        // warning has to come before that line.
        QCOMPARE(r.err, args.first() == "import" ? named + wrote_the_vault() : named);
    }

    // "-" is standard input for import, after the master password, and standard output for export.
    void a_dash_is_standard_input_or_output() {
        // One stream carries both inputs: the line with the master password, then the file with
        // its byte order mark. The mark is now in the middle of the stream and must still be
        // recognised as the start of the CSV.
        const Run in = cli({"import", "-p", "alice", "-"}, "alice's master\n" + kChrome);
        QCOMPARE(in.err, wrote_the_vault());
        QCOMPARE(in.exit_code, 0);
        QVERIFY2(text(in.out).startsWith("imported 4, skipped 0\n"), in.out.constData());
        QCOMPARE(alice_credentials(), kChromeCredentials);

        const Run out = cli({"export", "-p", "alice", "-o", "-"}, "alice's master\n");
        QCOMPARE(out.exit_code, 0);
        QVERIFY2(out.out.startsWith("service,username,password\r\nGitHub,alice@example.com,"),
                 out.out.constData());
        // Giving "-" and giving no output option have the same result, down to the byte.
        QCOMPARE(out.out, cli({"export", "-p", "alice"}, "alice's master\n").out);
        // No file called "-" was made. This test has put no file of its own into the folder, so
        // the list of files has to be empty.
        QCOMPARE(QDir(vault_->work()).entryList(QDir::Files), QStringList());

        const QByteArray before = read_file(vault_->database());
        const Run bad =
            cli({"import", "-p", "alice", "-"}, "alice's master\nservice,username,password\na,\"open\n");
        QCOMPARE(bad.exit_code, 1);
        QVERIFY2(bad.err.startsWith("tessarine-cli: standard input, line 2: a quoted field is never closed"),
                 qPrintable(bad.err));
        // The login succeeded and the first part of the input was read, yet nothing was stored:
        // the whole file has to be parsed before any row is written.
        QVERIFY(read_file(vault_->database()) == before);
    }

    // One line on standard error names the vault each writing command wrote, so a command run in a
    // folder other than the vault's is noticed; profile-add says when it made that vault.
    void writers_name_the_vault_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("line");
        QTest::newRow("profile-add") << QStringList{"profile-add", "erin"} << QByteArray("erin's master\n")
                                     << "wrote the vault";
        // The folder exists but has no vault in it, so profile-add makes one there and says so in
        // other words than when it writes to an existing vault.
        QTest::newRow("profile-add in a folder without a vault")
            << QStringList{"-C", "elsewhere", "profile-add", "erin"} << QByteArray("erin's master\n")
            << "made a new vault";
        QTest::newRow("add") << QStringList{"add", "-p", "alice", "mail", "me"}
                             << QByteArray("alice's master\npw\n") << "wrote the vault";
        QTest::newRow("import") << QStringList{"import", "-p", "alice", "-"}
                                << QByteArray("alice's master\n" + kTessarine) << "wrote the vault";
        // The -q option stands before the subcommand, as it belongs to the program and not to add.
        // An empty expected line means that standard error must be empty.
        QTest::newRow("quiet") << QStringList{"-q", "add", "-p", "alice", "mail", "me"}
                               << QByteArray("alice's master\npw\n")
                               << QString();  // results and errors alone
    }
    void writers_name_the_vault() {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, input);
        QFETCH(QString, line);
        // Made for each row, though only the one with -C uses it. The folder has to exist before
        // the command starts, since -C enters a folder and the expected path is resolved from it.
        QVERIFY(QDir(vault_->work()).mkdir("elsewhere"));
        const Run r = cli(args, input);
        QCOMPARE(r.exit_code, 0);
        // The message gives the canonical path, so the expected one is built from the resolved
        // folder. It is taken after the run, but from the folder and not from the database file,
        // which keeps the comparison independent of whether the file was made.
        const QString folder =
            QFileInfo(vault_->work() + (args.first() == "-C" ? "/elsewhere" : "")).canonicalFilePath();
        QCOMPARE(r.err,
                 line.isEmpty() ? QString() : "tessarine-cli: " + line + " " + folder + "/.data/vault.db\n");
    }

    void check_fails_on_records_of_no_profile() {
        cli({"import", "-p", "alice", put("a.csv", kTessarine)}, "alice's master\n");
        // Copies record 1 under the user id 99, which no profile has. The copied tokens open as
        // well as the originals, so the only fault is the missing owner, and the copy gets the
        // next id, 4.
        exec_sql(*vault_,
                 "INSERT INTO records (user_id, service, username, password) "
                 "SELECT 99, service, username, password FROM records WHERE id = 1");
        const Run r = cli({"check"});
        QCOMPARE(r.exit_code, 1);
        // The line on tokens must say "none" although the check as a whole fails, so the two kinds
        // of damage are kept apart.
        QVERIFY2(r.out.endsWith("records whose tokens do not open: none\nrecords of no profile: 4\n"),
                 r.out.constData());
    }

    void analyze_finds_reused_weak_and_empty_passwords() {
        // One record for each finding: record 1 is weak, 2 and 3 share a password that is strong
        // in itself, and 4 has none. Record 5 has a strong password of its own, so it appears in
        // the total but in no finding.
        const QByteArray file =
            "service,username,password\n"
            "shop,me,Summer2024!\n"
            "mail,me,k9#Lm2$vQx7!Tz\n"
            "forum,you,k9#Lm2$vQx7!Tz\n"
            "blank,me,\n"
            "bank,me,Qw8!zP3#rT6@yU1\n";
        cli({"import", "-p", "alice", put("a.csv", file)}, "alice's master\n");
        const Run r = cli({"analyze", "-p", "alice"}, "alice's master\n");
        QCOMPARE(r.exit_code, 0);
        const QStringList lines = text(r.out).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 4);
        // The number of bits is matched as any digits, so the estimate may be refined without
        // breaking the test, as long as this password still counts as weak.
        QVERIFY2(QRegularExpression("^weak password: record 1 \\(shop, me\\), \\d+ bits$")
                     .match(lines[0])
                     .hasMatch(),
                 qPrintable(lines[0]));
        QCOMPARE(lines[1], QString("reused password: records 2 (mail, me), 3 (forum, you)"));
        // An empty password is a finding of its own and is not also counted as weak, as the totals
        // in the last line show.
        QCOMPARE(lines[2], QString("empty password: records 4 (blank, me)"));
        QCOMPARE(lines[3], QString("5 records: 2 with a reused password, 1 weak, 1 empty"));
        // The report names the records by id, service and username; no part of a password may
        // appear in it.
        QVERIFY(!r.out.contains("Summer") && !r.out.contains("k9#"));
    }

    void analyze_breached_names_the_records_found_data() {
        // The word is spelled out because it passes through a command line: the script replaces CR
        // and LF in it with the characters themselves, so "CRLF" becomes a carriage return and a
        // line feed.
        QTest::addColumn<QString>("line_end");
        QTest::newRow("LF") << "LF";
        QTest::newRow("CRLF") << "CRLF";
    }
    void analyze_breached_names_the_records_found() {
        QFETCH(QString, line_end);
        cli({"import", "-p", "alice",
             put("a.csv",
                 "service,username,password\n"
                 "shop,me,password\n"        // 5BAA61E4...: the first line
                 "mail,me,k9#Lm2$vQx7!Tz\n"  // not listed
                 "forum,you,letmein\n"       // B7A875FC...: the last line
                 "bank,me,123456\n"
                 "blank,me,\n")},
            "alice's master\n");
        // The arguments after the line end are pairs of password and count. Two of the hashes are
        // the lowest and the highest of the list, so the search is tested at both ends of the
        // file, where a bisection most easily goes wrong by one.
        run_python(kPwnedList, {vault_->work() + "/list.txt", line_end, "password", "3", "letmein", "9",
                                "123456", "1000000"});
        const Run r = cli({"analyze", "-p", "alice", "--breached", "list.txt"}, "alice's master\n");
        QCOMPARE(r.err, QString());
        QCOMPARE(r.exit_code, 0);
        // Record 2 is not in the list and record 5 has an empty password, so neither is named, but
        // both count towards the 5 records.
        QCOMPARE(text(r.out), QString("breached password: record 1 (shop, me), seen 3 times\n"
                                      "breached password: record 3 (forum, you), seen 9 times\n"
                                      "breached password: record 4 (bank, me), seen 1000000 times\n"
                                      "5 records: 3 with a password found in list.txt\n"));
        const Run json =
            cli({"analyze", "-p", "alice", "--breached", "list.txt", "--json"}, "alice's master\n");
        QCOMPARE(json.exit_code, 0);
        // Both sides are parsed before they are compared, so the order of keys and the spacing of
        // the output are free. The ids and counts have to be numbers, not strings.
        QCOMPARE(QJsonDocument::fromJson(json.out), QJsonDocument::fromJson(R"({"records": 5, "breached": [
                     {"id": 1, "service": "shop", "username": "me", "count": 3},
                     {"id": 3, "service": "forum", "username": "you", "count": 9},
                     {"id": 4, "service": "bank", "username": "me", "count": 1000000}]})"));
    }

    // A list that cannot be used fails before the master password is read, with one line naming it.
    void analyze_breached_refuses_what_is_no_list_data() {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<QString>("error");
        // Empty contents mean that the file is not written at all, which makes this the case of a
        // list that does not exist.
        QTest::newRow("missing") << QByteArray() << "cannot open list.txt: No such file or directory";
        QTest::newRow("a CSV export") << QByteArray("service,username,password\nmail,me,pw\n")
                                      << "list.txt: the line at byte 0 is not SHA1:COUNT (40 hex digits, a "
                                         "colon, a count); it is not a "
                                         "Pwned Passwords list of SHA-1 hashes";
        // The first line has 40 hex digits, a colon, one digit and a line feed, 43 bytes together,
        // so the second line starts at byte 43. Both lines are well formed; only their order is
        // wrong.
        QTest::newRow("out of order")
            << QByteArray(
                   "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF:1\n0000000000000000000000000000000000000000:2\n")
            << "list.txt is not ordered by hash: the line at byte 0 is not below the line at byte 43; a "
               "bisection "
               "of it would give wrong answers";
    }
    void analyze_breached_refuses_what_is_no_list() {
        QFETCH(QByteArray, contents);
        QFETCH(QString, error);
        if (!contents.isEmpty()) {
            put("list.txt", contents);
        }
        // The input is empty. An error about the list and not about a missing master password
        // shows that the list is checked first, so nobody types a password for a run that cannot
        // work.
        const Run r = cli({"analyze", "-p", "alice", "--breached", "list.txt"});  // no master password
        QCOMPARE(r.exit_code, 1);
        QCOMPARE(r.out, QByteArray());
        QCOMPARE(r.err, "tessarine-cli: " + error + "\n");
    }

    void generate_chosen_characters_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("classes");  // each must appear; nothing else may
        QTest::addColumn<int>("length");
        QTest::addColumn<QString>("entropy");
        const QString all = QString::fromLatin1(vault::kSuggestionAlphabet.data());
        QTest::newRow("as Suggest Password")
            << QStringList{"-v"} << QStringList{all} << 12 << "entropy: 78.6 bits\n";  // 12 log2(94) = 78.65
        // Leaving out look-alikes takes the l from the 26 letters and the 0 and 1 from the digits,
        // which leaves 25 + 8 = 33 characters.
        QTest::newRow("letters and digits, no look-alikes")
            << QStringList{"-l", "-n", "--exclude-similar", "-L", "30", "-v"}
            << QStringList{"abcdefghijkmnopqrstuvwxyz", "23456789"} << 30
            << "entropy: 151.3 bits\n";  // 30 log2(33) = 151.33, less the passwords lacking a class
        // The exclusions name 31 of the 32 ASCII symbols, so the only password possible is five
        // tildes. Without -v no entropy is printed.
        QTest::newRow("all excluded but one symbol")
            << QStringList{"--symbols", "--exclude", "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}", "--length", "5"}
            << QStringList{"~"} << 5 << "";
        // Four classes in four places leave room for exactly one character of each. A generator
        // that only drew from the joined alphabet would miss a class most of the time.
        QTest::newRow("each class in four places")
            << QStringList{"-l", "-U", "-n", "-s", "-L", "4"}
            << QStringList{"abcdefghijklmnopqrstuvwxyz", "ABCDEFGHIJKLMNOPQRSTUVWXYZ", "0123456789",
                           "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~"}
            << 4 << "";
    }
    void generate_chosen_characters() {
        QFETCH(QStringList, args);
        QFETCH(QStringList, classes);
        QFETCH(int, length);
        QFETCH(QString, entropy);
        // The output is random, so one run could satisfy the rules by luck. Five runs make it much
        // less likely that a missing class goes unnoticed.
        for (int n = 0; n < 5; ++n) {
            const Run r = cli(QStringList{"generate"} + args);
            QCOMPARE(r.exit_code, 0);
            QCOMPARE(r.err, entropy);
            // Drops the line feed that ends the output, so that the length is that of the password
            // alone.
            const QString password = text(r.out).chopped(1);
            QCOMPARE(password.size(), length);
            for (const QString& c : classes) {
                QVERIFY2(
                    std::any_of(password.begin(), password.end(), [&](QChar ch) { return c.contains(ch); }),
                    qPrintable(password));
            }
            // The characters allowed are those of the expected classes joined together; an
            // excluded character is missing from them and fails here.
            QVERIFY2(std::all_of(password.begin(), password.end(),
                                 [&](QChar ch) { return classes.join("").contains(ch); }),
                     qPrintable(password));
        }
    }

    void generate_passphrases() {
        QFile list(TESSARINE_SOURCE_DIR "/data/eff_large_wordlist.txt");
        QVERIFY(list.open(QIODevice::ReadOnly));
        QSet<QString> words;
        for (const QByteArray& line : list.readAll().split('\n')) {
            // A line of the list holds dice digits, a tab and the word, so the word is what
            // follows the tab.
            words.insert(text(line.mid(line.indexOf('\t') + 1)));
        }
        const Run r = cli({"generate", "--words", "5", "--separator", "-", "-v"});
        QCOMPARE(r.exit_code, 0);
        QCOMPARE(r.err, QString("entropy: 64.6 bits\n"));  // 5 log2(7776) = 64.62
        const QStringList got = text(r.out).chopped(1).split('-');
        QCOMPARE(got.size(), 5);
        for (const QString& w : got) {
            QVERIFY2(words.contains(w), qPrintable(text(r.out)));
        }
        // Seven words with six gaps: without --separator the words are joined by single spaces.
        QCOMPARE(text(cli({"generate", "-w", "7"}).out).count(' '), 6);
    }

    // A profile made by the companion, filled by an import and read by independent implementations.
    void python_reads_what_an_import_wrote() {
        // The profile is made by the companion and not by set_up, so its master password token and
        // bcrypt hash are the companion's own work, and Python has to accept both.
        QCOMPARE(cli({"profile-add", "dora"}, "dora's master\n").exit_code, 0);
        QCOMPARE(cli({"import", "-p", "dora", put("a.csv", kChrome)}, "dora's master\n").exit_code, 0);
        // The script first checks the master password with bcrypt and only then decrypts the
        // records, so equality here covers the hash, the key file, the tokens and the table layout
        // together.
        QCOMPARE(python_read(*vault_, "dora", "dora's master"), kChromeCredentials);
    }

    // On a terminal the master password is typed without echo, a new one twice, and an export warns
    // that it shows passwords in clear.
    void reads_passwords_from_the_terminal_without_echo() {
        // The driver types its nth line only after ": " has appeared n times, so no line is sent
        // before the prompt it answers. The exit status and the whole screen of its four runs come
        // back as one text.
        const QByteArray out = run_python(kPtyDriver, {TESSARINE_CLI});
        // The typed secrets appear nowhere in this text, which is how the missing echo shows; each
        // prompt is followed only by the line break that ends it. The terminal turns line feeds
        // into CR LF, so the CRLF of the exported header becomes \r\r\n. The second run, with two
        // different passwords, ends with status 1.
        QCOMPARE(text(out),
                 QString("0|Master password: \r\nRepeat the master password: \r\n" +
                         wrote_the_vault().replace("\n", "\r\n") +
                         "Profile for carol created successfully!\r\n\n"
                         "1|Master password: \r\nRepeat the master password: \r\n"
                         "tessarine-cli: the two master passwords you typed differ; nothing was "
                         "changed\r\n\n"
                         "0|Master password: \r\n\n"
                         "0|Master password: \r\n"
                         "tessarine-cli: warning: the export holds every password in clear text\r\n"
                         "service,username,password\r\r\n\n"));
    }

    // From a pipe each password is read to the end of its line and no further: what follows is left
    // in the pipe for the program that reads it next.
    void reads_no_further_than_the_line_it_needs_data() {
        // The input goes to the companion and then to cat on the same pipe. The second column is
        // the password that must be stored, the third what cat must still find.
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QByteArray>("left");
        const QByteArray m = "alice's master\n";
        QTest::newRow("line feeds") << m + "first pw\nleft for cat\nand more\n"
                                    << "first pw" << QByteArray("left for cat\nand more\n");
        // The carriage return belongs to the line end and not to the password. What is left for
        // the next program keeps its own CRLF untouched.
        QTest::newRow("CRLF") << QByteArray("alice's master\r\nfirst pw\r\nleft\r\n") << "first pw"
                              << QByteArray("left\r\n");
        // End of input closes the last line as well as a line feed would, so the password is
        // accepted and nothing is left over.
        QTest::newRow("last line without its line feed") << m + "last pw"
                                                         << "last pw" << QByteArray();
        // An empty line is an empty password and not a missing one: it is stored, and the line
        // after it must not be taken in its place.
        QTest::newRow("empty password") << m + "\nleft\n"
                                        << "" << QByteArray("left\n");
        QTest::newRow("UTF-8") << m + QString("пароль 🔑\nleft").toUtf8() << "пароль 🔑" << QByteArray("left");
        // Longer than the 65,536 bytes a Linux pipe usually holds, so the line cannot arrive in
        // one piece and has to be put together from several reads.
        const QString long_password(100000, 'x');
        QTest::newRow("100,000 characters") << m + long_password.toUtf8() + "\nleft\n"
                                            << long_password << QByteArray("left\n");
    }
    void reads_no_further_than_the_line_it_needs() {
        QFETCH(QByteArray, input);
        QFETCH(QString, password);
        QFETCH(QByteArray, left);
        QProcess sh;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Sets HOME for the shell and so for the companion it starts, since this test does not go
        // through cli().
        env.insert("HOME", vault::home_folder().c_str());
        sh.setProcessEnvironment(env);
        // The shell passes the same standard input first to the companion and then to cat. If the
        // companion read ahead into a buffer, those bytes would be gone from the pipe and missing
        // from what cat prints. The && keeps cat from running after a failure.
        sh.start("/bin/sh", {"-c", "\"$0\" add -p alice mail me && exec cat", TESSARINE_CLI});
        sh.write(input);
        sh.closeWriteChannel();
        QVERIFY(sh.waitForFinished(60000));
        QCOMPARE(QString::fromUtf8(sh.readAllStandardError()), wrote_the_vault());
        // The companion's result and what cat found share one output, in this order, so the
        // comparison checks both the message and the exact bytes left.
        QCOMPARE(sh.readAllStandardOutput(), "added record 1\n" + left);
        QCOMPARE(alice_credentials(), (Credentials{{"mail", "me", password}}));
    }

    // Echo goes off before the prompt shows, and a signal that ends the program at the prompt turns
    // it back on.
    void a_signal_at_the_prompt_restores_echo_data() {
        // Four signals whose default action ends a process, and which a user, a closing terminal
        // or the system may send while the prompt waits.
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGINT") << SIGINT;
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGHUP") << SIGHUP;
        QTest::newRow("SIGQUIT") << SIGQUIT;
    }
    void a_signal_at_the_prompt_restores_echo() {
        QFETCH(int, signal);
        TerminalChild terminal(TESSARINE_CLI, {"ls", "-p", "alice"}, vault::home_folder().c_str());
        QVERIFY(terminal.wait_for("Master password: "));
        // Checked as soon as the prompt is visible. If echo were turned off only after the prompt,
        // a fast typist's first letters could still be shown.
        QVERIFY(!terminal.echoes());
        QCOMPARE(::kill(terminal.pid(), signal), 0);
        // The result is -1 and no exit status of the program, so it was still ended by the signal
        // and did not catch it and carry on to an ordinary exit.
        QCOMPARE(terminal.finish(), -1);
        // The echo setting belongs to the terminal and outlives the program, so it can be read
        // after the program has ended. If it stayed off, the user's shell would show nothing that
        // is typed.
        QVERIFY(terminal.echoes());
    }

    // Waiting at its prompt, with a master password about to arrive, it can leave no core file.
    void runs_with_core_files_off() {
        QProcess p;
        // Nothing is written to its input yet, so the program stays at the point where it waits
        // for the master password and its limits can be read from /proc meanwhile.
        p.start(TESSARINE_CLI, {"ls", "-p", "alice"});
        QVERIFY(p.waitForStarted());
        // Simplifying the text turns the padded columns into single spaces. The two zeros are the
        // soft and the hard limit; with the hard one at zero too, an unprivileged process cannot
        // raise the limit again.
        auto core_limit = [&p] {
            QFile limits(QString("/proc/%1/limits").arg(p.processId()));
            limits.open(QIODevice::ReadOnly);
            return QString::fromLatin1(limits.readAll())
                .simplified()
                .contains("Max core file size 0 0 bytes");
        };
        // Tried repeatedly, because waitForStarted returns once the program has been launched,
        // which may be before it has set its limit.
        QTRY_VERIFY(core_limit());
        // Lets the waiting program finish its ordinary work, which shows that it was stopped at
        // the password and not stuck elsewhere.
        p.write("alice's master\n");
        p.closeWriteChannel();
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 0);
    }

    // A vault that refuses a write: the error names its full path and what to do, and nothing changes.
    void vault_failures_name_the_vault_data() {
        // The first column is a key by which the test prepares the failure; the second is the end
        // of the message, after the vault's path.
        QTest::addColumn<QString>("cause");
        QTest::addColumn<QString>("message");
        QTest::newRow("written by another program") << "busy"
                                                    << "is being written by another program; try again";
        QTest::newRow("read-only")
            << "read-only"
            << "cannot be written (the file, its folder or the file system is read-only); "
               "make it writable and try again";
        QTest::newRow("disk full") << "full"
                                   << "cannot grow: the disk is full; free some space and try again";
    }
    // Sets up one of three obstacles, runs a large import against it and expects a single message
    // and an unchanged file. The guards are destroyed in reverse order of declaration: the
    // immutable flag is cleared and the second connection closed before the small disk goes.
    void vault_failures_name_the_vault() {
        QFETCH(QString, cause);
        QFETCH(QString, message);
        QString work = vault_->work();
        std::unique_ptr<ExfatMount> disk;
        if (cause == "full") {
            disk = std::make_unique<ExfatMount>();
            if (disk->path().isEmpty()) {
                // Mounting a file system may not be possible where the test runs, so this case is
                // skipped with the reason and does not fail.
                QSKIP(qPrintable("no small file system to fill: " + disk->why_not()));
            }
            work = disk->path();
            // Copies the vault with its profiles to the small disk, so the login succeeds there
            // and the failure comes only when rows are written.
            write_file(work + "/.data/vault.db", read_file(vault_->database()));
        }
        const QString database = QFileInfo(work + "/.data/vault.db").canonicalFilePath();
        // Read before any lock is taken: closing a file drops every lock this process holds on it.
        const QByteArray before = read_file(database);
        std::unique_ptr<SQLite::Database> other;
        if (cause == "full") {
            QFile filler(work + "/filler");
            QVERIFY(filler.open(QIODevice::WriteOnly));
            // Writes blocks of 64 KiB until one no longer fits. The flush is needed because QFile
            // buffers: without it the write could report success although the disk is already
            // full.
            const QByteArray block(1 << 16, 'x');
            while (filler.write(block) == block.size() && filler.flush()) {
            }
        } else if (cause == "read-only") {
            // Root writes through any mode bits, so the file is made immutable instead.
            if (QProcess::execute("chattr", {"+i", database}) != 0) {
                QSKIP("this file system cannot make a file read-only for root (chattr +i)");
            }
        } else {
            other = std::make_unique<SQLite::Database>(database.toStdString(), SQLite::OPEN_READWRITE);
            // Takes SQLite's write lock at once and keeps it. Others can still read, so the
            // companion gets through the login and fails when it starts to write.
            other->exec("BEGIN IMMEDIATE");
        }
        // An immutable file cannot be deleted, so the flag has to be cleared even when a
        // comparison fails and leaves the function early. The destructor runs for each cause,
        // whether or not the flag was set.
        struct Writable {  // lets the temporary folder go again, whatever the outcome
            QString path;
            ~Writable() { QProcess::execute("chattr", {"-i", path}); }
        } writable_again{database};
        QByteArray rows = "service,username,password\n";
        // Two thousand rows are more than the existing pages can take, so the database has to grow
        // and the full disk is noticed. For the other two causes a single row would do.
        for (int i = 0; i < 2000; ++i) {
            rows += QString("service %1,user %1,password %1\n").arg(i).toUtf8();
        }
        // The -C option moves the companion to the folder under test, which for the full disk is
        // not the one put() writes to, so the file to import is given by its full path.
        const Run r = cli({"-C", work, "import", "-p", "alice", vault_->work() + "/" + put("rows.csv", rows)},
                          "alice's master\n");
        QCOMPARE(r.exit_code, 1);
        QCOMPARE(r.err, "tessarine-cli: the vault " + database + " " + message + "\n");
        QCOMPARE(r.out, QByteArray());
        // Gives up the lock by closing the second connection before the file is compared with its
        // earlier bytes.
        other.reset();
        QVERIFY(read_file(database) == before);
    }

    // The message names the command or option at fault and never repeats a value typed on the
    // command line, which may be a password put in the wrong place; only an id of digits is quoted.
    void usage_errors_data() {
        // The third column is searched for in the output. It is the same word in each row; where
        // the arguments contain it, it sits where a user might type a password by mistake.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("secret");  // typed, never shown
        const QString h = "hunter2";
        QTest::newRow("no subcommand") << QStringList() << "a command is required: profile-add, " << h;
        QTest::newRow("unknown subcommand")
            << QStringList{h} << "unknown command (not shown, in case it is a secret); the commands are "
            << h;
        QTest::newRow("unknown option before the command")
            << QStringList{"--frob=" + h} << "an unknown option (not shown, in case it is a secret);" << h;
        // The option's name is the program's own and may be repeated, which helps the user; the
        // value after the equals sign may not.
        QTest::newRow("option of a command before the command")
            << QStringList{"--json=" + h} << "unknown option --json;" << h;
        QTest::newRow("unknown option")
            << QStringList{"ls", "-p", "alice", "--all"}
            << "an unknown option (not shown, in case it is a secret) for ls" << h;
        // A password that begins with a dash is read as an option. Quoting the unknown option
        // back, as many programs do, would put the password on the screen and into logs.
        QTest::newRow("option-like value")
            << QStringList{"add", "-p", "alice", "svc", "user", "-Xq7!zz" + h}
            << "an unknown option (not shown, in case it is a secret) for add" << h;
        QTest::newRow("option of another command")
            << QStringList{"ls", "-p", "alice", "--dry-run"} << "unknown option --dry-run for ls" << h;
        QTest::newRow("no profile") << QStringList{"ls"} << "--profile is required" << h;
        QTest::newRow("empty record name")
            << QStringList{"show", "-p", "alice", ""} << "show: a value is not one its option takes" << h;
        QTest::newRow("timeout not a number") << QStringList{"clip", "-p", "alice", "1", "--timeout", h}
                                              << "--timeout takes a whole number from 0 to 86400" << h;
        // The id has 20 digits, while the largest 64-bit signed number has 19, so it cannot even
        // be converted. It is reported as out of range and not as a record that does not exist.
        QTest::newRow("id too large")
            << QStringList{"show", "-p", "alice", "99999999999999999999"}
            << "the record id \"99999999999999999999\" is out of range: ids run from 1 to "
               "9223372036854775807"
            << h;
        QTest::newRow("id zero") << QStringList{"rm", "-p", "alice", "0"}
                                 << "the record id \"0\" is out of range" << h;
        QTest::newRow("length zero") << QStringList{"generate", "--length", "0"}
                                     << "--length takes a whole number from 1 to 4096" << h;
        QTest::newRow("length not a number")
            << QStringList{"generate", "--length", h} << "--length takes a whole number from 1 to 4096" << h;
        QTest::newRow("unknown format") << QStringList{"import", "-p", "alice", "f.csv", "--format", h}
                                        << "--format takes one of auto, " << h;
        QTest::newRow("password and generate")
            << QStringList{"edit", "-p", "alice", "1", "--password", "--generate"}
            << "--password excludes --generate" << h;
        QTest::newRow("edit without change")
            << QStringList{"edit", "-p", "alice", "1"}
            << "edit needs --service, --username, --password or --generate" << h;
        QTest::newRow("a password after --password")
            << QStringList{"edit", "-p", "alice", "1", "--password", h}
            << "edit: 1 argument more than it takes (not shown, in case it is a secret)" << h;
        // The option only says that a new password will be asked for; a value attached to it is
        // refused and left out of the message.
        QTest::newRow("a password given to --password")
            << QStringList{"edit", "-p", "alice", "1", "--password=" + h} << "--password takes no value" << h;
        QTest::newRow("two more arguments") << QStringList{"add", "-p", "alice", "mail", "me", h, "x"}
                                            << "add: 2 arguments more than it takes" << h;
        QTest::newRow("words and classes")
            << QStringList{"generate", "--words", "5", "--digits"} << "--digits excludes --words" << h;
        QTest::newRow("words not a number")
            << QStringList{"generate", "--words", h} << "--words takes a whole number from 1 to 1000" << h;
        // The separator is printed between the words, so an escape sequence in it would reach the
        // terminal. Only visible characters and spaces are taken.
        QTest::newRow("a control character between the words")
            << QStringList{"generate", "--words", "3", "--separator", "\x1b[2J" + h}
            << "--separator takes visible characters and spaces only" << h;
        QTest::newRow("separator without words")
            << QStringList{"generate", "--separator", h} << "--separator requires --words" << h;
        // Digits are the one class chosen and all ten are excluded, so there would be nothing left
        // to draw from.
        QTest::newRow("no digit left") << QStringList{"generate", "-n", "--exclude", "0123456789"}
                                       << "the exclusions leave no digits" << h;
        // Each chosen class must appear at least once, so three classes need a length of 3 or
        // more.
        QTest::newRow("shorter than its classes")
            << QStringList{"generate", "-l", "-U", "-n", "--length", "2"}
            << "a length of 2 cannot hold 3 character classes" << h;
        QTest::newRow("no list named") << QStringList{"analyze", "-p", "alice", "--breached"}
                                       << "--breached: 1 required FILE missing" << h;
    }
    void usage_errors() {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        QFETCH(QString, secret);
        const QByteArray before = read_file(vault_->database());
        const Run r = cli(args, "alice's master\n");
        // Status 2 is kept for a wrong command line, while failures at run time in the other tests
        // end with 1, so a script can tell the two apart.
        QCOMPARE(r.exit_code, 2);
        QVERIFY2(r.err.startsWith("tessarine-cli: " + message) && r.err.count('\n') == 1, qPrintable(r.err));
        QVERIFY2(!r.err.contains(secret), qPrintable(r.err));
        QCOMPARE(r.out, QByteArray());
        // The right master password was on standard input in each case, so a command that went
        // ahead in spite of the error could have changed the vault.
        QVERIFY(read_file(vault_->database()) == before);
    }

    void every_subcommand_has_help() {
        for (const char* sub : {"profile-add", "ls", "show", "add", "edit", "rm", "generate", "import",
                                "export", "analyze", "check"}) {
            // Help needs neither a profile nor a master password and goes to standard output with
            // status 0, unlike a usage error, which goes to standard error.
            const Run r = cli({sub, "--help"});
            QCOMPARE(r.exit_code, 0);
            QVERIFY2(r.out.contains("Usage:"), sub);
        }
        QCOMPARE(cli({"--version"}).out, QByteArray("tessarine-cli 1.0\n"));
    }

    // -C: the vault of another folder, as if started there.
    void works_on_the_vault_of_another_folder() {
        cli({"import", "-p", "alice", put("a.csv", kTessarine)}, "alice's master\n");
        const QTemporaryDir elsewhere;
        // The companion inherits the current folder, so it starts in one that has no vault.
        // Finding the records then depends on -C alone.
        QDir::setCurrent(elsewhere.path());
        const Run r = cli({"-C", vault_->work(), "ls", "-p", "alice"}, "alice's master\n");
        // Goes back before anything is checked: a failed check leaves the function, and the
        // temporary folder is deleted with it, so later tests would otherwise start in a folder
        // that no longer exists.
        QDir::setCurrent(vault_->work());
        QCOMPARE(r.exit_code, 0);
        QVERIFY(r.out.startsWith("1\tplain\tu\n"));
        // The folder the command was started from must stay empty, which shows that no vault was
        // opened or made there on the way to the other one.
        QVERIFY(!QFile::exists(elsewhere.path() + "/.data"));
        const Run missing = cli({"-C", elsewhere.path(), "check"});
        QCOMPARE(missing.exit_code, 1);
        // A command that only reads must not create a vault where there is none. A mistyped folder
        // is reported and, as the last check shows, left as it was.
        QVERIFY2(missing.err.startsWith("tessarine-cli: no vault database at "), qPrintable(missing.err));
        QVERIFY(!QFile::exists(elsewhere.path() + "/.data"));
    }

    // The windowed program lists what the companion stored, and the companion what the program saved.
    void each_program_lists_the_others_records() {
        QCOMPARE(cli({"import", "-p", "alice", put("a.csv", kChrome)}, "alice's master\n").exit_code, 0);
        PasswordManager& pm = this->pm();
        // Enters the menu after the import has ended, so the list is filled from what the
        // companion wrote and not from anything the program had loaded before.
        enter_main_menu(pm, alice_);
        const std::vector<RecordList::Row> rows = rows_of(pm.tree);
        // Compared before the loop, which indexes the expected list by the rows found.
        QCOMPARE(qsizetype(rows.size()), kChromeCredentials.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            QCOMPARE((QStringList{rows[i].service, rows[i].username, rows[i].password}),
                     kChromeCredentials[qsizetype(i)]);
        }

        ModalAnswerer answerer;
        type_fields(pm, {"Ψ-service", "gui user", "gui, \"pw\""});
        // Has to be set up before the click: the message box is modal, and the click does not
        // return until something has answered it.
        answerer.expect_box("Success", "You're credentials has been stored for Ψ-service");
        QTest::mouseClick(pm.save_button, Qt::LeftButton);
        // Lets the window finish its pending work, so the new record is in the vault before the
        // companion is asked for it.
        settle();
        VERIFY_ANSWERED(answerer);

        const Run ls = cli({"ls", "-p", "alice"}, "alice's master\n");
        // The four imported records hold ids 1 to 4, so the one saved in the window is record 5
        // and comes last in the list.
        QVERIFY2(ls.out.endsWith("5\tΨ-service\tgui user\n"), ls.out.constData());
        QCOMPARE(cli({"show", "-p", "alice", "5", "--show-password"}, "alice's master\n").out,
                 QString("service: Ψ-service\nusername: gui user\npassword: gui, \"pw\"\n").toUtf8());
    }
};

TESSARINE_TEST_MAIN(TestCli)

#include "test_cli.moc"
