// tessarine-cli's browser commands: the host manifests browser-setup writes, KeePassXC's kept aside
// and put back, and the browsers a profile has let in, listed and forgotten.

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include "browser/associations.h"
#include "support/cli_process.h"
#include "support/screen_test.h"
#include "support/test_main.h"
#include "support/vault_fixture.h"

namespace {

// The newline ends the password on the CLI's standard input; the text before it has to match the
// master password that set_up() gives alice.
const QByteArray kMaster = "alice's master\n";
// Compared byte for byte after a refusal, in the backup and after --undo, so a manifest that was
// parsed and written out again with other spacing would fail. The proxy path in it is also what
// the refusal message must name.
const QByteArray kKeePassXC =
    "{\"name\": \"org.keepassxc.keepassxc_browser\", \"path\": \"/usr/bin/keepassxc-proxy\", "
    "\"type\": \"stdio\", \"allowed_extensions\": [\"keepassxc-browser@keepassxc.org\"]}\n";

CliRun cli(const QStringList& args, const QByteArray& input = {}) {
    return run_cli(TESSARINE_CLI, args, input);
}

// The path both manifests must hold: absolute, in the CLI's own folder, whatever directory the
// test is started from.
QString host_beside_cli() {
    return QFileInfo(TESSARINE_CLI).absolutePath() + "/tessarine-browser-host";
}

}  // namespace

// Each test runs the CLI and judges it by its exit code, its output and the files or associations
// it leaves behind.
class TestCliBrowser : public ScreenTest {
    Q_OBJECT

    QString firefox_;
    QString chromium_;
    vault::ProfileId alice_ = 0;

    // Both paths lie under the fixture's home, which the CLI must take as its own home too. Each
    // data row needs a home with no manifests yet: the "Firefox" row expects Chromium's to be
    // absent, though the row before it writes both.
    void set_up() override {
        firefox_ = vault_->home() + "/.mozilla/native-messaging-hosts/org.keepassxc.keepassxc_browser.json";
        chromium_ =
            vault_->home() + "/.config/chromium/NativeMessagingHosts/org.keepassxc.keepassxc_browser.json";
        alice_ = add_profile(*pm().cipher_suite, "alice", "alice's master");
    }

    // Text that is not a JSON object gives an empty object, so a broken manifest shows up as a
    // failed field comparison in the caller.
    QJsonObject manifest(const QString& path) { return QJsonDocument::fromJson(read_file(path)).object(); }

private slots:
    void setup_writes_the_chosen_browsers_manifests_data() {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<bool>("firefox");
        QTest::addColumn<bool>("chromium");
        QTest::newRow("both by default") << QStringList{} << true << true;
        QTest::newRow("Firefox") << QStringList{"--firefox"} << true << false;
        QTest::newRow("Chromium") << QStringList{"--chromium"} << false << true;
        QTest::newRow("both named") << QStringList{"--firefox", "--chromium"} << true << true;
    }

    void setup_writes_the_chosen_browsers_manifests() {
        QFETCH(QStringList, options);
        QFETCH(bool, firefox);
        QFETCH(bool, chromium);
        const CliRun r = cli(QStringList{"browser-setup"} + options);
        QVERIFY2(r.exit_code == 0, qPrintable(r.err));
        QCOMPARE(QFile::exists(firefox_), firefox);
        QCOMPARE(QFile::exists(chromium_), chromium);
        if (firefox) {
            const QJsonObject m = manifest(firefox_);
            QCOMPARE(m["name"].toString(), QString("org.keepassxc.keepassxc_browser"));
            QCOMPARE(m["path"].toString(), host_beside_cli());
            QCOMPARE(m["type"].toString(), QString("stdio"));
            QCOMPARE(m["allowed_extensions"].toArray(), QJsonArray{"keepassxc-browser@keepassxc.org"});
        }
        if (chromium) {
            const QJsonObject m = manifest(chromium_);
            QCOMPARE(m["path"].toString(), host_beside_cli());
            // Firefox names extensions by id and Chromium by origin, so each manifest has its own
            // key. Here the origin only has to be among those listed, while Firefox's list must
            // match exactly.
            QVERIFY(m["allowed_origins"].toArray().contains(
                "chrome-extension://oboonakemofpalcgghocfoadofidjkkk/"));
            QVERIFY(!m.contains("allowed_extensions"));
        }
        // Set up again over its own manifests: nothing to force.
        QCOMPARE(cli(QStringList{"browser-setup"} + options).exit_code, 0);
    }

