// The real program on the desktops people run (sway, GNOME's mutter and GNOME Shell, KDE Plasma), each
// compositor headless on a runtime folder and buses of the test's own, as a Wayland client and as an
// X11 client of the compositor's Xwayland, driven by a keyboard on the compositor's seat. The window
// takes the size the compositor gives it and stays inside the work area, at mapping and long after
// (past any wait of the program's own), and the program asks for no other size after mapping; a
// password copied with Copy Password is read back by Wayland programs, with the secret hint where the
// desktop passes it on; and the desktop's own screen locker takes the window back to the login screen
// with its fields empty. A compositor that cannot start here is skipped, with its log.

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>

#include "support/bus_daemon.h"
#include "support/cli_process.h"
#include "support/desktop_keyboard.h"
#include "support/kwin.h"
#include "support/mutter.h"
#include "support/sway.h"
#include "support/x_input.h"

namespace {

constexpr int kLaterMs = 8000;  // well past the few seconds a window manager may take to frame a window
constexpr char kTitle[] = "Tessarine - Login";  // the vault has a profile: the program starts there
constexpr char kSession[] = "c7";               // XDG_SESSION_ID, whose logind object is .../session/c7
const QByteArray kMaster = "pw\n";
const QString kPassword = "s3cr3t-P@ss";

// Who locks the session: GNOME Shell's screen shield (its org.gnome.ScreenSaver object, called on the
// name the shell owns: the org.gnome.ScreenSaver name is a gjs service that only passes calls on to
// it), KDE's screen locker in KWin (org.freedesktop.ScreenSaver), or, where the desktop has no locker
// on the bus (mutter alone; sway, whose swaylock is started by swayidle on logind's Lock), logind's
// Lock signal for the session, as `loginctl lock-session` makes logind send it.
enum class Locker { GnomeShell, Kde, Logind };

bool lock_session(Locker locker, const BusDaemon& session, const BusDaemon& system) {
    if (locker == Locker::Logind) {
        return emit_signal(system.address(), "org.freedesktop.login1",
                           QString("/org/freedesktop/login1/session/") + kSession,
                           "org.freedesktop.login1.Session", "Lock");
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DBUS_SESSION_BUS_ADDRESS", session.address());
    const QStringList call = locker == Locker::GnomeShell
                                 ? QStringList{"--dest=org.gnome.Shell.ScreenShield",
                                               "/org/gnome/ScreenSaver", "org.gnome.ScreenSaver.Lock"}
                                 : QStringList{"--dest=org.freedesktop.ScreenSaver", "/ScreenSaver",
                                               "org.freedesktop.ScreenSaver.Lock"};
    QProcess send;
    send.setProcessEnvironment(env);
    send.start("dbus-send", QStringList{"--session", "--print-reply"} + call);
    if (!send.waitForFinished(20000) || send.exitCode() != 0) {
        qWarning("the lock: %s", send.readAllStandardError().constData());
        return false;
    }
    return true;
}

// The login window's fields as a screen reader reads them, once it is on show; empty if it is not.
QJsonObject login_fields(const QString& session_bus) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DBUS_SESSION_BUS_ADDRESS", session_bus);
    QProcess reader;
    reader.setProcessEnvironment(env);
    reader.start("/usr/bin/python3",
                 {QString(TESSARINE_SOURCE_DIR) + "/tests/fixtures/login_fields.py", "15"});
    if (!reader.waitForFinished(30000)) {
        reader.kill();
        reader.waitForFinished();
    }
    const QByteArray out = reader.readAllStandardOutput();
    const QJsonObject read = QJsonDocument::fromJson(out).object();
    if (read.isEmpty()) {
        qWarning("login_fields.py: %s%s", out.constData(), reader.readAllStandardError().constData());
    }
    return read;
}

// What the test sees of the program's window at one moment.
struct Seen {
    QRect frame;      // the window with its decorations, on the screen; null where nobody tells
    QRect work_area;  // the screen less the compositor's panels
    QSize given;      // the size the compositor last gave the window; invalid if it left that to it
    QSize size;       // the window's own size
    QString asked;    // under X11, the size the program last asked for
};

QSize last_match(const QRegularExpression& pattern, const QString& text) {
    QSize size;
    for (auto it = pattern.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        size = QSize(m.captured(1).toInt(), m.captured(2).toInt());
    }
    return size;
}

// The lines of a Wayland client's protocol log (WAYLAND_DEBUG) about its main window, the toplevel
// it titled "Tessarine..." first: not those of the boxes it shows later, nor of the window the
// program maps for a moment before it to learn the compositor's bounds.
QString main_window_log(const QString& protocol_log) {
    static const QRegularExpression titled("-> xdg_toplevel@(\\d+)\\.set_title\\(\"Tessarine");
    const QRegularExpressionMatch title = titled.match(protocol_log);
    if (!title.hasMatch()) {
        return {};
    }
    const QString toplevel = "xdg_toplevel@" + title.captured(1);
    const QRegularExpression made(R"(xdg_surface@(\d+)\.get_toplevel\(new id )" + toplevel + R"(\))");
    QString surface;
    for (auto it = made.globalMatch(protocol_log.left(title.capturedStart())); it.hasNext();) {
        surface = "xdg_surface@" + it.next().captured(1) + ".";
    }
    QStringList lines;
    for (const QString& line : protocol_log.mid(title.capturedStart()).split('\n')) {
        if (line.contains(toplevel + ".") || (!surface.isEmpty() && line.contains(surface))) {
            lines << line;
        }
    }
    return lines.join('\n');
}

// A Wayland client's window from its side (its main window's protocol log): the last size the
// compositor configured other than 0 x 0 (the client's choice), and the last size the client gave it.
QSize wayland_given(const QString& protocol_log) {
    static const QRegularExpression configure(R"(xdg_toplevel@\d+\.configure\(([1-9]\d*), ([1-9]\d*),)");
    return last_match(configure, protocol_log);
}
// The largest window the compositor would have (xdg_toplevel.configure_bounds): its work area.
QSize wayland_bounds(const QString& protocol_log) {
    static const QRegularExpression bounds(R"(xdg_toplevel@\d+\.configure_bounds\(([1-9]\d*), ([1-9]\d*)\))");
    return last_match(bounds, protocol_log);
}
QSize wayland_size(const QString& protocol_log) {
    static const QRegularExpression geometry(
        R"(-> xdg_surface@\d+\.set_window_geometry\(-?\d+, -?\d+, (\d+), (\d+)\))");
    return last_match(geometry, protocol_log);
}

QString x_asked_size(const QString& window, const QProcessEnvironment& env) {
    static const QRegularExpression asked(R"(specified size: (\d+ by \d+))");
    return asked.match(run_tool("xprop", {"-id", window, "WM_NORMAL_HINTS"}, env)).captured(1);
}
QSize x_window_size(const QString& window, const QProcessEnvironment& env) {
    const QString info = run_tool("xwininfo", {"-id", window}, env);
    static const QRegularExpression width(R"(Width: (\d+))"), height(R"(Height: (\d+))");
    return QSize(width.match(info).captured(1).toInt(), height.match(info).captured(1).toInt());
}
QList<int> x_cardinals(const QString& window, const QString& property, const QProcessEnvironment& env) {
    QList<int> values;
    for (const QString& v : run_tool("xprop", {window == "root" ? "-root" : "-id", window, property}, env)
                                .section('=', 1)
                                .split(',', Qt::SkipEmptyParts)) {
        values << v.trimmed().toInt();
    }
    return values;
}

// The X11 window on show with this title, if there is one now.
QString x_window_titled(const XInput& x, const QString& title) {
    const QString window =
        x.xdo({"search", "--onlyvisible", "--name", "^" + QRegularExpression::escape(title) + "$"})
            .section('\n', 0, 0);
    return window.contains("timed out") ? QString() : window;
}

// Whether the program shows a window titled `title`: as an X11 client, a window on show with that
// title; as a Wayland client (its protocol log), a toplevel it gave that title and has not destroyed.
bool box_shown(ProgramRun& program, const QProcessEnvironment& env, const QString& title) {
    if (env.value("QT_QPA_PLATFORM") == "xcb") {
        return !x_window_titled(XInput(env), title).isEmpty();
    }
    const QString log = program.standard_error();
    const QRegularExpression titled(R"(-> xdg_toplevel@(\d+)\.set_title\(")" +
                                    QRegularExpression::escape(title) + R"("\))");
    QRegularExpressionMatch last;
    for (auto it = titled.globalMatch(log); it.hasNext();) {
        last = it.next();
    }
    return last.hasMatch() &&
           log.indexOf("-> xdg_toplevel@" + last.captured(1) + ".destroy()", last.capturedEnd()) < 0;
}

