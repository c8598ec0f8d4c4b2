// The real program as a Wayland client of weston (QT_QPA_PLATFORM=wayland), driven from the keyboard:
// a profile created, a login, a record saved, its password copied and read back from the Wayland
// clipboard with wl-paste, the session's lock signal, and a logout. Headless weston has no seat, so
// no client can own its clipboard: weston runs on its X11 backend, on the test's own Xvfb, whose
// window takes the key presses. Weston does not tell its clients' window titles to the X display, so
// each step is checked by what it leaves: the vault file, the clipboard, the program's exit.

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "support/bus_daemon.h"
#include "support/vault_fixture.h"
#include "support/x_input.h"
#include "support/x_server.h"

namespace {

constexpr char kSocket[] = "tessarine-test";
constexpr int kStepMs = 1500;  // a step's box opened or closed, a screen built

QString sql_value(const QString& database, const QString& query) {
    return QString::fromUtf8(
               run_python("import sqlite3, sys\n"
                          "print(sqlite3.connect(sys.argv[1]).execute(sys.argv[2]).fetchone()[0])",
                          {database, query}))
        .trimmed();
}

}  // namespace

class TestWaylandSession : public QObject {
    Q_OBJECT

    XInput input_{QProcessEnvironment()};

    void keys(const QStringList& names) {
        input_.keys(names);
        QTest::qWait(200);
    }
    // Return for the box a step opened, once it has had time to appear.
    void answer_box() {
        QTest::qWait(kStepMs);
        input_.key("Return");
        QTest::qWait(kStepMs);
    }
    void fill_profile_screen(const QString& name, const QString& password) {
        keys({"Tab", "Tab"});  // nothing has the focus at first: the About button, then the name field
        input_.type(name);
        keys({"Tab"});
        input_.type(password);
        keys({"Return"});
        answer_box();
    }

private slots:
    void initTestCase() {
        for (const char* tool : {"Xvfb", "weston", "wl-paste", "xdotool", "dbus-daemon"}) {
            QVERIFY2(!QStandardPaths::findExecutable(tool).isEmpty(), tool);
        }
    }

    void a_session_under_weston() {
        XServer x;
        QVERIFY2(!x.display().isEmpty(), "Xvfb did not start");
        BusDaemon session, system;
        QVERIFY(!session.address().isEmpty() && !system.address().isEmpty());
        QTemporaryDir home, work, runtime;
        QProcessEnvironment x_env = real_window_environment(x.display(), home.path(), runtime.path());
        QProcess weston;
        weston.setProcessEnvironment(x_env);
        weston.setProcessChannelMode(QProcess::MergedChannels);
        weston.start("weston", {"--backend=x11-backend.so", QString("--socket=") + kSocket, "--idle-time=0",
                                "--width=700", "--height=1090"});
        QVERIFY(weston.waitForStarted());
        for (int i = 0; i < 100 && !QFileInfo::exists(runtime.filePath(kSocket)); ++i) {
            QTest::qWait(100);
        }
        QVERIFY2(QFileInfo::exists(runtime.filePath(kSocket)), weston.readAll().constData());
        input_ = XInput(x_env);
        const QString output =
            input_.xdo({"search", "--sync", "--class", "^Weston Compositor$"}).section('\n', 0, 0);
        QVERIFY2(!output.isEmpty() && !output.contains("timed out"), "no weston window on the X display");
        input_.xdo({"windowfocus", "--sync", output});
        input_.xdo({"mousemove", "--window", output, "690", "1080"});  // clear of the program's window

        QProcessEnvironment env = x_env;
        env.remove("DISPLAY");  // the program sees Wayland alone
        env.insert("QT_QPA_PLATFORM", "wayland");
        env.insert("WAYLAND_DEBUG", "1");  // its requests to the compositor, for the clipboard's offer
        env.insert("WAYLAND_DISPLAY", kSocket);
        env.insert("DBUS_SESSION_BUS_ADDRESS", session.address());
        env.insert("DBUS_SYSTEM_BUS_ADDRESS", system.address());
#ifdef TESSARINE_SANITIZED
        // Qt's Wayland platform plugin leaves its connection's objects, with the clipboard data they
        // hold, to the end of the process, where LeakSanitizer would count them; ASan still watches
        // every access.
        env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":detect_leaks=0");
#endif
        ProgramRun program(TESSARINE_BINARY, env, work.path());
        QVERIFY(program.process().waitForStarted());
        QTest::qWait(3000);
        QVERIFY2(program.process().state() == QProcess::Running, qPrintable(program.standard_error()));
        const QString database = work.filePath(".data/vault.db");