    // KeePassXC's manifest is named and left alone, replaced only with --force, and put back by --undo.
    void another_hosts_manifest_is_kept_and_put_back() {
        write_file(firefox_, kKeePassXC);
        // With no browser named, setup covers both, so Firefox's foreign manifest must also stop
        // Chromium's from being written.
        const CliRun refused = cli({"browser-setup"});
        QCOMPARE(refused.exit_code, 1);
        QVERIFY2(refused.err.contains("/usr/bin/keepassxc-proxy") && refused.err.contains("--force"),
                 qPrintable(refused.err));
        QCOMPARE(read_file(firefox_), kKeePassXC);
        QVERIFY(!QFile::exists(chromium_));  // nothing written when one browser refuses

        const CliRun forced = cli({"browser-setup", "--force"});
        QVERIFY2(forced.exit_code == 0, qPrintable(forced.err));
        QCOMPARE(manifest(firefox_)["path"].toString(), host_beside_cli());
        QVERIFY(QFile::exists(chromium_));
        QCOMPARE(read_file(firefox_ + ".before-tessarine"), kKeePassXC);

        // Undo has two outcomes here: Firefox's earlier manifest returns from the backup, which is
        // then gone, while Chromium's is simply removed because nothing stood there before.
        const CliRun undone = cli({"browser-setup", "--undo"});
        QVERIFY2(undone.exit_code == 0, qPrintable(undone.err));
        QCOMPARE(read_file(firefox_), kKeePassXC);
        QVERIFY(!QFile::exists(firefox_ + ".before-tessarine"));
        QVERIFY(!QFile::exists(chromium_));
        // Undone again: KeePassXC's is not Tessarine's to remove.
        QCOMPARE(cli({"browser-setup", "--undo"}).exit_code, 0);
        QCOMPARE(read_file(firefox_), kKeePassXC);
    }

    void browsers_are_listed_and_forgotten() {
        const auto& cipher = *pm().cipher_suite;
        browser::add_association(cipher, alice_, "Firefox", "key one");
        // The name holds a real escape byte, which would turn a terminal's text red if printed
        // raw. The listing must show it as the four characters \x1b instead.
        browser::add_association(cipher, alice_, "Laptop \x1b[31mred", "key two");
        const vault::ProfileId bob = add_profile(cipher, "bob", "bob's master");
        browser::add_association(cipher, bob, "Bob's", "key three");

        CliRun listed = cli({"browser-list", "-p", "alice"}, kMaster);
        QVERIFY2(listed.exit_code == 0, qPrintable(listed.err));
        // An exact match, so it also fixes the order, one name to a line, and the absence of bob's
        // browser.
        QCOMPARE(listed.out, QByteArray("Firefox\nLaptop \\x1b[31mred\n"));

        QCOMPARE(cli({"browser-forget", "-p", "alice", "Firefox"}, kMaster).exit_code, 0);
        // Of alice's two browsers only the laptop is left. The count is written as std::size_t
        // because QCOMPARE wants both sides of one type.
        QCOMPARE(browser::load_associations(cipher, alice_).size(), std::size_t{1});
        QCOMPARE(browser::load_associations(cipher, bob).size(), std::size_t{1});
        // The name exists, but under bob's profile, so for alice it must count as unknown.
        const CliRun unknown = cli({"browser-forget", "-p", "alice", "Bob's"}, kMaster);
        QCOMPARE(unknown.exit_code, 1);
        QVERIFY2(unknown.err.contains("no browser named Bob's"), qPrintable(unknown.err));

        // A wrong master password must leave standard output empty, so no browser name is shown
        // before the password has been checked.
        const CliRun wrong = cli({"browser-list", "-p", "alice"}, "not the master\n");
        QCOMPARE(wrong.exit_code, 1);
        QVERIFY(wrong.out.isEmpty());
    }
};

TESSARINE_TEST_MAIN(TestCliBrowser)

#include "test_cli_browser.moc"