// An X11 window framed by an X11 window manager: its frame from its place and the frame extents the
// window manager set, inside the work area it published.
Seen seen_on_x11(const QString& window, const QProcessEnvironment& env) {
    Seen seen;
    const QString info = run_tool("xwininfo", {"-id", window}, env);
    static const QRegularExpression x(R"(Absolute upper-left X: +(-?\d+))"),
        y(R"(Absolute upper-left Y: +(-?\d+))");
    seen.size = x_window_size(window, env);
    seen.given = seen.size;  // an X window's size is the one its window manager let it have
    const QList<int> e = x_cardinals(window, "_NET_FRAME_EXTENTS", env);  // left, right, top, bottom
    if (e.size() == 4) {
        seen.frame =
            QRect(QPoint(x.match(info).captured(1).toInt(), y.match(info).captured(1).toInt()), seen.size)
                .adjusted(-e[0], -e[2], e[1], e[3]);
    }
    const QList<int> area = x_cardinals("root", "_NET_WORKAREA", env);
    if (area.size() >= 4) {
        seen.work_area = QRect(area[0], area[1], area[2], area[3]);
    }
    seen.asked = x_asked_size(window, env);
    return seen;
}

// The rectangle of the first workspace on sway's output: with no bar, the whole work area.
QRect sway_work_area(const QJsonObject& tree) {
    for (const QJsonValue& output : tree.value("nodes").toArray()) {
        if (output.toObject().value("name").toString() == "HEADLESS-1") {
            return sway_rect(output.toObject().value("nodes").toArray().first().toObject(), "rect");
        }
    }
    return {};
}

