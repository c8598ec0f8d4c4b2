// tessarine-cli clip on a real X server (Xvfb) and on real Wayland compositors, read back as other
// programs read the clipboard: xclip and wl-paste. weston (in a window of the test's Xvfb) has no
// data-control protocol and keeps a copy of the last text; headless sway and KWin have data-control;
// GNOME's mutter has neither, and keeps copies too (its clipboard keeper). The text is there while it
// waits, marked secret, gone after the timeout or a signal, and another program's text put there
// meanwhile is left alone, whether the companion is a Wayland client or an X11 one of Xwayland.

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <cstring>

#include "support/bus_daemon.h"
#include "support/cli_process.h"
#include "support/desktop_keyboard.h"
#include "support/kwin.h"
#include "support/mutter.h"
#include "support/screen_test.h"
#include "support/sway.h"
#include "support/test_main.h"
#include "support/weston.h"
#include "support/x_server.h"

namespace {

const QByteArray kMaster = "alice's master\n";
const QString kPassword = "Pässwörd 42!";

// A program of the test's in the foreground (a clipboard owner or the companion), ended with the test.
class Child {
public:
    Child(const QString& program, const QStringList& args, const QProcessEnvironment& env,
          const QByteArray& input = {}) {
        p_.setProcessEnvironment(env);
        p_.start(program, args);
        p_.waitForStarted();
        p_.write(input);
        p_.waitForBytesWritten();
        p_.closeWriteChannel();
    }
    ~Child() {
        if (p_.state() != QProcess::NotRunning) {
            p_.kill();
            p_.waitForFinished();
        }
    }
    QProcess& process() { return p_; }
    // Waits until its standard output holds `text`.
    bool said(const QString& text) {
        for (int i = 0; i < 300 && !out_.contains(text); ++i) {
            p_.waitForReadyRead(100);
            out_ += QString::fromUtf8(p_.readAllStandardOutput());
            if (p_.state() == QProcess::NotRunning && !p_.bytesAvailable() && !out_.contains(text)) {
                return false;
            }
        }
        return out_.contains(text);
    }
    // Its exit status once ended (128 + the signal when a signal ended it), -1 if it runs on.
    int finished(int ms) {
        // waitForFinished() answers false for a process that has already ended (as it may while a
        // QTRY loop runs the event loop), so that case is told apart first.
        if (p_.state() != QProcess::NotRunning && !p_.waitForFinished(ms)) {
            return -1;
        }
        out_ += QString::fromUtf8(p_.readAllStandardOutput());
        return p_.exitCode();
    }
    QString out() const { return out_; }
    QString err() { return QString::fromUtf8(p_.readAllStandardError()); }

private:
    QProcess p_;
    QString out_;
};

QString output_of(const QString& program, const QStringList& args, const QProcessEnvironment& env,
                  int* exit_code = nullptr) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    p.waitForFinished(10000);
    if (exit_code) {
        *exit_code = p.exitCode();
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Files under `dir` (and one folder down) that hold `secret`, skipping the large ones.
QStringList files_holding(const QString& dir, const QByteArray& secret, int depth = 1) {
    QStringList found;
    for (const QFileInfo& entry : QDir(dir).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot |
                                                          QDir::Hidden | QDir::NoSymLinks)) {
        QFile f(entry.filePath());
        if (entry.isDir() && depth > 0) {
            found += files_holding(entry.filePath(), secret, depth - 1);
        } else if (entry.isFile() && entry.size() < (1 << 20) && f.open(QIODevice::ReadOnly) &&
                   f.readAll().contains(secret)) {
            found << entry.filePath();
        }
    }
    return found;
}

// A socket file at `path` that nobody listens on, as a compositor that ended without removing it
// leaves behind; false if it could not be made.
bool leave_socket_behind(const QString& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    if (name.size() >= int(sizeof(address.sun_path))) {
        return false;
    }
    std::memcpy(address.sun_path, name.constData(), name.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const bool bound =
        fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0) {
        ::close(fd);
    }
    return bound;
}

}  // namespace

