// The real program on a 1366 x 768 laptop screen under a window manager (Xvfb and openbox), as a
// person uses it every day: the window fits the screen, a record is found by typing its service and
// the arrow keys fill the fields, focus shows on the list and the check box, and locking the session
// (signals the test sends on a session bus and a system bus of its own) goes back to the login screen.

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "support/bus_daemon.h"
#include "support/screenshot.h"
#include "support/vault_fixture.h"
#include "support/x_input.h"
#include "support/x_server.h"

namespace {

constexpr int kScreenWidth = 1366;
constexpr int kScreenHeight = 768;
constexpr char kSession[] = "c7";  // XDG_SESSION_ID, whose logind object is .../session/c7
constexpr char kFocusRing[] = "#111827";

// Where a pixel's colour changed between two shots of the same window, and what it changed to.
struct Ring {
    QRect bounds;         // of every pixel that took the ring's colour
    double change = 99;   // the least contrast between a ring pixel unfocused and focused
    double outside = 99;  // the least contrast between the ring and the pixels just outside it
    double inside = 99;   // ... and just inside it
    int pixels = 0;
};

Ring measure_ring(const QImage& unfocused, const QImage& focused) {
    Ring ring;
    const QColor colour(kFocusRing);
    for (int y = 0; y < focused.height(); ++y) {
        for (int x = 0; x < focused.width(); ++x) {
            if (focused.pixelColor(x, y) == colour && unfocused.pixelColor(x, y) != colour) {
                ring.bounds |= QRect(x, y, 1, 1);
            }
        }
    }
    const QRect outer = ring.bounds;
    const QRect inner = outer.adjusted(2, 2, -2, -2);
    for (int y = outer.top(); y <= outer.bottom(); ++y) {
        for (int x = outer.left(); x <= outer.right(); ++x) {
            if (inner.contains(x, y)) {
                continue;
            }
            ++ring.pixels;
            ring.change =
                std::min(ring.change, contrast(unfocused.pixelColor(x, y), focused.pixelColor(x, y)));
        }
    }
    // Along the middle of each side, the pixel beyond the ring and the one within it.
    const QPoint c = outer.center();
    const QPoint outside[] = {{c.x(), outer.top() - 1},
                              {c.x(), outer.bottom() + 1},
                              {outer.left() - 1, c.y()},
                              {outer.right() + 1, c.y()}};
    const QPoint inside[] = {
        {c.x(), inner.top()}, {c.x(), inner.bottom()}, {inner.left(), c.y()}, {inner.right(), c.y()}};
    for (const QPoint& p : outside) {
        ring.outside = std::min(ring.outside, contrast(focused.pixelColor(p), colour));
    }
    for (const QPoint& p : inside) {
        ring.inside = std::min(ring.inside, contrast(focused.pixelColor(p), colour));
    }
    return ring;
}

}  // namespace

class TestDesktopSession : public QObject {
    Q_OBJECT

    QProcessEnvironment env_;
    XInput input_{QProcessEnvironment()};
    QString shots_;  // TESSARINE_SCREENSHOTS: a folder that keeps the screenshots for a person to see