// The program's window as sway has it (the frame with its title bar and borders, and the size it
// gave the window) and as the program has it, through X11 or its own Wayland protocol log.
bool seen_under_sway(const Sway& sway, ProgramRun& program, const QProcessEnvironment& env,
                     const QString& title, Seen& seen) {
    const QJsonObject tree = sway.tree();
    const QJsonObject window = sway_window(tree, title);
    if (window.isEmpty()) {
        return false;
    }
    const int x_window = window.value("window").toInt();
    seen.frame = sway_rect(window, "rect");
    seen.given = sway_rect(window, "window_rect").size();
    seen.work_area = sway_work_area(tree);
    if (x_window != 0) {
        seen.size = x_window_size(QString::number(x_window), env);
        seen.asked = x_asked_size(QString::number(x_window), env);
    } else {
        seen.size = wayland_size(main_window_log(program.standard_error()));
    }
    return true;
}

void describe(const char* when, const Seen& s) {
    qInfo("%s: frame %d,%d %dx%d in the work area %d,%d %dx%d; given %dx%d, the window %dx%d%s%s", when,
          s.frame.x(), s.frame.y(), s.frame.width(), s.frame.height(), s.work_area.x(), s.work_area.y(),
          s.work_area.width(), s.work_area.height(), s.given.width(), s.given.height(), s.size.width(),
          s.size.height(), s.asked.isEmpty() ? "" : ", asked ", qPrintable(s.asked));
}

}  // namespace

class TestDesktops : public QObject {
    Q_OBJECT

    QTemporaryDir home_, work_;
    QString title_;  // the main window's title now

