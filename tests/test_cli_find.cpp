// tessarine-cli for every day and for scripts: search with Unicode case folding, records named by
// service (and refused when the name is ambiguous), analyze naming its records, --json documents
// parsed back, -q, and the master password from a private file.

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include "support/cli_process.h"
#include "support/screen_test.h"
#include "support/test_main.h"

namespace {

const QByteArray kMaster = "alice's master\n";

// Services and usernames that fold alike only under full Unicode case folding and normalisation.
const QByteArray kRecords = QString(
                                "service,username,password\n"
                                "GitHub.com,alice@example.com,k9#Lm2$vQx7!Tz\n"
                                "github.com,bob,k9#Lm2$vQx7!Tz\n"
                                "Straße,carol,pw3\n"
                                "mail,ΣΊΣΥΦΟΣ,Qw8!zP3#rT6@yU1\n"
                                "Cafe\u0301,dave,\n"
                                "Ｆｕｌｌ,erin,Zx9$wq!Lp0#Mn2\n")
                                .toUtf8();

CliRun cli(const QStringList& args, const QByteArray& input = kMaster) {
    return run_cli(TESSARINE_CLI, args, input);
}

QJsonDocument json_of(const CliRun& r) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(r.out, &error);
    if (error.error != QJsonParseError::NoError) {
        qWarning("not JSON (%s): %s", qPrintable(error.errorString()), r.out.constData());
    }
    return doc;
}

QList<int> ids_of(const QJsonArray& records) {
    QList<int> ids;
    for (const QJsonValue& r : records) {
        ids.append(r.toObject()["id"].toInt());
    }
    return ids;
}

}  // namespace

class TestCliFind : public ScreenTest {
    Q_OBJECT

    QStringList ls_lines_;  // ls's output, one line per record

