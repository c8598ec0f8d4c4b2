#pragma once

// The real program as a child process of a test under the offscreen platform: its environment and a
// short run of it. (Real-window runs: support/x_input.h.)

#include <QProcessEnvironment>
#include <QString>

// The environment a real program under test starts in: the test's own, with a home folder and a
// runtime folder of the test's, on the offscreen platform.
QProcessEnvironment offscreen_environment(const QString& home, const QString& runtime);

// What a short run of a program showed: whether it started and stayed up for the whole time (it is
// ended then), and what it wrote to standard error.
struct ShortRun {
    bool started = false;
    bool stayed_up = false;
    QString standard_error;
};
ShortRun run_briefly(const QString& program, const QProcessEnvironment& env, const QString& work_dir,
                     int ms = 3000);
