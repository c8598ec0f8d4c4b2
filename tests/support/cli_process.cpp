#include "support/cli_process.h"

#include <QProcess>

#include "vault/key_file.h"

QProcessEnvironment cli_environment() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", vault::home_folder().c_str());
    return env;
}

CliRun run_cli(const QString& program, const QStringList& args, const QByteArray& input,
               const QProcessEnvironment& env) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2, p.readAllStandardOutput(),
            QString::fromUtf8(p.readAllStandardError())};
}
