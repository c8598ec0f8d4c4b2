// The real program in a real X window (Xvfb), driven by the keyboard alone as a person would, and the
// vault it leaves read back with Python's independent Fernet and bcrypt.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "support/private_bus_run.h"
#include "support/vault_fixture.h"
#include "support/x_server.h"

namespace {

QString run(const QString& program, const QStringList& args, const QProcessEnvironment& env,
            int timeout_ms = 20000) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForFinished(timeout_ms)) {
        p.kill();
        p.waitForFinished();
        return "<timed out>";
    }
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

}  // namespace

class TestRealWindow : public QObject {
    Q_OBJECT

    QProcessEnvironment env_;

    // xdotool against our display.
    QString xdo(const QStringList& args) { return run("xdotool", args, env_); }
    void key(const QString& keys) { xdo({"key", "--delay", "40", keys}); }
    void keys(const QStringList& names) {
        for (const QString& k : names)
            key(k);
    }
    void type(const QString& text) { xdo({"type", "--delay", "30", text}); }
    // Waits for the window with this exact title and gives it the keyboard. Without a window manager
    // nobody hands the focus back after a box closes, so this is done after every box.
    bool focus(const QString& title) {
        const QString id = xdo(
            {"search", "--sync", "--limit", "1", "--name", "^" + QRegularExpression::escape(title) + "$"});
        if (id.isEmpty() || id.contains("timed out"))
            return false;
        xdo({"windowfocus", "--sync", id.split('\n').first()});
        QTest::qWait(150);
        return true;
    }
    // A box is answered with Return once its own window has appeared.
    bool answer_box(const QString& title) {
        const bool shown = focus(title);
        key("Return");
        QTest::qWait(300);
        return shown;
    }

private slots:
    void initTestCase() {
        for (const char* tool : {"Xvfb", "xdotool", "xclip", "dbus-run-session"}) {
            if (QStandardPaths::findExecutable(tool).isEmpty()) {
                QFAIL(qPrintable(QString("%1 is not installed").arg(tool)));
            }
        }
    }

    void profile_login_record_and_clipboard_by_keyboard() {
        XServer x;
        QVERIFY2(!x.display().isEmpty(), "Xvfb did not start");
        QTemporaryDir home, work, runtime;
        env_ = QProcessEnvironment::systemEnvironment();
        env_.insert("DISPLAY", x.display());
        env_.insert("HOME", home.path());
        env_.insert("XDG_RUNTIME_DIR", runtime.path());
        env_.remove("QT_QPA_PLATFORM");

        PrivateBusRun program(TESSARINE_BINARY, {}, env_, work.path());
        QProcess& app = program.process();
        QVERIFY(app.waitForStarted());

        const QString username = "alice";
        const QString master_password = "Correct horse 9!";
        const QString service = "example.org";
        const QString record_user = "alice@example.org";
        const QString record_password = "s3cr3t-P@ss";

        // Profile creation: the About button has the focus first.
        QVERIFY(focus("Tessarine"));
        keys({"Tab"});
        type(username);
        keys({"Tab"});
        type(master_password);
        keys({"Return"});
        QVERIFY(answer_box("Success"));

        // Login.
        QVERIFY(focus("Tessarine - Login"));
        keys({"Tab"});
        type(username);
        keys({"Tab"});
        type(master_password);
        keys({"Return"});
        QVERIFY(answer_box("Success"));

        // Main menu: past Current Profile and Logout to the three fields, then Save.
        QVERIFY(focus("Tessarine - Main Menu"));
        keys({"Tab", "Tab", "Tab"});
        type(service);
        keys({"Tab"});
        type(record_user);
        keys({"Tab"});
        type(record_password);
        keys({"Tab", "Tab", "space"});  // past Show Password to Save
        QVERIFY(answer_box("Success"));

        // The fields are empty again; type the password once more and copy it.
        QVERIFY(focus("Tessarine - Main Menu"));
        keys({"shift+Tab", "shift+Tab"});  // from Save back to the password field
        type(record_password);
        keys({"Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "space"});  // to Copy Password
        QVERIFY(answer_box("Copy Password"));
        QCOMPARE(run("xclip", {"-o", "-selection", "clipboard"}, env_), record_password);
        const QString targets = run("xclip", {"-o", "-selection", "clipboard", "-t", "TARGETS"}, env_);
        QVERIFY2(targets.contains("x-kde-passwordManagerHint"), qPrintable(targets));

        // Close through Logout and then Close on the login screen.
        QVERIFY(focus("Tessarine - Main Menu"));
        for (int i = 0; i < 9; ++i)
            key("shift+Tab");  // from Copy Password back to Logout
        key("space");
        QVERIFY(answer_box("Logout"));
        QVERIFY(focus("Tessarine - Login"));
        keys({"Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "space"});  // to Close
        QVERIFY(answer_box("Close Application"));
        QVERIFY(program.wait_for_exit(30000));
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);
        const QString errors = program.standard_error();
        QVERIFY2(!errors.contains("tessarine:"), qPrintable(errors));

        // What is on disk, read by independent implementations.
        const QByteArray report =
            run_python(R"(
import sqlite3, sys, bcrypt
from cryptography.fernet import Fernet
key_file, db_file, master, user, password, service = sys.argv[1:7]
key = open(key_file, 'rb').read()
f = Fernet(key)
db = sqlite3.connect(db_file)
(name, token, kind), = db.execute('SELECT username, master_password, typeof(master_password) FROM users')
hashed = f.decrypt(token)
assert kind == 'blob' and len(token) == 164, (kind, len(token))
assert hashed.startswith(b'$2b$12$') and len(hashed) == 60, hashed[:7]
assert bcrypt.checkpw(master.encode(), hashed)
assert not bcrypt.checkpw(b'wrong', hashed)
(s, u, p, ku, kp), = db.execute('SELECT service, username, password, typeof(username), typeof(password) FROM records')
assert (s, ku, kp) == (service, 'blob', 'blob'), (s, ku, kp)
assert f.decrypt(u).decode() == user and f.decrypt(p).decode() == password
print('ok', name)
)",
                       {home.path() + "/.vault-key/encryption_key.key", work.path() + "/.data/vault.db",
                        master_password, record_user, record_password, service});
        QCOMPARE(report.trimmed(), QByteArray("ok alice"));
    }
};

QTEST_GUILESS_MAIN(TestRealWindow)
#include "test_real_window.moc"