class TestCliClip : public ScreenTest {
    Q_OBJECT

    QProcessEnvironment env_;                 // the companion's
    QProcessEnvironment paster_;              // wl-paste's and wl-copy's: the compositor's Wayland socket
    std::unique_ptr<QTemporaryDir> runtime_;  // an empty runtime folder: no Wayland session's socket

    void tear_down() override {
        keyboard_.reset();
        mutter_.reset();
        kwin_.reset();
        buses_.clear();
        sway_.reset();
        weston_.reset();
        x_.reset();
    }

    void set_up() override {
        add_profile(*pm().cipher_suite, "alice", "alice's master");
        QCOMPARE(run_cli(TESSARINE_CLI, {"add", "-p", "alice", "mail.example", "alice@mail"},
                         kMaster + kPassword.toUtf8() + "\n")
                     .exit_code,
                 0);
        env_ = cli_environment();
        env_.remove("WAYLAND_DISPLAY");
        env_.remove("DISPLAY");
        env_.remove("XDG_SESSION_TYPE");
        runtime_ = std::make_unique<QTemporaryDir>();
        env_.insert("XDG_RUNTIME_DIR", runtime_->path());
    }

    std::unique_ptr<Child> start_clip(const QStringList& options) {
        auto clip = std::make_unique<Child>(TESSARINE_CLI, QStringList{"clip", "-p", "alice"} + options, env_,
                                            kMaster);
        if (!clip->said("on the clipboard")) {
            qWarning("tessarine-cli clip: %s", qPrintable(clip->err()));
        }
        return clip;
    }

    QString x_clipboard(const QString& target = "UTF8_STRING", int* exit_code = nullptr) {
        return output_of("xclip", {"-o", "-selection", "clipboard", "-t", target}, env_, exit_code);
    }
    QString wayland_clipboard(const QStringList& options = {}) {
        return output_of("wl-paste", QStringList{"--no-newline"} + options, paster_);
    }

    // A Wayland compositor of the test's own, which env_ then points at: "weston" (in a window of an
    // Xvfb), "sway", "kwin", "mutter" or "gnome-shell" (headless, KWin and GNOME's on session and
    // system buses of their own). With `xwayland` the companion is an X11 client of the compositor's
    // Xwayland instead, as from an X11 terminal: DISPLAY set, no WAYLAND_DISPLAY. Gone at the end of
    // the test function.
    std::unique_ptr<XServer> x_;
    std::unique_ptr<Weston> weston_;
    std::unique_ptr<Sway> sway_;
    std::vector<std::unique_ptr<BusDaemon>> buses_;
    std::unique_ptr<KWin> kwin_;
    std::unique_ptr<Mutter> mutter_;
    std::unique_ptr<DesktopKeyboard> keyboard_;
    template <typename Compositor>
    bool use(const Compositor& compositor) {
        if (!compositor.running()) {
            qWarning("the compositor did not start: %s", qPrintable(compositor.log().right(3000)));
            return false;
        }
        env_.insert("XDG_RUNTIME_DIR", compositor.runtime_dir());
        env_.insert("WAYLAND_DISPLAY", compositor.socket());
        paster_ = env_;
        return true;
    }
    template <typename Compositor>
    bool use(const Compositor& compositor, bool xwayland) {
        if (!use(compositor)) {
            return false;
        }
        if (xwayland) {
            env_.remove("WAYLAND_DISPLAY");
            env_.insert("DISPLAY", compositor.x_display());
        }
        return true;
    }
    const BusDaemon& new_bus() {
        buses_.push_back(std::make_unique<BusDaemon>());
        return *buses_.back();
    }
    bool start_wayland(const QString& compositor, bool xwayland = false) {
        if (compositor == "sway") {
            sway_ = std::make_unique<Sway>(Sway::Options{{1366, 768}, xwayland});
            return use(*sway_, xwayland);
        }
        if (compositor == "kwin") {
            const QString session = new_bus().address(), system = new_bus().address();
            kwin_ = std::make_unique<KWin>(session, system, xwayland);
            return use(*kwin_, xwayland);
        }
        if (compositor == "mutter" || compositor == "gnome-shell") {
            const QString session = new_bus().address(), system = new_bus().address();
            mutter_ = std::make_unique<Mutter>(session, system, xwayland, compositor);
            if (xwayland) {
                env_.insert("XAUTHORITY", mutter_->x_authority());
            }
            if (!use(*mutter_, xwayland)) {
                return false;
            }
            // A headless mutter has no keyboard, so no window gets the focus the clipboard needs.
            keyboard_ = std::make_unique<MutterKeyboard>(session);
            if (!keyboard_->ready()) {
                qWarning("no keyboard on %s: %s", qPrintable(compositor), qPrintable(keyboard_->error()));
            }
            return keyboard_->ready();
        }
        x_ = std::make_unique<XServer>();
        weston_ = std::make_unique<Weston>(x_->display());
        return !x_->display().isEmpty() && use(*weston_);
    }

private slots:
    void initTestCase() {
        for (const char* tool : {"Xvfb", "xclip", "weston", "sway", "wl-copy", "wl-paste"}) {
            if (QStandardPaths::findExecutable(tool).isEmpty()) {
                QFAIL(qPrintable(QString("%1 is missing: ./dev test installs it").arg(tool)));
            }
        }
    }

