#pragma once

// What an attacker finds in a memory image of a running program: gdb's gcore writes one of the live
// process, and each secret is counted in it as UTF-8 and as UTF-16.

#include <QByteArray>
#include <QString>

// gcore attaches to the process with ptrace; the programs make themselves undumpable, so only a
// process with CAP_SYS_PTRACE (root, usually) may do that.
bool may_trace_undumpable();

// Waits until the process has used no CPU for a few tenths of a second: what the last input started
// has run, and it waits for the next.
void wait_until_idle(qint64 pid);

// Where a secret was found in one image: how often as UTF-8 and how often as UTF-16.
struct Found {
    qsizetype utf8 = 0;
    qsizetype utf16 = 0;
    bool any() const { return utf8 + utf16 > 0; }
    QString text() const { return QString("UTF-8 %1x, UTF-16 %2x").arg(utf8).arg(utf16); }
};

class CoreImage {
public:
    // A fresh image of the process, written under `folder`, read back and removed; false (with a
    // warning) when gcore fails or the process maps more than 64 GiB.
    bool take(qint64 pid, const QString& folder);
    Found find(const QString& secret) const;
    qsizetype occurrences(const QByteArray& bytes) const;

private:
    QByteArray image_;
};
