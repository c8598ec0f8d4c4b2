// The real window under a desktop's colour scheme: KDE's, which Qt's own KDE theme reads from
// kdeglobals and offers every Qt program as its palette. The window's colours are its own (labels,
// fields, outlines and focus ring are fixed colours, measured against its light window), so a scheme,
// dark or light, changes nothing of it: the profile screen, the login screen and the main menu look
// as they do under the same desktop with no scheme. (Taking a dark scheme's window beneath those
// fixed colours leaves the labels dark grey on dark.)

#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "support/bus_daemon.h"
#include "support/screenshot.h"
#include "support/x_input.h"
#include "support/x_server.h"

namespace {

constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 1100;
// A text caret blinking in a focused field is the one thing two shots of a screen may differ by.
constexpr int kCaretPixels = 100;

struct Shots {
    QImage profile, login, menu;
};

// The three screens of a first start under a KDE session whose kdeglobals holds `kdeglobals`.
Shots shots_under(const QByteArray& kdeglobals, QString* error_output) {
    XServer x(QString("%1x%2x24").arg(kScreenWidth).arg(kScreenHeight));
    BusDaemon session;
    QTemporaryDir home, work, runtime;
    if (x.display().isEmpty() || session.address().isEmpty()) {
        *error_output = "Xvfb or dbus-daemon did not start";
        return {};
    }
    QDir(home.path()).mkpath(".config");
    QFile file(home.path() + "/.config/kdeglobals");
    if (!file.open(QIODevice::WriteOnly) || file.write(kdeglobals) != kdeglobals.size()) {
        *error_output = "kdeglobals not written";
        return {};
    }
    file.close();
    QProcessEnvironment env = real_window_environment(x.display(), home.path(), runtime.path());
    env.insert("DBUS_SESSION_BUS_ADDRESS", session.address());
    env.insert("XDG_CONFIG_HOME", home.path() + "/.config");
    env.insert("XDG_CURRENT_DESKTOP", "KDE");
    env.insert("KDE_SESSION_VERSION", "5");
    for (const char* name : {"QT_QPA_PLATFORMTHEME", "QT_STYLE_OVERRIDE", "DESKTOP_SESSION"}) {
        env.remove(name);
    }
    const XInput input(env);
    ProgramRun program(TESSARINE_BINARY, env, work.path());
    const auto shot = [&](const QString& title) {
        if (!input.focus(title)) {
            return QImage();
        }
        input.xdo({"mousemove", QString::number(kScreenWidth - 2), QString::number(kScreenHeight - 2)});
        QTest::qWait(700);
        return screenshot(env, input.window(title));
    };
    Shots shots;
    shots.profile = shot("Tessarine");
    if (submit_profile_screen(input, "Tessarine", "alice", "pw")) {
        shots.login = shot("Tessarine - Login");
        if (submit_profile_screen(input, "Tessarine - Login", "alice", "pw")) {
            shots.menu = shot("Tessarine - Main Menu");
        }
    }
    *error_output = program.standard_error();
    return shots;
}

// How many pixels of two shots of one screen differ, or -1 when their sizes do.
int pixels_differing(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) {
        return -1;
    }
    int count = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            count += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
        }
    }
    return count;
}

// A colour scheme as kdeglobals holds it: each group's background and text as "red,green,blue".
QByteArray scheme(const char* window, const char* window_text, const char* view, const char* view_text,
                  const char* button, const char* selection) {
    QByteArray text = "[General]\nColorScheme=Test\n";
    const auto group = [&text](const char* name, const char* background, const char* foreground) {
        text += QByteArray("\n[Colors:") + name + "]\nBackgroundNormal=" + background +
                "\nBackgroundAlternate=" + background + "\nForegroundNormal=" + foreground +
                "\nForegroundInactive=" + foreground + "\nDecorationFocus=" + foreground + "\n";
    };
    group("Window", window, window_text);
    group("View", view, view_text);
    group("Button", button, window_text);
    group("Selection", selection, "255,255,255");
    group("Tooltip", window, window_text);
    return text;
}

}  // namespace

class TestColourSchemes : public QObject {
    Q_OBJECT

    Shots plain_;  // the same desktop, its kdeglobals naming no colours

private slots:
    void initTestCase() {
        for (const char* tool : {"Xvfb", "xdotool", "dbus-daemon", "import"}) {
            QVERIFY2(!QStandardPaths::findExecutable(tool).isEmpty(), tool);
        }
        QString error_output;
        plain_ = shots_under("[General]\nWidgetStyle=Fusion\n", &error_output);
        QVERIFY2(!plain_.profile.isNull() && !plain_.login.isNull() && !plain_.menu.isNull(),
                 qPrintable(error_output));
    }

    void schemes_data() {
        QTest::addColumn<QByteArray>("kdeglobals");
        QTest::newRow("dark") << scheme("41,44,48", "231,232,233", "27,30,32", "230,230,230", "49,54,59",
                                        "61,174,233");
        QTest::newRow("light, another accent")
            << scheme("239,240,241", "35,38,41", "252,252,252", "35,38,41", "252,252,252", "246,116,0");
    }

    void schemes() {
        QFETCH(QByteArray, kdeglobals);
        QString error_output;
        const Shots shots = shots_under(kdeglobals, &error_output);
        const std::pair<const char*, std::pair<QImage, QImage>> screens[] = {
            {"profile screen", {shots.profile, plain_.profile}},
            {"login screen", {shots.login, plain_.login}},
            {"main menu", {shots.menu, plain_.menu}}};
        for (const auto& [name, pair] : screens) {
            const auto& [here, plain] = pair;
            QVERIFY2(!here.isNull(), qPrintable(QString("no %1\n%2").arg(name, error_output)));
            const int differing = pixels_differing(here, plain);
            const QPoint corner(8, here.height() - 8);  // empty window
            QVERIFY2(differing >= 0 && differing <= kCaretPixels,
                     qPrintable(QString("%1: %2 pixels differ from the screen with no scheme (its window %3, "
                                        "here %4)\n%5")
                                    .arg(name)
                                    .arg(differing)
                                    .arg(plain.pixelColor(corner).name(), here.pixelColor(corner).name(),
                                         error_output)));
        }
    }
};

QTEST_GUILESS_MAIN(TestColourSchemes)
#include "test_colour_schemes.moc"
