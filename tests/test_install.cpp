// Installed into a prefix, the program finds its logo from any working directory, and the desktop
// finds its entry and icon; the command-line companion stands beside it.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include "support/child_process.h"

class TestInstall : public QObject {
    Q_OBJECT

private slots:
    void installs_into_a_prefix_and_starts_from_anywhere() {
        QTemporaryDir prefix, home, work, runtime;
        QProcess install;
        install.start("cmake", {"--install", TESSARINE_BUILD_DIR, "--prefix", prefix.path()});
        QVERIFY(install.waitForFinished(60000));
        QVERIFY2(install.exitCode() == 0, install.readAllStandardError().constData());

        const QString p = prefix.path();
        for (const char* file : {"/bin/tessarine", "/share/tessarine/src/logo.png",
                                 "/share/applications/io.github.tessarine.Tessarine.desktop",
                                 "/share/metainfo/io.github.tessarine.Tessarine.metainfo.xml",
                                 "/share/icons/hicolor/256x256/apps/io.github.tessarine.Tessarine.png",
                                 "/share/icons/hicolor/scalable/apps/io.github.tessarine.Tessarine.svg",
                                 "/share/man/man1/tessarine.1.gz", "/share/doc/tessarine/copyright"}) {
            QVERIFY2(QFileInfo(p + file).isFile(), qPrintable(file));
        }
        QVERIFY(QFileInfo(p + "/bin/tessarine").isExecutable());
        QVERIFY(!QFileInfo::exists(p + "/bin/src"));  // the logo lives in the data folder, not beside bin

        QSettings entry(p + "/share/applications/io.github.tessarine.Tessarine.desktop",
                        QSettings::IniFormat);
        entry.beginGroup("Desktop Entry");
        QCOMPARE(entry.value("Type").toString(), QString("Application"));
        QCOMPARE(entry.value("Name").toString(), QString("Tessarine"));
        QCOMPARE(entry.value("Exec").toString(), QString("tessarine"));
        QCOMPARE(entry.value("Icon").toString(), QString("io.github.tessarine.Tessarine"));

        const ShortRun app = run_briefly(p + "/bin/tessarine",
                                         offscreen_environment(home.path(), runtime.path()), work.path());
        QVERIFY(app.started);
        const QString& errors = app.standard_error;
        QVERIFY2(app.stayed_up, qPrintable("the installed program did not stay up: " + errors));
        QVERIFY2(!errors.contains("tessarine:"), qPrintable(errors));
        QVERIFY(QFileInfo(work.path() + "/.data/vault.db").isFile());  // got past the logo to the vault
    }

    // The command-line companion lands beside the program and works on the vault of where it starts.
    void installs_the_companion_beside_the_program() {
        QTemporaryDir prefix, home, work;
        QProcess install;
        install.start("cmake", {"--install", TESSARINE_BUILD_DIR, "--prefix", prefix.path()});
        QVERIFY(install.waitForFinished(60000));
        QVERIFY2(install.exitCode() == 0, install.readAllStandardError().constData());
        const QString cli = prefix.path() + "/bin/tessarine-cli";
        QVERIFY(QFileInfo(cli).isExecutable());

        auto run = [&](const QStringList& args, const QByteArray& input) {
            QProcess p;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("HOME", home.path());
            p.setProcessEnvironment(env);
            p.setWorkingDirectory(work.path());
            p.start(cli, args);
            p.write(input);
            p.closeWriteChannel();
            p.waitForFinished(60000);
            return std::pair(p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()));
        };
        QCOMPARE(run({"profile-add", "alice"}, "master\n").first, 0);
        QCOMPARE(run({"add", "-p", "alice", "mail", "me"}, "master\npw\n").first, 0);
        QCOMPARE(run({"ls", "-p", "alice"}, "master\n"), std::pair(0, QString("1\tmail\tme\n")));
        QVERIFY(QFileInfo(work.path() + "/.data/vault.db").isFile());
        QVERIFY(QFileInfo(home.path() + "/.vault-key/encryption_key.key").isFile());
        // Its word list for passphrases, where it looks when Debian's diceware is not installed.
        QVERIFY(QFileInfo(prefix.path() + "/share/tessarine/eff_large_wordlist.txt").isFile());
        const auto [status, passphrase] = run({"generate", "--words", "4"}, {});
        QCOMPARE(status, 0);
        QCOMPARE(passphrase.count(' '), 3);
    }
};

QTEST_GUILESS_MAIN(TestInstall)
#include "test_install.moc"
