#include "support/x_input.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTest>

QString run_tool(const QString& program, const QStringList& args, const QProcessEnvironment& env,
                 int timeout_ms) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForFinished(timeout_ms)) {
        p.kill();
        p.waitForFinished();
        return "<timed out>";
    }
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

void XInput::key(const QString& keys) const {
    xdo({"key", "--delay", "40", keys});
}

void XInput::keys(const QStringList& names) const {
    for (const QString& k : names)
        key(k);
}

void XInput::type(const QString& text) const {
    xdo({"type", "--delay", "30", text});
}

void XInput::click(QPoint at) const {
    xdo({"mousemove", "--sync", QString::number(at.x()), QString::number(at.y())});
    xdo({"click", "1"});
    QTest::qWait(300);
}

QString XInput::window(const QString& title) const {
    // Only a mapped window: Qt keeps an unmapped one of the same title beside the main window.
    const QString id = xdo({"search", "--sync", "--onlyvisible", "--limit", "1", "--name",
                            "^" + QRegularExpression::escape(title) + "$"});
    return id.contains("timed out") ? QString() : id.split('\n').first();
}

bool XInput::shown(const QString& title) const {
    return !xdo({"search", "--onlyvisible", "--name", "^" + QRegularExpression::escape(title) + "$"})
                .isEmpty();
}

bool XInput::focus(const QString& title) const {
    const QString id = window(title);
    if (id.isEmpty())
        return false;
    xdo({"windowfocus", "--sync", id});
    QTest::qWait(150);
    return true;
}

bool XInput::answer_box(const QString& title) const {
    const bool shown = focus(title);
    key("Return");
    QTest::qWait(300);
    return shown;
}

QProcessEnvironment real_window_environment(const QString& display, const QString& home,
                                            const QString& runtime) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display);
    env.insert("HOME", home);
    env.insert("XDG_RUNTIME_DIR", runtime);
    env.remove("QT_QPA_PLATFORM");
    return env;
}

bool submit_profile_screen(const XInput& input, const QString& title, const QString& name,
                           const QString& password) {
    if (!input.focus(title))
        return false;
    input.key("Tab");  // nothing has the focus at first: the About button, then the name field
    input.key("Tab");
    input.type(name);
    input.key("Tab");
    input.type(password);
    input.key("Return");
    return input.answer_box("Success");
}