    // The password, or the username, by id or by service name, until the timeout.
    void x11_holds_the_text_marked_secret_until_the_timeout_data() {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("expected");
        QTest::newRow("password by id") << QStringList{"1", "--timeout", "2"} << kPassword;
        QTest::newRow("username by name")
            << QStringList{"MAIL.example", "--username", "--timeout", "2"} << "alice@mail";
    }
    void x11_holds_the_text_marked_secret_until_the_timeout() {
        QFETCH(QStringList, options);
        QFETCH(QString, expected);
        XServer x;
        QVERIFY(!x.display().isEmpty());
        env_.insert("DISPLAY", x.display());
        auto clip = start_clip(options);
        QCOMPARE(x_clipboard(), expected);
        QCOMPARE(x_clipboard("text/plain;charset=utf-8"), expected);
        const QStringList targets = x_clipboard("TARGETS").split('\n', Qt::SkipEmptyParts);
        QVERIFY2(targets.contains("x-kde-passwordManagerHint"), qPrintable(targets.join(' ')));
        QCOMPARE(x_clipboard("x-kde-passwordManagerHint"), QString("secret"));
        QCOMPARE(clip->finished(20000), 0);
        QVERIFY2(clip->out().contains("Clipboard cleared"), qPrintable(clip->out()));
        int status = 0;
        QCOMPARE(x_clipboard("UTF8_STRING", &status), QString());
        QVERIFY(status != 0);  // no owner: nothing to paste
    }

    // Another program's text, put there while clip waits, stays after the timeout.
    void x11_leaves_another_programs_text() {
        XServer x;
        QVERIFY(!x.display().isEmpty());
        env_.insert("DISPLAY", x.display());
        auto clip = start_clip({"1", "--timeout", "2"});
        QCOMPARE(x_clipboard(), kPassword);
        Child other("xclip", {"-quiet", "-selection", "clipboard"}, env_, "theirs");
        QTRY_COMPARE_WITH_TIMEOUT(x_clipboard(), QString("theirs"), 15000);
        QCOMPARE(clip->finished(20000), 0);
        QVERIFY2(clip->out().contains("left as it is"), qPrintable(clip->out()));
        QCOMPARE(x_clipboard(), QString("theirs"));
    }

