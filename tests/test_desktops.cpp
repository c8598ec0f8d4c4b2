// The real program on the desktops people run, each compositor headless on a runtime folder and buses
// of the test's own, as a Wayland client and as an X11 client of the compositor's Xwayland. The window
// takes the size the compositor gives it and stays inside the work area, at mapping and long after
// (past any wait of the program's own), and the program never asks for another size after mapping.

#include <QJsonArray>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "support/bus_daemon.h"
#include "support/sway.h"
#include "support/x_input.h"

namespace {

constexpr int kLaterMs = 8000;  // well past the few seconds a window manager may take to frame a window

// The last size a Wayland client gave its window (xdg_surface.set_window_geometry, from WAYLAND_DEBUG).
QSize last_window_geometry(const QString& protocol_log) {
    static const QRegularExpression request(
        R"(-> xdg_surface@\d+\.set_window_geometry\(-?\d+, -?\d+, (\d+), (\d+)\))");
    QSize size;
    for (auto it = request.globalMatch(protocol_log); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        size = QSize(m.captured(1).toInt(), m.captured(2).toInt());
    }
    return size;
}

// An X11 window's size on the X server, and the size its client last asked for (WM_NORMAL_HINTS).
QSize x_window_size(const QString& id, const QProcessEnvironment& env) {
    const QString info = run_tool("xwininfo", {"-id", id}, env);
    static const QRegularExpression width(R"(Width: (\d+))"), height(R"(Height: (\d+))");
    return QSize(width.match(info).captured(1).toInt(), height.match(info).captured(1).toInt());
}
QString x_asked_size(const QString& id, const QProcessEnvironment& env) {
    static const QRegularExpression asked(R"(specified size: (\d+ by \d+))");
    return asked.match(run_tool("xprop", {"-id", id, "WM_NORMAL_HINTS"}, env)).captured(1);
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

}  // namespace

class TestDesktops : public QObject {
    Q_OBJECT

    // Where sway placed the program's window: its frame (decorations included), the size it gave the
    // window itself, and the window's X11 id under Xwayland.
    struct SwayPlace {
        QRect frame, work_area;
        QSize given;
        QString x_window;
    };
    static bool sway_place(const Sway& sway, SwayPlace& place) {
        const QJsonObject tree = sway.tree();
        const QJsonObject window = sway_window(tree, "Tessarine");
        if (window.isEmpty()) {
            return false;
        }
        place.frame = sway_rect(window, "rect");
        place.given = sway_rect(window, "window_rect").size();
        place.work_area = sway_work_area(tree);
        place.x_window = QString::number(window.value("window").toInt());
        return true;
    }

private slots:
    void initTestCase() {
        for (const char* tool : {"sway", "swaymsg", "Xwayland", "xwininfo", "xprop", "dbus-daemon"}) {
            QVERIFY2(!QStandardPaths::findExecutable(tool).isEmpty(), tool);
        }
    }

    void sway_tiles_the_window_and_it_keeps_its_tile_data() {
        QTest::addColumn<bool>("xwayland");
        QTest::newRow("Wayland") << false;
        QTest::newRow("Xwayland") << true;
    }
    void sway_tiles_the_window_and_it_keeps_its_tile() {
        QFETCH(bool, xwayland);
        Sway sway(Sway::Options{{1366, 768}, xwayland});
        if (!sway.running()) {
            QSKIP(qPrintable("sway cannot start on this machine:\n" + sway.log().right(2000)));
        }
        BusDaemon session, system;
        QVERIFY(!session.address().isEmpty() && !system.address().isEmpty());
        QTemporaryDir home, work;
        QProcessEnvironment env = real_window_environment(sway.x_display(), home.path(), sway.runtime_dir());
        env.insert("DBUS_SESSION_BUS_ADDRESS", session.address());
        env.insert("DBUS_SYSTEM_BUS_ADDRESS", system.address());
        if (xwayland) {
            env.insert("QT_QPA_PLATFORM", "xcb");
            env.remove("WAYLAND_DISPLAY");
        } else {
            env.remove("DISPLAY");
            env.insert("QT_QPA_PLATFORM", "wayland");
            env.insert("WAYLAND_DISPLAY", sway.socket());
            env.insert("WAYLAND_DEBUG", "client");  // the sizes the program gives its window
        }
        ProgramRun program(TESSARINE_BINARY, env, work.path());
        QVERIFY(program.process().waitForStarted());
        SwayPlace place;
        QTRY_VERIFY2_WITH_TIMEOUT(sway_place(sway, place), "no window of the program in sway's tree", 15000);
        QTest::qWait(1000);  // the tile configured and taken

        const QString asked_at_mapping = xwayland ? x_asked_size(place.x_window, env) : QString();
        for (const QString when : {"at mapping", "8 s later"}) {
            if (when != "at mapping") {
                QTest::qWait(kLaterMs);
            }
            QVERIFY(sway_place(sway, place));
            const QSize size = xwayland ? x_window_size(place.x_window, env)
                                        : last_window_geometry(program.standard_error());
            qInfo("%s: frame %d,%d %dx%d in the work area %dx%d; given %dx%d, the window %dx%d",
                  qPrintable(when), place.frame.x(), place.frame.y(), place.frame.width(),
                  place.frame.height(), place.work_area.width(), place.work_area.height(),
                  place.given.width(), place.given.height(), size.width(), size.height());
            QVERIFY2(place.work_area.contains(place.frame), qPrintable(when));
            QCOMPARE(size, place.given);
            if (xwayland) {
                QCOMPARE(x_asked_size(place.x_window, env), asked_at_mapping);  // no resize of its own
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestDesktops)
#include "test_desktops.moc"
