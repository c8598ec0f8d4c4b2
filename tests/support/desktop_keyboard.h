#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// Key presses given to a Wayland compositor's seat, as from a keyboard plugged into the machine: to
// its Wayland clients and its Xwayland's alike. Keys are named as xdotool names them ("Tab",
// "shift+Tab", "Return", "space", "Down"); text is typed on the US layout (printable ASCII).
class DesktopKeyboard {
public:
    virtual ~DesktopKeyboard() = default;
    // Whether the compositor took the keyboard; the reason when it did not.
    virtual bool ready() const = 0;
    virtual QString error() const = 0;

    void key(const QString& chord);
    void keys(const QStringList& chords);
    void type(const QString& text);

protected:
    // One key of the Linux input codes (linux/input-event-codes.h) pressed or released.
    virtual void send(int code, bool pressed) = 0;

private:
    void press(const QList<int>& codes);  // held in order, released in reverse
};

// mutter's remote desktop (org.gnome.Mutter.RemoteDesktop on its session bus) adds a virtual
// keyboard to its seat for as long as the session lasts: the keyboard a headless mutter lacks, without
// which no window gets the keyboard focus.
class MutterKeyboard final : public DesktopKeyboard {
public:
    explicit MutterKeyboard(const QString& session_bus);
    ~MutterKeyboard() override;
    MutterKeyboard(const MutterKeyboard&) = delete;
    MutterKeyboard& operator=(const MutterKeyboard&) = delete;
    bool ready() const override { return !session_.isEmpty(); }
    QString error() const override { return error_; }

protected:
    void send(int code, bool pressed) override;

private:
    QDBusConnection bus_;
    QString session_;  // the remote desktop session's object path
    QString error_;
};

// The virtual keyboard of wlroots compositors (sway) or KWin's fake input, through a Wayland client
// of the tests' own (tests/tools/wayland_keyboard) that stays connected while the object lives.
class WaylandKeyboard final : public DesktopKeyboard {
public:
    WaylandKeyboard(const QString& runtime_dir, const QString& socket);
    ~WaylandKeyboard() override;
    WaylandKeyboard(const WaylandKeyboard&) = delete;
    WaylandKeyboard& operator=(const WaylandKeyboard&) = delete;
    bool ready() const override { return ready_; }
    QString error() const override { return error_; }

protected:
    void send(int code, bool pressed) override;

private:
    bool answered();  // the tool's "ok" after a line it has passed on

    QProcess tool_;
    bool ready_ = false;
    QString error_;
};