    QString window_id(const QString& title) { return input_.window(title); }
    bool window_exists(const QString& title) { return input_.shown(title); }
    // Waits until a window of that title is on show, or not, for up to five seconds.
    bool wait_for_window(const QString& title, bool shown = true) {
        for (int i = 0; i < 50; ++i) {
            if (window_exists(title) == shown) {
                return true;
            }
            QTest::qWait(100);
        }
        return false;
    }
    void park_pointer() {
        input_.xdo({"mousemove", QString::number(kScreenWidth - 2), QString::number(kScreenHeight - 2)});
        QTest::qWait(300);
    }
    QImage shot(const QString& window, const QString& name) {
        park_pointer();
        const QImage image = screenshot(env_, window);
        if (!shots_.isEmpty()) {
            screenshot(env_, "root").save(shots_ + "/" + name + ".png");
        }
        return image;
    }
    QString clipboard() { return run_tool("xclip", {"-o", "-selection", "clipboard"}, env_); }
    // The outer frame of a window, from its client geometry and the frame extents openbox set.
    // (xwininfo: xdotool's geometry of a framed window counts the frame's offset twice.)
    QRect frame_of(const QString& window) {
        QMap<QString, int> g;
        for (const QString& line : run_tool("xwininfo", {"-id", window}, env_).split('\n')) {
            const QString key = line.section(':', 0, 0).trimmed();
            g[key] = line.section(':', 1).trimmed().toInt();
        }
        const QString extents = run_tool("xprop", {"-id", window, "_NET_FRAME_EXTENTS"}, env_);
        const QStringList e = extents.section('=', 1).split(',');  // left, right, top, bottom
        if (e.size() != 4) {
            return {};
        }
        return QRect(g["Absolute upper-left X"], g["Absolute upper-left Y"], g["Width"], g["Height"])
            .adjusted(-e[0].trimmed().toInt(), -e[2].trimmed().toInt(), e[1].trimmed().toInt(),
                      e[3].trimmed().toInt());
    }

private slots:
    void initTestCase() {
        for (const char* tool :
             {"Xvfb", "xdotool", "xclip", "xprop", "xwininfo", "openbox", "dbus-daemon", "import"}) {
            QVERIFY2(!QStandardPaths::findExecutable(tool).isEmpty(), tool);
        }
        shots_ = qEnvironmentVariable("TESSARINE_SCREENSHOTS");
    }

