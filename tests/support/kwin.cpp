#include "support/kwin.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

namespace {

// Xwayland's display, from the command line KWin started it with.
QString xwayland_display(qint64 kwin_pid) {
    const QString task_dir = QString("/proc/%1/task").arg(kwin_pid);
    for (const QString& task : QDir(task_dir).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children(task_dir + "/" + task + "/children");
        if (!children.open(QIODevice::ReadOnly)) {
            continue;
        }
        for (const QByteArray& pid : children.readAll().split(' ')) {
            QFile cmdline("/proc/" + pid.trimmed() + "/cmdline");
            if (pid.trimmed().isEmpty() || !cmdline.open(QIODevice::ReadOnly)) {
                continue;
            }
            const QList<QByteArray> args = cmdline.readAll().split('\0');
            if (args.size() > 1 && args[0].endsWith("Xwayland") && args[1].startsWith(':')) {
                return QString::fromLatin1(args[1]);
            }
        }
    }
    return {};
}

// Prints the frame of each window KWin manages, and the area it may be maximised to.
constexpr char kWindowsScript[] = R"(
var clients = workspace.clientList();
for (var i = 0; i < clients.length; i++) {
    var c = clients[i], f = c.frameGeometry, a = workspace.clientArea(KWin.MaximizeArea, c);
    print("%1 " + [f.x, f.y, f.width, f.height, a.x, a.y, a.width, a.height].join(" ") + " " + c.caption);
}
)";

// kactivitymanagerd is no command of its own: it lies in the multiarch libexec folder.
QString activity_manager() {
    for (const QString& dir : QDir("/usr/lib").entryList({"*-linux-gnu*"}, QDir::Dirs)) {
        const QString path = "/usr/lib/" + dir + "/libexec/kactivitymanagerd";
        if (QFileInfo(path).isExecutable()) {
            return path;
        }
    }
    return {};
}

}  // namespace

KWin::KWin(const QString& session_bus, const QString& system_bus, bool xwayland, bool plasma,
           bool screen_locker)
    : session_bus_(session_bus) {
    QFile::setPermissions(runtime_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // A copy without the file capability the installed binary has, which a container may not grant.
    const QString binary = runtime_.path() + "/kwin_wayland";
    if (!QFile::copy(QStandardPaths::findExecutable("kwin_wayland"), binary)) {
        return;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "QT_QPA_PLATFORM"}) {
        env.remove(name);
    }
    env.insert("XDG_RUNTIME_DIR", runtime_.path());
    env.insert("HOME", runtime_.path());  // its settings
    env.insert("DBUS_SESSION_BUS_ADDRESS", session_bus);
    env.insert("DBUS_SYSTEM_BUS_ADDRESS", system_bus);
    env.insert("KWIN_WAYLAND_NO_PERMISSION_CHECKS", "1");         // the fake input, without the capability
    env.insert("QT_LOGGING_RULES", "kwin_scripting.debug=true");  // what the window script prints
    kwin_.setProcessEnvironment(env);
    kwin_.setProcessChannelMode(QProcess::MergedChannels);
    kwin_.setStandardOutputFile(log_path());
    QStringList arguments{"--virtual", "--width", "1366", "--height", "768", "--socket", socket()};
    if (!screen_locker) {
        arguments << "--no-lockscreen";
    }
    if (xwayland) {
        arguments << "--xwayland";
    }
    kwin_.start(binary, arguments);
    if (!kwin_.waitForStarted(5000)) {
        return;
    }
    for (int i = 0; i < 300 && kwin_.state() == QProcess::Running && !ready_; ++i) {
        QTest::qWait(50);
        if (xwayland && x_display_.isEmpty()) {
            x_display_ = xwayland_display(kwin_.processId());
        }
        ready_ = QFileInfo::exists(runtime_.path() + "/" + socket()) && (!xwayland || !x_display_.isEmpty());
    }
    if (ready_) {
        QTest::qWait(1000);  // its workspace and Xwayland's window manager up
    }
    if (ready_ && plasma) {
        ready_ = start_plasma(env);
    }
}

// The activity manager first (the shell waits for it), then the shell; ready once its panel has
// taken its place along the bottom, out of the work area.
bool KWin::start_plasma(const QProcessEnvironment& kwin_env) {
    QProcessEnvironment env = kwin_env;
    env.insert("WAYLAND_DISPLAY", socket());
    env.insert("QT_QPA_PLATFORM", "wayland");
    env.remove("QT_LOGGING_RULES");
    const QString manager = activity_manager();
    if (manager.isEmpty() || QStandardPaths::findExecutable("plasmashell").isEmpty()) {
        return false;
    }
    for (QProcess* p : {&activities_, &plasma_}) {
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::MergedChannels);
        p->setStandardOutputFile(shell_log_path(), QIODevice::Append);
    }
    activities_.start(manager, {});
    QTest::qWait(1000);
    plasma_.start("plasmashell", {"--no-respawn"});
    if (!plasma_.waitForStarted(5000)) {
        return false;
    }
    QRect panel, area;
    for (int i = 0; i < 60 && plasma_.state() == QProcess::Running; ++i) {
        if (window("Plasma", panel, area) && area.height() < 768) {
            return true;
        }
        QTest::qWait(500);
    }
    return false;
}

KWin::~KWin() {
    for (QProcess* p : {&plasma_, &activities_}) {
        if (p->state() != QProcess::NotRunning) {
            p->terminate();
            if (!p->waitForFinished(5000)) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
    }
    kwin_.terminate();
    if (!kwin_.waitForFinished(5000)) {
        kwin_.kill();
        kwin_.waitForFinished(5000);
    }
}

QString KWin::log() const {
    QString text;
    for (const QString& path : {log_path(), shell_log_path()}) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            text += QString::fromLocal8Bit(file.readAll());
        }
    }
    return text;
}

bool KWin::window(const QString& title, QRect& frame, QRect& work_area) {
    const QString tag = QString("tessarine-window-%1").arg(++scripts_);
    const QString script = runtime_.path() + "/" + tag + ".js";
    QFile file(script);
    if (!file.open(QIODevice::WriteOnly) || file.write(QString(kWindowsScript).arg(tag).toUtf8()) < 0) {
        return false;
    }
    file.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DBUS_SESSION_BUS_ADDRESS", session_bus_);
    for (const QStringList& call :
         {QStringList{"/Scripting", "org.kde.kwin.Scripting.loadScript", "string:" + script, "string:" + tag},
          QStringList{"/Scripting", "org.kde.kwin.Scripting.start"}}) {
        QProcess send;
        send.setProcessEnvironment(env);
        send.start("dbus-send", QStringList{"--session", "--print-reply", "--dest=org.kde.KWin"} + call);
        if (!send.waitForFinished(10000) || send.exitCode() != 0) {
            return false;
        }
    }
    const QRegularExpression line(tag + R"( (-?\d+) (-?\d+) (\d+) (\d+) (-?\d+) (-?\d+) (\d+) (\d+) (.*)$)",
                                  QRegularExpression::MultilineOption);
    for (int i = 0; i < 20; ++i) {
        for (auto it = line.globalMatch(log()); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            if (m.captured(9) == title) {
                const auto n = [&](int k) { return m.captured(k).toInt(); };
                frame = QRect(n(1), n(2), n(3), n(4));
                work_area = QRect(n(5), n(6), n(7), n(8));
                return true;
            }
        }
        QTest::qWait(100);
    }
    return false;
}
