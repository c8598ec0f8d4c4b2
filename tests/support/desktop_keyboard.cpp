#include "support/desktop_keyboard.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QHash>
#include <QTest>
#include <atomic>

namespace {

constexpr int kShift = 42, kControl = 29, kAlt = 56;
constexpr int kKeyMs = 40;  // between presses, as xdotool's --delay

// The Linux input codes of the named keys and of the printable ASCII characters on the US layout;
// a character typed with Shift is marked by the code plus kShifted.
constexpr int kShifted = 1000;
const QHash<QString, int>& named_keys() {
    static const QHash<QString, int> keys{
        {"Escape", 1}, {"BackSpace", 14}, {"Tab", 15},        {"Return", 28}, {"space", 57},
        {"Home", 102}, {"Up", 103},       {"Left", 105},      {"Right", 106}, {"End", 107},
        {"Down", 108}, {"shift", kShift}, {"ctrl", kControl}, {"alt", kAlt},  {"F4", 62},
    };
    return keys;
}
int character_code(QChar c) {
    static const QString rows[] = {"1234567890-=", "qwertyuiop[]", "asdfghjkl;'`", "\\zxcvbnm,./"};
    static const QString shifted_rows[] = {"!@#$%^&*()_+", "QWERTYUIOP{}", "ASDFGHJKL:\"~", "|ZXCVBNM<>?"};
    static const int first_codes[] = {2, 16, 30, 43};
    if (c == ' ') {
        return 57;
    }
    for (int row = 0; row < 4; ++row) {
        if (const qsizetype i = rows[row].indexOf(c); i >= 0) {
            return first_codes[row] + static_cast<int>(i);
        }
        if (const qsizetype i = shifted_rows[row].indexOf(c); i >= 0) {
            return kShifted + first_codes[row] + static_cast<int>(i);
        }
    }
    return -1;
}

}  // namespace

void DesktopKeyboard::press(const QList<int>& codes) {
    for (const int code : codes) {
        send(code, true);
    }
    for (auto it = codes.rbegin(); it != codes.rend(); ++it) {
        send(*it, false);
    }
    QTest::qWait(kKeyMs);
}

void DesktopKeyboard::key(const QString& chord) {
    QList<int> codes;
    for (const QString& name : chord.split('+')) {
        const int code = name.size() == 1 ? character_code(name.at(0)) : named_keys().value(name, -1);
        if (code < 0) {
            qWarning("no key %s", qPrintable(name));
            return;
        }
        codes << code;
    }
    press(codes);
}

void DesktopKeyboard::keys(const QStringList& chords) {
    for (const QString& chord : chords) {
        key(chord);
    }
}

void DesktopKeyboard::type(const QString& text) {
    for (const QChar c : text) {
        const int code = character_code(c);
        if (code < 0) {
            qWarning("cannot type %s on the US layout", qPrintable(QString(c)));
            return;
        }
        press(code >= kShifted ? QList<int>{kShift, code - kShifted} : QList<int>{code});
    }
}

namespace {

const QString kRemoteDesktop = "org.gnome.Mutter.RemoteDesktop";

QString connection_name() {
    static std::atomic<int> count{0};
    return QString("tessarine-test-keyboard-%1").arg(++count);
}

}  // namespace

MutterKeyboard::MutterKeyboard(const QString& session_bus)
    : bus_(QDBusConnection::connectToBus(session_bus, connection_name())) {
    if (!bus_.isConnected()) {
        error_ = "no session bus at " + session_bus;
        return;
    }
    // mutter takes its bus names a moment after its Wayland socket is there.
    QDBusMessage created;
    for (int i = 0; i < 100; ++i) {
        created = bus_.call(QDBusMessage::createMethodCall(kRemoteDesktop, "/org/gnome/Mutter/RemoteDesktop",
                                                           kRemoteDesktop, "CreateSession"),
                            QDBus::Block, 10000);
        if (created.errorName() != "org.freedesktop.DBus.Error.ServiceUnknown") {
            break;
        }
        QTest::qWait(100);
    }
    if (created.type() != QDBusMessage::ReplyMessage || created.arguments().isEmpty()) {
        error_ = "CreateSession: " + created.errorMessage();
        return;
    }
    const QString path = created.arguments().first().value<QDBusObjectPath>().path();
    const QDBusMessage started =
        bus_.call(QDBusMessage::createMethodCall(kRemoteDesktop, path, kRemoteDesktop + ".Session", "Start"),
                  QDBus::Block, 10000);
    if (started.type() != QDBusMessage::ReplyMessage) {
        error_ = "Start: " + started.errorMessage();
        return;
    }
    session_ = path;
    // The virtual keyboard joins the seat with its first key: a Shift alone, which types nothing.
    send(kShift, true);
    send(kShift, false);
    QTest::qWait(200);  // the keyboard on the seat, the focus given
}

MutterKeyboard::~MutterKeyboard() {
    if (ready()) {
        bus_.call(
            QDBusMessage::createMethodCall(kRemoteDesktop, session_, kRemoteDesktop + ".Session", "Stop"),
            QDBus::Block, 5000);
    }
    QDBusConnection::disconnectFromBus(bus_.name());
}

void MutterKeyboard::send(int code, bool pressed) {
    if (!ready()) {
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kRemoteDesktop, session_, kRemoteDesktop + ".Session",
                                                       "NotifyKeyboardKeycode");
    call << quint32(code) << pressed;
    bus_.call(call, QDBus::Block, 5000);
}

WaylandKeyboard::WaylandKeyboard(const QString& runtime_dir, const QString& socket) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", runtime_dir);
    env.insert("WAYLAND_DISPLAY", socket);
    tool_.setProcessEnvironment(env);
    tool_.start(TESSARINE_WAYLAND_KEYBOARD, {});
    ready_ = tool_.waitForStarted(5000) && answered();
    if (ready_) {
        QTest::qWait(200);  // the keyboard on the seat, the focus given
    }
}

WaylandKeyboard::~WaylandKeyboard() {
    tool_.closeWriteChannel();
    if (!tool_.waitForFinished(5000)) {
        tool_.kill();
        tool_.waitForFinished(5000);
    }
}

bool WaylandKeyboard::answered() {
    while (!tool_.canReadLine()) {
        if (!tool_.waitForReadyRead(10000)) {
            error_ = "wayland_keyboard: " + QString::fromLocal8Bit(tool_.readAllStandardError());
            return false;
        }
    }
    const QString line = QString::fromLocal8Bit(tool_.readLine()).trimmed();
    if (line != "ok") {
        error_ = "wayland_keyboard: " + line;
    }
    return line == "ok";
}

void WaylandKeyboard::send(int code, bool pressed) {
    if (!ready_) {
        return;
    }
    tool_.write(QString("%1 %2\n").arg(code).arg(pressed ? 1 : 0).toLatin1());
    ready_ = answered();
}