        fill_profile_screen("alice", "pw");
        QCOMPARE(sql_value(database, "SELECT group_concat(username) FROM users"), QString("alice"));
        fill_profile_screen("alice", "pw");  // login

        // Main menu: past About, Current Profile and Logout to the fields, then Save.
        keys({"Tab", "Tab", "Tab", "Tab"});
        input_.type("example.org");
        keys({"Tab"});
        input_.type("alice@example.org");
        keys({"Tab"});
        input_.type("s3cr3t-P@ss");
        keys({"Tab", "Tab", "space"});
        answer_box();
        QCOMPARE(sql_value(database, "SELECT group_concat(service) FROM records"), QString("example.org"));

        // The password typed again and copied: wl-paste reads it, with the secret hint beside it.
        keys({"shift+Tab", "shift+Tab"});
        input_.type("s3cr3t-P@ss");
        keys({"Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "space"});
        answer_box();
        QProcessEnvironment wayland_env = env;
        // The selection the program set offers the text and the hint. Weston's own clipboard keeps a
        // copy of the first type alone and serves it once another client has the keyboard (wl-paste
        // takes it to read), so the hint is seen among the types the program offered.
        const QRegularExpression offer(R"(-> wl_data_source@(\d+)\.offer\("x-kde-passwordManagerHint"\))");
        const QRegularExpressionMatch offered = offer.match(program.standard_error());
        QVERIFY2(offered.hasMatch(), "the program offered no secret hint");
        const QRegularExpression selection("-> wl_data_device@\\d+\\.set_selection\\(wl_data_source@" +
                                           offered.captured(1) + ",");
        QVERIFY2(selection.match(program.standard_error()).hasMatch(),
                 "the offer was not set as the selection");
        QCOMPARE(run_tool("wl-paste", {"--no-newline"}, wayland_env), QString("s3cr3t-P@ss"));
        const QString types = run_tool("wl-paste", {"--list-types"}, wayland_env);
        qInfo("wl-paste --list-types: %s", qPrintable(types.split('\n').join(", ")));
        QVERIFY2(types.split('\n').contains("text/plain"), qPrintable(types));

        // The session locks: the login screen, where the same keys as before log in again.
        QVERIFY(emit_signal(session.address(), "", "/org/freedesktop/ScreenSaver",
                            "org.freedesktop.ScreenSaver", "ActiveChanged", "true"));
        QTest::qWait(kStepMs);
        input_.xdo({"windowfocus", "--sync", output});
        fill_profile_screen("alice", "pw");
        // Logout (the third control), its question, then Close (the seventh) on the login screen.
        keys({"Tab", "Tab", "Tab", "space"});
        answer_box();
        keys({"Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "space"});
        answer_box();
        QVERIFY2(program.wait_for_exit(15000), "the program did not end: the screens were not as expected");
        QCOMPARE(program.process().exitCode(), 0);
        const QString errors = program.standard_error();
        QVERIFY2(!errors.contains("tessarine:"), qPrintable(errors));
        weston.terminate();
        weston.waitForFinished(5000);
    }
};

QTEST_GUILESS_MAIN(TestWaylandSession)
#include "test_wayland_session.moc"