    // The environment the program starts in on a compositor, natively or through its Xwayland.
    QProcessEnvironment program_environment(const QString& runtime_dir, const QString& socket,
                                            const QString& x_display, const BusDaemon& session,
                                            const BusDaemon& system) {
        QProcessEnvironment env = real_window_environment(x_display, home_.path(), runtime_dir);
        env.insert("DBUS_SESSION_BUS_ADDRESS", session.address());
        env.insert("DBUS_SYSTEM_BUS_ADDRESS", system.address());
        env.insert("XDG_SESSION_ID", kSession);
        env.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");  // its fields read as a screen reader reads them
        if (!x_display.isEmpty()) {
            env.insert("QT_QPA_PLATFORM", "xcb");
            env.remove("WAYLAND_DISPLAY");
        } else {
            env.remove("DISPLAY");
            env.insert("QT_QPA_PLATFORM", "wayland");
            env.insert("WAYLAND_DISPLAY", socket);
            env.insert("WAYLAND_DEBUG", "client");  // the sizes the compositor gives, the sizes it takes
        }
        return env;
    }

    // The window seen just after mapping and again much later: inside the work area, at the size
    // given, and under X11 with no size asked after mapping.
    // The window seen just after mapping and again 8 s later, with `meanwhile` done in between:
    // inside the work area, at the size given, and under X11 with no size asked after mapping.
    void check_twice(const std::function<bool(Seen&)>& look, const std::function<void()>& meanwhile) {
        Seen seen;
        QTRY_VERIFY2_WITH_TIMEOUT(look(seen), "no window of the program", 15000);
        QTest::qWait(1000);  // configured, taken, and under X11 framed
        QString asked_at_mapping;
        QElapsedTimer since_mapping;
        for (int look_number = 0; look_number < 2; ++look_number) {
            const char* when = look_number == 0 ? "at mapping" : "8 s later";
            if (look_number > 0) {
                since_mapping.start();
                meanwhile();
                if (QTest::currentTestFailed()) {
                    return;
                }
                QTest::qWait(std::max<int>(0, kLaterMs - int(since_mapping.elapsed())));
            }
            QVERIFY(look(seen));
            if (look_number == 0) {
                asked_at_mapping = seen.asked;
            }
            describe(when, seen);
            QVERIFY2(!seen.work_area.isEmpty(), when);
            if (!seen.frame.isNull()) {
                QVERIFY2(seen.work_area.contains(seen.frame), when);
            } else {  // a Wayland compositor that tells no client where it placed it
                QVERIFY2(seen.size.width() <= seen.work_area.width() &&
                             seen.size.height() <= seen.work_area.height(),
                         when);
            }
            if (seen.given.isValid()) {
                QCOMPARE(seen.size, seen.given);
            }
            QCOMPARE(seen.asked, asked_at_mapping);
        }
    }

    // Return for the box titled `title` once it is on show, and the main window's turn again once it
    // has gone.
    void answer_box(DesktopKeyboard& keys, ProgramRun& program, const QProcessEnvironment& env,
                    const QString& title) {
        QTRY_VERIFY2_WITH_TIMEOUT(box_shown(program, env, title), qPrintable("no box " + title), 15000);
        QTest::qWait(300);  // the keyboard focus given to it
        keys.key("Return");
        QTRY_VERIFY2_WITH_TIMEOUT(!box_shown(program, env, title), qPrintable("the box stays: " + title),
                                  15000);
        QTest::qWait(300);  // the focus back on the main window
    }

    // Logged in from the desktop's keyboard, the record found by typing on the list, Copy Password
    // pressed: wl-paste reads the password back, with the secret hint where the desktop passes it on.
    void log_in_and_copy_password(DesktopKeyboard& keys, ProgramRun& program, const QProcessEnvironment& env,
                                  const QString& runtime_dir, const QString& socket, bool secret_hint) {
        QVERIFY2(keys.ready(), qPrintable(keys.error()));
        keys.keys({"Tab", "Tab"});  // nothing has the focus at first: About, then the name field
        keys.type("alice");
        keys.key("Tab");
        keys.type(QString::fromUtf8(kMaster).trimmed());
        keys.key("Return");
        answer_box(keys, program, env, "Success");  // "Login successful"
        title_ = "Tessarine - Main Menu";
        // Past About, Current Profile, Logout, the fields, the check box and the seven buttons to
        // the list, where typing finds the record; back to Copy Password.
        for (int i = 0; i < 14; ++i) {
            keys.key("Tab");
        }
        keys.type("ex");
        keys.keys({"shift+Tab", "shift+Tab", "space"});
        answer_box(keys, program, env, "Copy Password");

        QProcessEnvironment paster = QProcessEnvironment::systemEnvironment();
        paster.insert("XDG_RUNTIME_DIR", runtime_dir);
        paster.insert("WAYLAND_DISPLAY", socket);
        paster.remove("DISPLAY");
        QCOMPARE(run_tool("wl-paste", {"--no-newline"}, paster), kPassword);
        const QStringList types = run_tool("wl-paste", {"--list-types"}, paster).split('\n');
        qInfo("wl-paste --list-types: %s", qPrintable(types.join(", ")));
        QCOMPARE(types.contains("x-kde-passwordManagerHint"), secret_hint);
        if (secret_hint) {
            QCOMPARE(run_tool("wl-paste", {"--no-newline", "--type", "x-kde-passwordManagerHint"}, paster),
                     QString("secret"));
        }
    }