    void a_day_on_a_laptop_screen() {
        XServer x(QString("%1x%2x24").arg(kScreenWidth).arg(kScreenHeight));
        QVERIFY2(!x.display().isEmpty(), "Xvfb did not start");
        BusDaemon session, system;
        QVERIFY(!session.address().isEmpty() && !system.address().isEmpty());
        QTemporaryDir home, work, runtime;
        env_ = real_window_environment(x.display(), home.path(), runtime.path());
        env_.insert("DBUS_SESSION_BUS_ADDRESS", session.address());
        env_.insert("DBUS_SYSTEM_BUS_ADDRESS", system.address());
        env_.insert("XDG_SESSION_ID", kSession);
        input_ = XInput(env_);
        QProcess wm;
        wm.setProcessEnvironment(env_);
        wm.start("openbox", {});
        QVERIFY(wm.waitForStarted());
        QTest::qWait(1000);

        ProgramRun program(TESSARINE_BINARY, env_, work.path());
        QVERIFY(program.process().waitForStarted());
        QVERIFY(input_.focus("Tessarine"));
        QTest::qWait(1500);  // framed, and fitted to the screen

        // The window at the screen's height with its frame, 600 wide, wholly on screen.
        const QString first = window_id("Tessarine");
        const QImage start = shot(first, "laptop-profile-creation");
        const QRect frame = frame_of(first);
        qInfo("window frame %d,%d %dx%d on the %dx%d screen", frame.x(), frame.y(), frame.width(),
              frame.height(), kScreenWidth, kScreenHeight);
        QVERIFY2(QRect(0, 0, kScreenWidth, kScreenHeight).contains(frame),
                 "the window is not wholly on screen");
        QCOMPARE(frame.height(), kScreenHeight);
        QCOMPARE(start.width(), 600);

        QVERIFY(submit_profile_screen(input_, "Tessarine", "alice", "pw"));
        QVERIFY(submit_profile_screen(input_, "Tessarine - Login", "alice", "pw"));
        QVERIFY(input_.focus("Tessarine - Main Menu"));
        const QString menu = window_id("Tessarine - Main Menu");

        // Three records, typed and saved from the keyboard.
        const QStringList services = {"Kibana", "bitbucket.org", "github.com"};
        input_.keys({"Tab", "Tab", "Tab", "Tab"});
        for (int i = 0; i < services.size(); ++i) {
            if (i > 0) {
                input_.keys(
                    {"shift+Tab", "shift+Tab", "shift+Tab", "shift+Tab"});  // from Save to the service
            }
            input_.type(services[i]);
            input_.key("Tab");
            input_.type("user-" + services[i]);
            input_.key("Tab");
            input_.type("pw-" + services[i]);
            input_.keys({"Tab", "Tab", "space"});  // past Show Password to Save
            QVERIFY(input_.answer_box("Success"));
            QVERIFY(input_.focus("Tessarine - Main Menu"));
        }

        // Focus on the check box: from the password field (Save back twice) to it, and back.
        input_.keys({"shift+Tab", "shift+Tab"});
        const QImage box_unfocused = shot(menu, "laptop-password-field-focused");
        input_.key("Tab");
        const QImage box_focused = shot(menu, "laptop-check-box-focused");
        const Ring box_ring = measure_ring(box_unfocused, box_focused);
        qInfo(
            "check box focus ring %d pixels around %dx%d: %.2f:1 from unfocused, %.2f:1 outside, %.2f:1 "
            "inside",
            box_ring.pixels, box_ring.bounds.width(), box_ring.bounds.height(), box_ring.change,
            box_ring.outside, box_ring.inside);
        QVERIFY(box_ring.bounds.width() > 60 && box_ring.bounds.height() > 12);
        QVERIFY(box_ring.change >= 3 && box_ring.outside >= 3 && box_ring.inside >= 3);

        // On to the list (past Save, Modify, Delete, the Copy buttons and Suggest); Suggest focused
        // first, then the list, to measure its ring.
        input_.keys({"Tab", "Tab", "Tab", "Tab", "Tab", "Tab"});
        const QImage list_unfocused = shot(menu, "laptop-suggest-focused");
        input_.key("Tab");
        const QImage list_focused = shot(menu, "laptop-list-focused");
        const Ring list_ring = measure_ring(list_unfocused, list_focused);
        qInfo("list focus ring %d pixels around %dx%d: %.2f:1 from unfocused, %.2f:1 outside, %.2f:1 inside",
              list_ring.pixels, list_ring.bounds.width(), list_ring.bounds.height(), list_ring.change,
              list_ring.outside, list_ring.inside);
        QVERIFY(list_ring.bounds.width() >= 404 + 4 && list_ring.bounds.height() > 100);
        QVERIFY(list_ring.change >= 3 && list_ring.outside >= 3 && list_ring.inside >= 3);

        // The screen's scroll bar (the window is shorter than the screen's controls): its thumb on its
        // track, down the middle of the bar.
        check_scroll_bar(list_focused);

        // Typing "bi" finds bitbucket.org; Copy Username (three back) copies its user.
        input_.type("bi");
        QTest::qWait(300);
        input_.keys({"shift+Tab", "shift+Tab", "shift+Tab", "space"});
        QVERIFY(input_.answer_box("Copy Username"));
        QCOMPARE(clipboard(), QString("user-bitbucket.org"));
        // Down to github.com, from the keyboard alone: the fields follow.
        QVERIFY(input_.focus("Tessarine - Main Menu"));
        input_.keys({"Tab", "Tab", "Tab", "Down"});
        shot(menu, "laptop-list-down");
        input_.keys({"shift+Tab", "shift+Tab", "shift+Tab", "space"});
        QVERIFY(input_.answer_box("Copy Username"));
        QCOMPARE(clipboard(), QString("user-github.com"));

        // Ctrl+C on the list copies nothing.
        QVERIFY(input_.focus("Tessarine - Main Menu"));
        input_.keys({"Tab", "Tab", "Tab", "Up", "ctrl+c"});
        QTest::qWait(300);
        QCOMPARE(clipboard(), QString("user-github.com"));

        lock_and_log_in_again(session, system);

        input_.key("alt+F4");
        QVERIFY(program.wait_for_exit(30000));
        QCOMPARE(program.process().exitCode(), 0);
        const QString errors = program.standard_error();
        QVERIFY2(!errors.contains("tessarine:"), qPrintable(errors));
        wm.terminate();
        wm.waitForFinished();
    }

    // With no session bus and no system bus the program runs as ever and says nothing about them.
    void no_bus_no_word_data() {
        QTest::addColumn<QString>("system_bus");
        QTest::newRow("no bus named") << QString();
        QTest::newRow("buses named but gone") << "unix:path=/nonexistent/bus";
    }

