#include "support/child_process.h"

#include <QProcess>

QProcessEnvironment offscreen_environment(const QString& home, const QString& runtime) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_RUNTIME_DIR", runtime);
    return env;
}

ShortRun run_briefly(const QString& program, const QProcessEnvironment& env, const QString& work_dir,
                     int ms) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(work_dir);
    p.start(program, {});
    ShortRun run;
    run.started = p.waitForStarted();
    run.stayed_up = run.started && !p.waitForFinished(ms);
    run.standard_error = QString::fromUtf8(p.readAllStandardError());
    p.kill();
    p.waitForFinished();
    return run;
}