    // The desktop locks the session: the window is back on the login screen, its fields empty.
    void lock_to_the_login_screen(Locker locker, const BusDaemon& session, const BusDaemon& system) {
        if (QTest::currentTestFailed()) {
            return;
        }
        QVERIFY(lock_session(locker, session, system));
        const QJsonObject seen = login_fields(session.address());
        qInfo("after the lock: %s", QJsonDocument(seen).toJson(QJsonDocument::Compact).constData());
        QCOMPARE(seen.value("windows").toVariant().toStringList(), QStringList{kTitle});
        const QJsonObject fields = seen.value("fields").toObject();
        QCOMPARE(fields.keys(), (QStringList{"Master Password", "Username"}));
        for (const QJsonValue& text : fields) {
            QCOMPARE(text.toString(), QString());
        }
    }

    static void add_desktop_rows() {
        QTest::addColumn<bool>("xwayland");
        QTest::newRow("Wayland") << false;
        QTest::newRow("Xwayland") << true;
    }

private slots:
    void initTestCase() {
        for (const char* tool : {"sway", "swaymsg", "Xwayland", "xwininfo", "xprop", "xdotool", "dbus-daemon",
                                 "dbus-send", "wl-paste"}) {
            QVERIFY2(!QStandardPaths::findExecutable(tool).isEmpty(), tool);
        }
        // A profile with one record, made by the companion in the program's home and working folders.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home_.path());
        const QStringList in_work = {"-C", work_.path()};
        QCOMPARE(run_cli(TESSARINE_CLI, in_work + QStringList{"profile-add", "alice"}, kMaster + kMaster, env)
                     .exit_code,
                 0);
        QCOMPARE(run_cli(TESSARINE_CLI,
                         in_work + QStringList{"add", "-p", "alice", "example.org", "alice@example.org"},
                         kMaster + kPassword.toUtf8() + "\n", env)
                     .exit_code,
                 0);
    }

    void init() { title_ = kTitle; }

    // sway tiles the window: it takes its tile. Under its Xwayland the secret hint is lost on the
    // way to Wayland programs.
    void a_session_on_sway_data() { add_desktop_rows(); }
    void a_session_on_sway() {
        QFETCH(bool, xwayland);
        Sway sway(Sway::Options{{1366, 768}, xwayland});
        if (!sway.running()) {
            QSKIP(qPrintable("sway cannot start on this machine:\n" + sway.log().right(2000)));
        }
        BusDaemon session, system;
        QVERIFY(!session.address().isEmpty() && !system.address().isEmpty());
        WaylandKeyboard keys(sway.runtime_dir(), sway.socket());
        const QProcessEnvironment env =
            program_environment(sway.runtime_dir(), sway.socket(), sway.x_display(), session, system);
        ProgramRun program(TESSARINE_BINARY, env, work_.path());
        QVERIFY(program.process().waitForStarted());
        check_twice([&](Seen& seen) { return seen_under_sway(sway, program, env, title_, seen); },
                    [&] {
                        log_in_and_copy_password(keys, program, env, sway.runtime_dir(), sway.socket(),
                                                 !xwayland);
                    });
        lock_to_the_login_screen(Locker::Logind, session, system);
    }