    // SIGINT and SIGTERM clear it too, with no timeout at all.
    void a_signal_clears_it_data() {
        QTest::addColumn<int>("signal_number");
        QTest::addColumn<QString>("desktop");
        QTest::newRow("SIGINT, X11") << int(SIGINT) << "x11";
        QTest::newRow("SIGTERM, X11") << int(SIGTERM) << "x11";
        QTest::newRow("SIGTERM, weston") << int(SIGTERM) << "weston";
        QTest::newRow("SIGINT, sway") << int(SIGINT) << "sway";
    }
    void a_signal_clears_it() {
        QFETCH(int, signal_number);
        QFETCH(QString, desktop);
        if (desktop == "x11") {
            x_ = std::make_unique<XServer>();
            QVERIFY(!x_->display().isEmpty());
            env_.insert("DISPLAY", x_->display());
        } else {
            QVERIFY(start_wayland(desktop));
        }
        const auto clipboard = [&] { return desktop == "x11" ? x_clipboard() : wayland_clipboard(); };
        auto clip = start_clip({"mail.example", "--timeout", "0"});
        QCOMPARE(clipboard(), kPassword);
        QCOMPARE(clip->finished(1500), -1);  // 0: it waits
        ::kill(static_cast<pid_t>(clip->process().processId()), signal_number);
        const int status = clip->finished(20000);
        QVERIFY2(status == 128 + signal_number, qPrintable(QString::number(status) + ": " + clip->err()));
        QCOMPARE(clipboard(), QString());
    }

    // Pasters that ask for the text and then never read it (here wl-paste into a pipe that nobody
    // reads, for a text longer than the pipes hold) hold up neither the timeout nor a signal: the
    // text is written to them while the wait goes on, and each is dropped after a short while (ten
    // such pasters held the text 20 s past a timeout of 2 s while each write waited its 2 s).
    void pasters_that_never_read_hold_nothing_up_data() {
        QTest::addColumn<int>("signal_number");  // 0: the timeout ends it
        QTest::newRow("the timeout") << 0;
        QTest::newRow("SIGTERM") << int(SIGTERM);
    }
    void pasters_that_never_read_hold_nothing_up() {
        QFETCH(int, signal_number);
        const QString long_password(1 << 20, 'p');
        QCOMPARE(run_cli(TESSARINE_CLI, {"add", "-p", "alice", "long.example", "alice"},
                         kMaster + long_password.toUtf8() + "\n")
                     .exit_code,
                 0);
        QVERIFY(start_wayland("sway"));
        auto clip = start_clip({"2", "--timeout", signal_number == 0 ? "3" : "0"});
        QElapsedTimer waited;
        waited.start();
        // A paster that reads is given the whole text, over many writes.
        QCOMPARE(output_of("sh", {"-c", "wl-paste --no-newline | wc -c"}, env_).trimmed(),
                 QString::number(long_password.size()));
        std::vector<std::unique_ptr<Child>> pasters;
        for (int i = 0; i < 10; ++i) {
            pasters.push_back(std::make_unique<Child>("sh", QStringList{"-c", "wl-paste | sleep 60"}, env_));
        }
        if (signal_number != 0) {
            QTest::qWait(500);
            ::kill(static_cast<pid_t>(clip->process().processId()), signal_number);
        }
        const int status = clip->finished(30000);
        QVERIFY2(status == (signal_number == 0 ? 0 : 128 + signal_number),
                 qPrintable(QString::number(status) + ": " + clip->err()));
        QVERIFY2(waited.elapsed() < 5000, qPrintable(QString("ended after %1 ms").arg(waited.elapsed())));
        QCOMPARE(wayland_clipboard(), QString());
    }

