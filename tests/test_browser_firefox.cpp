// Browser filling end to end: Debian's firefox-esr with Debian's KeePassXC-Browser extension, set up by
// tessarine-cli browser-setup, filling from the real window in this process. A Python driver
// (fixtures/browser_e2e.py) serves the login pages, drives Firefox over Marionette and presses the
// extension's shortcut with xdotool on an X server of this test's own; the window's association box is
// answered here. The test is skipped, saying why, when Firefox or the extension cannot run.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "browser/associations.h"
#include "support/cli_process.h"
#include "support/main_menu_session.h"
#include "support/modal_answerer.h"
#include "support/screen_test.h"
#include "support/test_main.h"
#include "support/vault_fixture.h"
#include "support/x_server.h"
#include "vault/text_tokens.h"

namespace {

const QString kExtension = "/usr/share/webext/keepassxc-browser";
constexpr int kSkipped = 77;

QString host_program() {
    return QFileInfo(QFileInfo(TESSARINE_CLI).absolutePath() + "/tessarine-browser-host").canonicalFilePath();
}

}  // namespace

class TestBrowserFirefox : public ScreenTest {
    Q_OBJECT

    vault::ProfileId alice_ = 0;
    std::unique_ptr<QTemporaryDir> runtime_;

    void set_up() override {
        runtime_ = std::make_unique<QTemporaryDir>();
        qputenv("XDG_RUNTIME_DIR", runtime_->path().toUtf8());
        alice_ = add_profile(*pm().cipher_suite, "alice", "alice's master");
        add_record(pm(), alice_, "127.0.0.1", "ann", "ann's password");
        enter_main_menu(pm(), alice_);
    }
    void tear_down() override {
        qunsetenv("XDG_RUNTIME_DIR");
        runtime_.reset();
    }

    // The driver run to its end while the window answers; its output, or why it was skipped.
    struct Driven {
        int exit_code = -1;
        QString out;
        QString err;
    };
    Driven drive(const QString& display, const QString& profile) {
        QProcess driver;
        QProcessEnvironment env = cli_environment();
        env.insert("XDG_RUNTIME_DIR", runtime_->path());
        env.insert("DISPLAY", display);
        env.remove("WAYLAND_DISPLAY");
        driver.setProcessEnvironment(env);
        driver.start("/usr/bin/python3",
                     {TESSARINE_FIXTURES_DIR "/browser_e2e.py", profile, kExtension, host_program()});
        // The window answers from this event loop while the driver runs.
        const bool ended = QTest::qWaitFor([&] { return driver.state() == QProcess::NotRunning; }, 280000);
        if (!ended) {
            driver.kill();
            driver.waitForFinished();
        }
        return {ended && driver.exitStatus() == QProcess::NormalExit ? driver.exitCode() : -2,
                QString::fromUtf8(driver.readAllStandardOutput()),
                QString::fromUtf8(driver.readAllStandardError())};
    }

private slots:
    void firefox_fills_from_the_window() {
        if (QStandardPaths::findExecutable("firefox-esr").isEmpty() || !QFileInfo::exists(kExtension)) {
            QSKIP("firefox-esr or webext-keepassxc-browser is not installed (./dev test installs both)");
        }
        XServer x;
        QVERIFY2(!x.display().isEmpty(), "Xvfb did not start");
        const CliRun setup = run_cli(TESSARINE_CLI, {"browser-setup", "--firefox"});
        QVERIFY2(setup.exit_code == 0, qPrintable(setup.err));

        ModalAnswerer answerer;
        answerer.expect_prompt("Connect Browser",
                               "A browser asks to fill in and save logins of alice's profile.\n"
                               "Name this browser to let it in, or Cancel to refuse:",
                               "", QString("Firefox"));
        QTemporaryDir profile;
        const Driven run = drive(x.display(), profile.path());
        const QString log = QString::fromUtf8(read_file(profile.path() + "/firefox.log")).right(4000);
        qInfo("%s", qPrintable(run.out));
        if (run.exit_code == kSkipped) {
            QSKIP(qPrintable(run.out));
        }
        QVERIFY2(run.exit_code == 0 && run.out.contains("\ndone"),
                 qPrintable(run.out + run.err + "\nFirefox and the host wrote:\n" + log));
        QVERIFY2(answerer.ok(), qPrintable(answerer.report()));

        // What the browser left in the vault: the association by the name typed, the login saved from
        // the banner, and the window back on the login screen after the extension's lock.
        const auto associations = browser::load_associations(*pm().cipher_suite, alice_);
        QCOMPARE(associations.size(), std::size_t{1});
        QCOMPARE(associations[0].name, std::string("Firefox"));
        const auto rows = stored_rows(*vault_);
        QCOMPARE(rows.size(), std::size_t{2});
        QVERIFY2(QString::fromStdString(rows[1].service).startsWith("localhost:"), rows[1].service.c_str());
        QCOMPARE(vault::decrypt_text(*pm().cipher_suite, rows[1].username), std::string("newcomer"));
        QCOMPARE(vault::decrypt_text(*pm().cipher_suite, rows[1].password), std::string("fresh secret"));
        QVERIFY(pm().tree.isNull());
        QVERIFY(pm().login_button);
    }
};

TESSARINE_TEST_MAIN(TestBrowserFirefox)

#include "test_browser_firefox.moc"