    void no_bus_no_word() {
        QFETCH(QString, system_bus);
        XServer x;
        QVERIFY2(!x.display().isEmpty(), "Xvfb did not start");
        QTemporaryDir home, work, runtime;
        QProcessEnvironment env = real_window_environment(x.display(), home.path(), runtime.path());
        env.remove("DBUS_SESSION_BUS_ADDRESS");
        env.remove("DBUS_SYSTEM_BUS_ADDRESS");
        if (!system_bus.isEmpty()) {
            env.insert("DBUS_SESSION_BUS_ADDRESS", system_bus);
            env.insert("DBUS_SYSTEM_BUS_ADDRESS", system_bus);
        }
        ProgramRun program(TESSARINE_BINARY, env, work.path());
        QVERIFY(program.process().waitForStarted());
        QVERIFY(!program.wait_for_exit(4000));  // up and running
        QVERIFY2(program.standard_error().isEmpty(), qPrintable(program.standard_error()));
    }

private:
    void check_scroll_bar(const QImage& shot) {
        const int x = shot.width() - 7;
        const QColor thumb("#6b7280");
        const auto top = find_y(shot, x, 0, 1, [&](QColor c) { return c == thumb; });
        QVERIFY2(top.has_value(), "no scroll bar thumb at the window's right edge");
        const auto bottom = find_y(shot, x, *top, 1, [&](QColor c) { return c != thumb; });
        QVERIFY(bottom.has_value());
        // The track beyond whichever end of the thumb is further from the bar's ends.
        const int track_y = *top > shot.height() - *bottom ? *top - 4 : *bottom + 3;
        const QColor track = shot.pixelColor(x, track_y);
        qInfo("scroll bar thumb %s on its track %s: %.2f:1", qPrintable(thumb.name()),
              qPrintable(track.name()), contrast(thumb, track));
        QVERIFY(contrast(thumb, track) >= 3);
    }

    // Each way the session locks takes the main menu back to the login screen, even with a box open;
    // the signals that do not lock leave it.
    void lock_and_log_in_again(const BusDaemon& session, const BusDaemon& system) {
        struct Signal {
            const char* what;
            const BusDaemon& bus;
            QString owner, path, interface, member, argument;
            bool locks;
        };
        const QString login1 = "org.freedesktop.login1";
        const QString session_path = QString("/org/freedesktop/login1/session/") + kSession;
        const std::vector<Signal> signals_ = {
            {"screen saver off", session, "", "/ScreenSaver", "org.freedesktop.ScreenSaver", "ActiveChanged",
             "false", false},
            {"waking up", system, login1, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
             "PrepareForSleep", "false", false},
            {"another session locked", system, login1, "/org/freedesktop/login1/session/c8",
             "org.freedesktop.login1.Session", "Lock", "", false},
            {"Lock from another than logind", system, "", session_path, "org.freedesktop.login1.Session",
             "Lock", "", false},
            {"freedesktop screen saver", session, "", "/org/freedesktop/ScreenSaver",
             "org.freedesktop.ScreenSaver", "ActiveChanged", "true", true},
            {"GNOME screen saver", session, "org.gnome.ScreenSaver", "/org/gnome/ScreenSaver",
             "org.gnome.ScreenSaver", "ActiveChanged", "true", true},
            {"logind session lock", system, login1, session_path, "org.freedesktop.login1.Session", "Lock",
             "", true},
            {"about to sleep", system, login1, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
             "PrepareForSleep", "true", true},
        };
        bool first_lock = true;
        for (const Signal& s : signals_) {
            QVERIFY(input_.focus("Tessarine - Main Menu"));
            if (s.locks && first_lock) {
                // The first lock comes while the Current Profile box is open.
                input_.keys({"Tab", "Tab", "space"});
                QVERIFY(wait_for_window("Current Profile"));
            }
            QVERIFY2(emit_signal(s.bus.address(), s.owner, s.path, s.interface, s.member, s.argument),
                     s.what);
            QTest::qWait(800);
            QVERIFY2(window_exists("Tessarine - Login") == s.locks, s.what);
            if (s.locks) {
                QVERIFY2(!window_exists("Current Profile"), s.what);
                if (first_lock) {
                    shot(window_id("Tessarine - Login"), "laptop-after-lock");
                    first_lock = false;
                }
                QVERIFY(submit_profile_screen(input_, "Tessarine - Login", "alice", "pw"));
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestDesktopSession)
#include "test_desktop_session.moc"
