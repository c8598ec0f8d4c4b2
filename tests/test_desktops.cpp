// The real program on the desktops people run (sway, GNOME's mutter, KDE Plasma), each compositor
// headless on a runtime folder and buses of the test's own, as a Wayland client and as an X11 client
// of the compositor's Xwayland. The window takes the size the compositor gives it and stays inside
// the work area, at mapping and long after (past any wait of the program's own), and the program
// asks for no other size after mapping. A compositor that cannot start here is skipped, with its log.

#include <QJsonArray>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>

#include "support/bus_daemon.h"
#include "support/kwin.h"
#include "support/mutter.h"
#include "support/sway.h"
#include "support/x_input.h"

namespace {

constexpr int kLaterMs = 8000;  // well past the few seconds a window manager may take to frame a window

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

// A Wayland client's window from its side (WAYLAND_DEBUG): the last size the compositor configured
// other than 0 x 0 (the client's choice), and the last size the client gave its window.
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
bool seen_under_sway(const Sway& sway, ProgramRun& program, const QProcessEnvironment& env, Seen& seen) {
    const QJsonObject tree = sway.tree();
    const QJsonObject window = sway_window(tree, "Tessarine");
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
        seen.size = wayland_size(program.standard_error());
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

    // The environment the program starts in on a compositor, natively or through its Xwayland.
    QProcessEnvironment program_environment(const QString& runtime_dir, const QString& socket,
                                            const QString& x_display, const BusDaemon& session,
                                            const BusDaemon& system) {
        QProcessEnvironment env = real_window_environment(x_display, home_.path(), runtime_dir);
        env.insert("DBUS_SESSION_BUS_ADDRESS", session.address());
        env.insert("DBUS_SYSTEM_BUS_ADDRESS", system.address());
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
    void check_twice(const std::function<bool(Seen&)>& look) {
        Seen seen;
        QTRY_VERIFY2_WITH_TIMEOUT(look(seen), "no window of the program", 15000);
        QTest::qWait(1000);  // configured, taken, and under X11 framed
        QString asked_at_mapping;
        for (int look_number = 0; look_number < 2; ++look_number) {
            const char* when = look_number == 0 ? "at mapping" : "8 s later";
            if (look_number > 0) {
                QTest::qWait(kLaterMs);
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

    static void add_desktop_rows() {
        QTest::addColumn<bool>("xwayland");
        QTest::newRow("Wayland") << false;
        QTest::newRow("Xwayland") << true;
    }

private slots:
    void initTestCase() {
        for (const char* tool :
             {"sway", "swaymsg", "Xwayland", "xwininfo", "xprop", "xdotool", "dbus-daemon", "dbus-send"}) {
            QVERIFY2(!QStandardPaths::findExecutable(tool).isEmpty(), tool);
        }
    }

    // sway tiles the window: it takes its tile.
    void sway_tiles_the_window_and_it_keeps_its_tile_data() { add_desktop_rows(); }
    void sway_tiles_the_window_and_it_keeps_its_tile() {
        QFETCH(bool, xwayland);
        Sway sway(Sway::Options{{1366, 768}, xwayland});
        if (!sway.running()) {
            QSKIP(qPrintable("sway cannot start on this machine:\n" + sway.log().right(2000)));
        }
        BusDaemon session, system;
        QVERIFY(!session.address().isEmpty() && !system.address().isEmpty());
        const QProcessEnvironment env =
            program_environment(sway.runtime_dir(), sway.socket(), sway.x_display(), session, system);
        ProgramRun program(TESSARINE_BINARY, env, work_.path());
        QVERIFY(program.process().waitForStarted());
        check_twice([&](Seen& seen) { return seen_under_sway(sway, program, env, seen); });
    }

    // GNOME: mutter on its own (no panel, the work area the whole 1366 x 768 monitor) and GNOME Shell
    // (its top bar above the work area). A Wayland client learns the work area from the bounds mutter
    // sends it, and nobody tells it where the window is: its size is checked against those bounds.
    void gnome_places_the_window_inside_the_work_area_data() {
        QTest::addColumn<QString>("compositor");
        QTest::addColumn<bool>("xwayland");
        for (const char* compositor : {"mutter", "gnome-shell"}) {
            QTest::addRow("%s, Wayland", compositor) << compositor << false;
            QTest::addRow("%s, Xwayland", compositor) << compositor << true;
        }
    }
    void gnome_places_the_window_inside_the_work_area() {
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
        ProgramRun program(TESSARINE_BINARY, env, work_.path());
        QVERIFY(program.process().waitForStarted());
        const XInput x(env);
        check_twice([&](Seen& seen) {
            if (!xwayland) {
                // mutter sends bounds to a client that asks (xdg-shell 4): one that does not fails here.
                seen.work_area = QRect(QPoint(0, 0), wayland_bounds(program.standard_error()));
                seen.given = wayland_given(program.standard_error());
                seen.size = wayland_size(program.standard_error());
                return !seen.size.isEmpty();
            }
            const QString window =
                x.xdo({"search", "--onlyvisible", "--name", "^Tessarine$"}).section('\n', 0, 0);
            if (window.isEmpty() || window.contains("timed out")) {
                return false;
            }
            seen = seen_on_x11(window, env);
            return true;
        });
    }

    // KDE Plasma: KWin with the Plasma shell, whose panel takes the bottom 44 px out of the work area.
    void kde_plasma_places_the_window_inside_the_work_area_data() { add_desktop_rows(); }
    void kde_plasma_places_the_window_inside_the_work_area() {
        QFETCH(bool, xwayland);
        BusDaemon session, system;
        QVERIFY(!session.address().isEmpty() && !system.address().isEmpty());
        KWin kwin(session.address(), system.address(), xwayland, true);
        if (!kwin.running()) {
            QSKIP(
                qPrintable("KWin with plasmashell cannot start on this machine:\n" + kwin.log().right(2000)));
        }
        const QProcessEnvironment env =
            program_environment(kwin.runtime_dir(), kwin.socket(), kwin.x_display(), session, system);
        ProgramRun program(TESSARINE_BINARY, env, work_.path());
        QVERIFY(program.process().waitForStarted());
        const XInput x(env);
        check_twice([&](Seen& seen) {
            if (!kwin.window("Tessarine", seen.frame, seen.work_area)) {
                return false;
            }
            if (!xwayland) {
                seen.given = wayland_given(program.standard_error());
                seen.size = wayland_size(program.standard_error());
                return true;
            }
            const QString window =
                x.xdo({"search", "--onlyvisible", "--name", "^Tessarine$"}).section('\n', 0, 0);
            seen.size = seen.given = x_window_size(window, env);
            seen.asked = x_asked_size(window, env);
            return !window.isEmpty() && !window.contains("timed out");
        });
        if (QTest::currentTestFailed()) {
            qWarning("%s", qPrintable(kwin.log().right(3000)));
        }
    }
};

QTEST_GUILESS_MAIN(TestDesktops)
#include "test_desktops.moc"
