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
#include "support/x_input.h"
#include "support/x_server.h"

class TestRealWindow : public QObject {
    Q_OBJECT

    QProcessEnvironment env_;

    XInput input_{QProcessEnvironment()};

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
        env_ = real_window_environment(x.display(), home.path(), runtime.path());
        input_ = XInput(env_);

        PrivateBusRun program(TESSARINE_BINARY, {}, env_, work.path());
        QProcess& app = program.process();
        QVERIFY(app.waitForStarted());

        const QString username = "alice";
        const QString master_password = "Correct horse 9!";
        const QString service = "example.org";
        const QString record_user = "alice@example.org";
        const QString record_password = "s3cr3t-P@ss";

        QVERIFY(submit_profile_screen(input_, "Tessarine", username, master_password));  // created
        QVERIFY(submit_profile_screen(input_, "Tessarine - Login", username, master_password));

        // Main menu: past Current Profile and Logout to the three fields, then Save.
        QVERIFY(input_.focus("Tessarine - Main Menu"));
        input_.keys({"Tab", "Tab", "Tab"});
        input_.type(service);
        input_.keys({"Tab"});
        input_.type(record_user);
        input_.keys({"Tab"});
        input_.type(record_password);
        input_.keys({"Tab", "Tab", "space"});  // past Show Password to Save
        QVERIFY(input_.answer_box("Success"));

        // The fields are empty again; type the password once more and copy it.
        QVERIFY(input_.focus("Tessarine - Main Menu"));
        input_.keys({"shift+Tab", "shift+Tab"});  // from Save back to the password field
        input_.type(record_password);
        input_.keys({"Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "space"});  // to Copy Password
        QVERIFY(input_.answer_box("Copy Password"));
        QCOMPARE(run_tool("xclip", {"-o", "-selection", "clipboard"}, env_), record_password);
        const QString targets = run_tool("xclip", {"-o", "-selection", "clipboard", "-t", "TARGETS"}, env_);
        QVERIFY2(targets.contains("x-kde-passwordManagerHint"), qPrintable(targets));

        // Close through Logout and then Close on the login screen.
        QVERIFY(input_.focus("Tessarine - Main Menu"));
        for (int i = 0; i < 9; ++i)
            input_.key("shift+Tab");  // from Copy Password back to Logout
        input_.key("space");
        QVERIFY(input_.answer_box("Logout"));
        QVERIFY(input_.focus("Tessarine - Login"));
        input_.keys({"Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "space"});  // to Close
        QVERIFY(input_.answer_box("Close Application"));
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