    void set_up() override {
        add_profile(*pm().cipher_suite, "alice", "alice's master");
        add_profile(*pm().cipher_suite, "bob", "bob's master");
        write_file(vault_->work() + "/r.csv", kRecords);
        QCOMPARE(cli({"import", "-p", "alice", "r.csv"}).exit_code, 0);
        QCOMPARE(cli({"import", "-p", "bob", "r.csv"}, "bob's master\n").exit_code, 0);  // ids 7 to 12
        ls_lines_ = QString::fromUtf8(cli({"ls", "-p", "alice"}).out).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(ls_lines_.size(), 6);
    }
    QString lines_of(const QList<int>& ids) {
        QString out;
        for (const int id : ids) {
            out += ls_lines_[id - 1] + '\n';
        }
        return out;
    }

private slots:
    void search_folds_case_and_form_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<int>>("ids");
        QTest::newRow("service, either case") << "GITHUB" << QList<int>{1, 2};
        QTest::newRow("username part") << "Alice@" << QList<int>{1};
        QTest::newRow("sharp s folds to ss") << "strasse" << QList<int>{3};
        QTest::newRow("final sigma") << "σίσυφος" << QList<int>{4};
        QTest::newRow("composed against decomposed accent") << "CAFÉ" << QList<int>{5};
        QTest::newRow("full-width letters") << "full" << QList<int>{6};
        QTest::newRow("an accent is not its letter") << "cafe" << QList<int>{};
        QTest::newRow("nothing") << "nowhere" << QList<int>{};
    }
    void search_folds_case_and_form() {
        QFETCH(QString, text);
        QFETCH(QList<int>, ids);
        const CliRun r = cli({"search", "-p", "alice", text});
        QCOMPARE(r.err, QString());
        QCOMPARE(r.exit_code, 0);
        QCOMPARE(QString::fromUtf8(r.out), lines_of(ids));  // ls's lines, never another profile's

        const CliRun json = cli({"search", "-p", "alice", text, "--json"});
        QCOMPARE(json.exit_code, 0);
        QVERIFY(json_of(json).isArray());
        QCOMPARE(ids_of(json_of(json).array()), ids);
    }

    // A name that fits several records does nothing and lists them; a unique one is the record.
    void an_ambiguous_name_lists_the_records_and_does_nothing_data() {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("show") << QStringList{"show", "-p", "alice", "GITHUB.COM"};
        QTest::newRow("edit") << QStringList{"edit", "-p", "alice", "github.com", "--service", "x"};
        QTest::newRow("rm") << QStringList{"rm", "-p", "alice", "github.com"};
        QTest::newRow("clip") << QStringList{"clip", "-p", "alice", "GitHub.com"};
    }
    void an_ambiguous_name_lists_the_records_and_does_nothing() {
        QFETCH(QStringList, args);
        const QByteArray before = read_file(vault_->database());
        const CliRun r = cli(args);
        QCOMPARE(r.exit_code, 1);
        QCOMPARE(QString::fromUtf8(r.out), lines_of({1, 2}));
        QCOMPARE(r.err,
                 QString("tessarine-cli: that service name fits 2 records of the profile, listed above; "
                         "give one of their ids\n"));
        QVERIFY(read_file(vault_->database()) == before);
    }

    void a_unique_name_names_the_record() {
        QCOMPARE(cli({"show", "-p", "alice", "STRASSE"}).out,
                 QString("service: Straße\nusername: carol\n").toUtf8());
        const CliRun edit = cli({"edit", "-p", "alice", "straße", "--username", "carl"});
        QCOMPARE(edit.out, QByteArray("modified record 3\n"));
        QCOMPARE(cli({"show", "-p", "bob", "Straße"}, "bob's master\n").out,
                 QString("service: Straße\nusername: carol\n").toUtf8());  // bob's own record 9
        QCOMPARE(cli({"rm", "-p", "alice", "ｆｕｌｌ"}).out, QByteArray("removed record 6\n"));
        QCOMPARE(cli({"ls", "-p", "alice"}).out.count('\n'), 5);

        const CliRun missing = cli({"show", "-p", "alice", "Straße"});  // now "Straße" of carl
        QCOMPARE(missing.out, QString("service: Straße\nusername: carl\n").toUtf8());
        const CliRun none = cli({"rm", "-p", "alice", "gitlab.com"});
        QCOMPARE(none.exit_code, 1);
        QCOMPARE(none.err, QString("tessarine-cli: no record of the profile has that service name\n"));
        // A name typed by mistake may be a password: the error never repeats it.
        const CliRun secret = cli({"show", "-p", "alice", "hunter2"});
        QCOMPARE(secret.exit_code, 1);
        QVERIFY(!secret.err.contains("hunter2"));
        const CliRun other = cli({"show", "-p", "alice", "9"});  // bob's id: not alice's
        QCOMPARE(other.exit_code, 1);
        QCOMPARE(other.err, QString("tessarine-cli: no such record 9\n"));
    }

    void analyze_names_each_record() {
        const CliRun r = cli({"analyze", "-p", "alice"});
        QCOMPARE(r.exit_code, 0);
        const QString out = QString::fromUtf8(r.out);
        QVERIFY2(out.contains("weak password: record 3 (Straße, carol), "), qPrintable(out));
        QVERIFY2(
            out.contains("reused password: records 1 (GitHub.com, alice@example.com), 2 (github.com, bob)\n"),
            qPrintable(out));
        QVERIFY2(out.contains(QString("empty password: records 5 (Cafe\u0301, dave)\n")), qPrintable(out));
        QVERIFY(!out.contains("k9#") && !out.contains("pw3"));

        const QJsonObject json = json_of(cli({"analyze", "-p", "alice", "--json"})).object();
        QCOMPARE(json["records"].toInt(), 6);
        QCOMPARE(ids_of(json["weak"].toArray()), QList<int>{3});
        QVERIFY(json["weak"].toArray()[0].toObject()["bits"].toInt() < 40);
        QCOMPARE(json["reused"].toArray().size(), 1);
        QCOMPARE(ids_of(json["reused"].toArray()[0].toArray()), (QList<int>{1, 2}));
        QCOMPARE(json["empty"].toArray()[0].toObject()["service"].toString(), QString("Cafe\u0301"));
        QVERIFY(!QJsonDocument(json).toJson().contains("k9#"));
    }

    // Each document parses and holds the values exactly; passwords only when asked for.
    void json_documents() {
        const QJsonArray ls = json_of(cli({"ls", "-p", "alice", "--json"})).array();
        QCOMPARE(ls.size(), 6);
        QCOMPARE(ls[3].toObject(), (QJsonObject{{"id", 4}, {"service", "mail"}, {"username", "ΣΊΣΥΦΟΣ"}}));

        const QJsonObject shown = json_of(cli({"show", "-p", "alice", "mail", "--json"})).object();
        QCOMPARE(shown, (QJsonObject{{"id", 4}, {"service", "mail"}, {"username", "ΣΊΣΥΦΟΣ"}}));
        const QJsonObject with =
            json_of(cli({"show", "-p", "alice", "4", "--json", "--show-password"})).object();
        QCOMPARE(with["password"].toString(), QString("Qw8!zP3#rT6@yU1"));

        const CliRun check = cli({"check", "--json"}, {});
        QCOMPARE(check.exit_code, 0);
        const QJsonObject sound = json_of(check).object();
        QCOMPARE(sound["profiles"].toInt(), 2);
        QCOMPARE(sound["records"].toInt(), 12);
        QCOMPARE(sound["integrity_check"].toArray(), QJsonArray{"ok"});
        QCOMPARE(sound["sound"].toBool(), true);

        exec_sql(*vault_, "UPDATE records SET password = CAST('gAAAAAnot a token' AS BLOB) WHERE id = 8");
        const CliRun damaged = cli({"check", "--json"}, {});
        QCOMPARE(damaged.exit_code, 1);
        QCOMPARE(json_of(damaged).object()["records_whose_tokens_do_not_open"].toArray(), QJsonArray{8});
        QCOMPARE(json_of(damaged).object()["sound"].toBool(), false);
    }

    // -q leaves only results; every confirmation is gone, the work is still done.
    void quiet_prints_results_only() {
        QCOMPARE(cli({"-q", "add", "-p", "alice", "new", "me"}, kMaster + "pw\n").out, QByteArray());
        QCOMPARE(cli({"edit", "-p", "alice", "new", "--username", "you", "--quiet"}).out, QByteArray());
        QCOMPARE(cli({"-q", "import", "-p", "alice", "r.csv"}).out, QByteArray());
        QCOMPARE(cli({"-q", "profile-add", "carol"}, "carol's master\n").out, QByteArray());
        QCOMPARE(cli({"-q", "ls", "-p", "alice"}).out.count('\n'), 7);
        QCOMPARE(cli({"-q", "rm", "-p", "alice", "new"}, kMaster).out, QByteArray());
        QCOMPARE(cli({"ls", "-p", "alice"}).out.count('\n'), 6);
    }

    // The master password from a file of the user's alone: its first line, then the rest of the
    // input is what the command reads after it.
    void master_password_from_a_private_file() {
        const QString file = vault_->work() + "/master";
        write_file(file, "alice's master\r\nsecond line\n");
        QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
        QCOMPARE(cli({"--password-file", file, "ls", "-p", "alice"}, {}).out.count('\n'), 6);
        QCOMPARE(cli({"add", "-p", "alice", "s", "u", "--password-file", file}, "record pw\n").exit_code, 0);
        QCOMPARE(cli({"show", "-p", "alice", "s", "--show-password"}).out,
                 QByteArray("service: s\nusername: u\npassword: record pw\n"));
        write_file(file, "alice's master");  // no line end at all
        QCOMPARE(cli({"--password-file", file, "ls", "-p", "alice"}, {}).exit_code, 0);
        write_file(file, "wrong\n");
        QCOMPARE(cli({"--password-file", file, "ls", "-p", "alice"}, kMaster).err,
                 QString("tessarine-cli: Invalid login credentials\n"));
    }

    void a_password_file_others_can_reach_is_refused_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("readable by the group") << "0640"
                                               << "is open to other users";
        QTest::newRow("readable by others") << "0604"
                                            << "is open to other users";
        QTest::newRow("writable by the group") << "0620"
                                               << "is open to other users";
        QTest::newRow("a folder") << "folder"
                                  << "is not a regular file";
        QTest::newRow("a named pipe") << "fifo"
                                      << "is not a regular file";
        QTest::newRow("missing") << "missing"
                                 << "cannot be opened: No such file or directory";
        QTest::newRow("another user's") << "nobody"
                                        << "belongs to another user";
        QTest::newRow("a first line beyond 64 KiB") << "long"
                                                    << "has a line longer than 65536 bytes";
    }
    void a_password_file_others_can_reach_is_refused() {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        const QString file = vault_->work() + "/master";
        const QByteArray path = file.toLocal8Bit();
        if (kind == "folder") {
            QVERIFY(QDir().mkdir(file));
        } else if (kind == "fifo") {
            QCOMPARE(::mkfifo(path.constData(), 0600), 0);
        } else if (kind != "missing") {
            write_file(file, kind == "long" ? QByteArray(70000, 'x') : kMaster);
            const bool own = kind == "nobody" || kind == "long";
            ::chmod(path.constData(), own ? 0600 : static_cast<mode_t>(kind.toInt(nullptr, 8)));
        }
        if (kind == "nobody" && (::geteuid() != 0 || ::chown(path.constData(), 65534, 65534) != 0)) {
            QSKIP("making a file of another user needs root");
        }
        const CliRun r = cli({"--password-file", file, "ls", "-p", "alice"}, kMaster);
        QCOMPARE(r.exit_code, 1);
        QCOMPARE(r.out, QByteArray());
        QVERIFY2(r.err.startsWith(QString("tessarine-cli: the password file %1 %2").arg(file, reason)),
                 qPrintable(r.err));
        QVERIFY(!r.err.contains("alice's master"));
    }
};

TESSARINE_TEST_MAIN(TestCliFind)

#include "test_cli_find.moc"
