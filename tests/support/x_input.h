#pragma once

#include <QPoint>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// Runs a tool to its end and gives its standard output, trimmed, or "<timed out>".
QString run_tool(const QString& program, const QStringList& args, const QProcessEnvironment& env,
                 int timeout_ms = 20000);

// Keyboard and mouse input to the windows of one X display through xdotool, as a person gives it.
// Without a window manager nobody hands the focus back after a box closes, so each step that
// follows a box first focuses its window by title.
class XInput {
public:
    explicit XInput(QProcessEnvironment env) : env_(std::move(env)) {}

    QString xdo(const QStringList& args) const { return run_tool("xdotool", args, env_); }
    void key(const QString& keys) const;
    void keys(const QStringList& names) const;
    void type(const QString& text) const;
    void click(QPoint at) const;
    // Waits for the window with exactly this title and gives it the keyboard.
    bool focus(const QString& title) const;
    // The id of the mapped window with exactly this title (waiting for it), and whether one is on show.
    QString window(const QString& title) const;
    bool shown(const QString& title) const;
    // A box is answered with Return once its own window has appeared.
    bool answer_box(const QString& title) const;

private:
    QProcessEnvironment env_;
};

// What a real-window test starts the program with: this display, its own home and runtime folders,
// and Qt's own choice of platform (xcb).
QProcessEnvironment real_window_environment(const QString& display, const QString& home,
                                            const QString& runtime);

// On the profile screen titled `title` (where nothing has the focus first): the name and the
// master password typed into their fields, Return, and the "Success" box answered.
bool submit_profile_screen(const XInput& input, const QString& title, const QString& name,
                           const QString& password);