    // GNOME: mutter on its own (no panel, the work area the whole 1366 x 768 monitor) and GNOME Shell
    // (its top bar above the work area). A Wayland client learns the work area from the bounds mutter
    // sends it, and nobody tells it where the window is: its size is checked against those bounds.
    // Keys come from mutter's remote desktop; GNOME Shell locks with its screen shield, mutter alone
    // has no locker.
    void a_session_on_gnome_data() {
        QTest::addColumn<QString>("compositor");
        QTest::addColumn<bool>("xwayland");
        for (const char* compositor : {"mutter", "gnome-shell"}) {
            QTest::addRow("%s, Wayland", compositor) << compositor << false;
            QTest::addRow("%s, Xwayland", compositor) << compositor << true;
        }
    }
    void a_session_on_gnome() {
        QFETCH(QString, compositor);
        QFETCH(bool, xwayland);
        BusDaemon session, system;
        QVERIFY(!session.address().isEmpty() && !system.address().isEmpty());
        Mutter mutter(session.address(), system.address(), xwayland, compositor);
        if (!mutter.running()) {
            QSKIP(qPrintable(compositor + " cannot start on this machine:\n" + mutter.log().right(2000)));
        }
        QProcessEnvironment env =
            program_environment(mutter.runtime_dir(), mutter.socket(), mutter.x_display(), session, system);
        if (xwayland) {
            env.insert("XAUTHORITY", mutter.x_authority());
        }
        MutterKeyboard keys(session.address());
        ProgramRun program(TESSARINE_BINARY, env, work_.path());
        QVERIFY(program.process().waitForStarted());
        const XInput x(env);
        check_twice(
            [&](Seen& seen) {
                if (!xwayland) {
                    // mutter sends bounds to a client that asks (xdg-shell 4): one that does not fails here.
                    const QString log = main_window_log(program.standard_error());
                    seen.work_area = QRect(QPoint(0, 0), wayland_bounds(program.standard_error()));
                    seen.given = wayland_given(log);
                    seen.size = wayland_size(log);
                    return !seen.size.isEmpty();
                }
                const QString window = x_window_titled(x, title_);
                if (window.isEmpty()) {
                    return false;
                }
                seen = seen_on_x11(window, env);
                return true;
            },
            [&] {
                log_in_and_copy_password(keys, program, env, mutter.runtime_dir(), mutter.socket(), true);
            });
        lock_to_the_login_screen(compositor == "gnome-shell" ? Locker::GnomeShell : Locker::Logind, session,
                                 system);
    }

    // KDE Plasma: KWin with the Plasma shell, whose panel takes the bottom 44 px out of the work area.
    void a_session_on_kde_plasma_data() { add_desktop_rows(); }
    void a_session_on_kde_plasma() {
        QFETCH(bool, xwayland);
        BusDaemon session, system;
        QVERIFY(!session.address().isEmpty() && !system.address().isEmpty());
        KWin kwin(session.address(), system.address(), xwayland, true, true);
        if (!kwin.running()) {
            QSKIP(
                qPrintable("KWin with plasmashell cannot start on this machine:\n" + kwin.log().right(2000)));
        }
        WaylandKeyboard keys(kwin.runtime_dir(), kwin.socket());
        const QProcessEnvironment env =
            program_environment(kwin.runtime_dir(), kwin.socket(), kwin.x_display(), session, system);
        ProgramRun program(TESSARINE_BINARY, env, work_.path());
        QVERIFY(program.process().waitForStarted());
        const XInput x(env);
        check_twice(
            [&](Seen& seen) {
                if (!kwin.window(title_, seen.frame, seen.work_area)) {
                    return false;
                }
                if (!xwayland) {
                    const QString log = main_window_log(program.standard_error());
                    seen.given = wayland_given(log);
                    seen.size = wayland_size(log);
                    return true;
                }
                const QString window = x_window_titled(x, title_);
                seen.size = seen.given = x_window_size(window, env);
                seen.asked = x_asked_size(window, env);
                return !window.isEmpty();
            },
            [&] { log_in_and_copy_password(keys, program, env, kwin.runtime_dir(), kwin.socket(), true); });
        lock_to_the_login_screen(Locker::Kde, session, system);
        if (QTest::currentTestFailed()) {
            qWarning("%s", qPrintable(kwin.log().right(3000)));
        }
    }
};

QTEST_GUILESS_MAIN(TestDesktops)
#include "test_desktops.moc"