    // On Wayland: read back with wl-paste, marked secret, in no file while it is there, gone after
    // the timeout, and another program's text left alone; on each desktop, and from an X11 client of
    // its Xwayland (which finds the compositor by its socket in the runtime folder).
    void wayland_holds_the_text_until_the_timeout_and_leaves_anothers_data() {
        QTest::addColumn<QString>("compositor");
        QTest::addColumn<bool>("xwayland");
        QTest::newRow("weston: a focused window, a compositor that keeps copies") << "weston" << false;
        for (const char* compositor : {"sway", "kwin", "mutter", "gnome-shell"}) {
            QTest::addRow("%s", compositor) << compositor << false;
            QTest::addRow("%s, from Xwayland", compositor) << compositor << true;
        }
    }
    void wayland_holds_the_text_until_the_timeout_and_leaves_anothers() {
        QFETCH(QString, compositor);
        QFETCH(bool, xwayland);
        if (!start_wayland(compositor, xwayland)) {
            // A desktop of its own, which not every machine can start; weston and sway always do.
            if (compositor != "weston" && compositor != "sway") {
                QSKIP(qPrintable(compositor + " cannot start on this machine (its log is above)"));
            }
            QFAIL("the compositor did not start");
        }

        auto clip = start_clip({"1", "--timeout", "3"});
        QCOMPARE(wayland_clipboard(), kPassword);
        QCOMPARE(wayland_clipboard({"--type", "text/plain"}), kPassword);
        const QStringList types = wayland_clipboard({"--list-types"}).split('\n', Qt::SkipEmptyParts);
        QVERIFY2(types.contains("x-kde-passwordManagerHint"), qPrintable(types.join(' ')));
        QCOMPARE(wayland_clipboard({"--type", "x-kde-passwordManagerHint"}), QString("secret"));
        for (const QString& dir : {QDir::tempPath(), env_.value("XDG_RUNTIME_DIR")}) {
            const QStringList holding = files_holding(dir, kPassword.toUtf8());
            QVERIFY2(holding.isEmpty(), qPrintable(holding.join(' ')));
        }
        const int status = clip->finished(20000);
        QVERIFY2(status == 0, qPrintable(QString::number(status) + ": " + clip->err()));
        QVERIFY2(clip->out().contains("Clipboard cleared"), qPrintable(clip->out() + clip->err()));
        QCOMPARE(wayland_clipboard(), QString());

        auto second = start_clip({"1", "--timeout", "3"});
        QCOMPARE(wayland_clipboard(), kPassword);
        // wl-copy's first process ends once the compositor has taken its text (its copy serves it
        // from the background): where wl-copy and wl-paste each map a window for the focus, a
        // wl-paste started before that could take the focus from it, and the compositor refuse it.
        Child other("wl-copy", {}, paster_, "theirs");
        QCOMPARE(other.finished(15000), 0);
        QTRY_COMPARE_WITH_TIMEOUT(wayland_clipboard(), QString("theirs"), 15000);
        QCOMPARE(second->finished(20000), 0);
        QVERIFY2(second->out().contains("left as it is"), qPrintable(second->out() + second->err()));
        QCOMPARE(wayland_clipboard(), QString("theirs"));
    }

    // Started without WAYLAND_DISPLAY in a Wayland session (from an X11 terminal under Xwayland, say):
    // the session's compositor, found by its socket in the runtime folder, gets the text, not the X
    // display, whose selection Wayland programs may not see.
    void a_wayland_session_without_wayland_display_finds_its_compositor_data() {
        QTest::addColumn<QString>("session_type");
        QTest::newRow("XDG_SESSION_TYPE=wayland") << "wayland";
        QTest::newRow("the socket alone") << "";
    }
    void a_wayland_session_without_wayland_display_finds_its_compositor() {
        QFETCH(QString, session_type);
        QVERIFY(start_wayland("sway"));
        x_ = std::make_unique<XServer>();
        QVERIFY(!x_->display().isEmpty());
        const QProcessEnvironment paster = env_;
        env_.remove("WAYLAND_DISPLAY");
        env_.insert("DISPLAY", x_->display());
        if (!session_type.isEmpty()) {
            env_.insert("XDG_SESSION_TYPE", session_type);
        }
        auto clip = start_clip({"1", "--timeout", "3"});
        QCOMPARE(output_of("wl-paste", {"--no-newline"}, paster), kPassword);
        QCOMPARE(output_of("wl-paste", {"--no-newline", "--type", "x-kde-passwordManagerHint"}, paster),
                 QString("secret"));
        int status = 0;
        QCOMPARE(x_clipboard("UTF8_STRING", &status), QString());
        QVERIFY(status != 0);  // nothing on the X display
        status = clip->finished(20000);
        QVERIFY2(status == 0, qPrintable(QString::number(status) + ": " + clip->err()));
        QVERIFY2(clip->out().contains("Clipboard cleared"), qPrintable(clip->out() + clip->err()));
        QCOMPARE(output_of("wl-paste", {"--no-newline"}, paster), QString());
    }

