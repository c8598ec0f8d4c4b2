#pragma once

// A program run on a pseudo-terminal of its own, as when a person types into it: it sees a terminal
// on standard input, output and error, and the test reads what the terminal shows.

#include <sys/types.h>

#include <QByteArray>
#include <QString>
#include <QStringList>

class TerminalChild {
public:
    // Starts `program` in the working directory with the test's environment, HOME set to `home`.
    TerminalChild(const QString& program, const QStringList& args, const QString& home);
    ~TerminalChild();  // ends the program if it is still running
    TerminalChild(const TerminalChild&) = delete;
    TerminalChild& operator=(const TerminalChild&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // Waits until the terminal shows `text` after what an earlier wait found; false after the timeout
    // or when the program ends first.
    bool wait_for(const QByteArray& text, int timeout_ms = 30000);
    // Types the bytes, as keys pressed.
    void type(const QByteArray& bytes);
    // Reads until the program ends; its exit status, or -1 when it did not end normally in time.
    int finish(int timeout_ms = 60000);
    // Whether the terminal echoes what is typed.
    bool echoes() const;
    // Everything the terminal showed so far.
    const QByteArray& shown() const { return shown_; }

private:
    bool read_some(int timeout_ms);

    pid_t pid_ = -1;
    int master_ = -1;
    QByteArray shown_;
    qsizetype seen_ = 0;
};