    // A Wayland session whose compositor cannot be reached: no text on the X display, where Wayland
    // programs may not be able to paste it, and an error that says so. A socket left behind by a
    // compositor that has ended is no Wayland session by itself: the X display is used.
    void a_wayland_session_without_a_compositor_data() {
        QTest::addColumn<QString>("session_type");
        QTest::addColumn<bool>("socket_left_behind");
        QTest::addColumn<bool>("x11_used");
        QTest::newRow("XDG_SESSION_TYPE=wayland, no socket") << "wayland" << false << false;
        QTest::newRow("XDG_SESSION_TYPE=wayland, a socket left behind") << "wayland" << true << false;
        QTest::newRow("no session type, a socket left behind") << "" << true << true;
    }
    void a_wayland_session_without_a_compositor() {
        QFETCH(QString, session_type);
        QFETCH(bool, socket_left_behind);
        QFETCH(bool, x11_used);
        x_ = std::make_unique<XServer>();
        QVERIFY(!x_->display().isEmpty());
        env_.insert("DISPLAY", x_->display());
        if (!session_type.isEmpty()) {
            env_.insert("XDG_SESSION_TYPE", session_type);
        }
        if (socket_left_behind) {
            QVERIFY(leave_socket_behind(runtime_->filePath("wayland-0")));
        }
        if (x11_used) {
            auto clip = start_clip({"1", "--timeout", "2"});
            QCOMPARE(x_clipboard(), kPassword);
            QCOMPARE(clip->finished(20000), 0);
            return;
        }
        const CliRun r = run_cli(TESSARINE_CLI, {"clip", "-p", "alice", "1"}, kMaster, env_);
        QCOMPARE(r.exit_code, 1);
        QVERIFY2(r.err.contains("Wayland programs may not be able to paste"), qPrintable(r.err));
        QVERIFY2(!r.out.contains("on the clipboard"), qPrintable(r.out));
        int status = 0;
        QCOMPARE(x_clipboard("UTF8_STRING", &status), QString());
        QVERIFY(status != 0);
    }

    void no_clipboard_is_an_error_data() {
        QTest::addColumn<QString>("wayland_display");
        QTest::addColumn<QString>("error");
        QTest::newRow("neither Wayland nor X11") << QString() << "tessarine-cli: no clipboard:";
        QTest::newRow("no compositor on WAYLAND_DISPLAY")
            << "wayland-nobody"
            << "tessarine-cli: cannot reach the Wayland compositor";
    }
    void no_clipboard_is_an_error() {
        QFETCH(QString, wayland_display);
        QFETCH(QString, error);
        if (!wayland_display.isEmpty()) {
            env_.insert("XDG_RUNTIME_DIR", QDir::tempPath());
            env_.insert("WAYLAND_DISPLAY", wayland_display);
        }
        const CliRun r = run_cli(TESSARINE_CLI, {"clip", "-p", "alice", "1"}, kMaster, env_);
        QCOMPARE(r.exit_code, 1);
        QVERIFY2(r.err.startsWith(error), qPrintable(r.err));
    }
};

TESSARINE_TEST_MAIN(TestCliClip)

#include "test_cli_clip.moc"
