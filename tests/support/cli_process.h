#pragma once

// tessarine-cli as a child process of a test: one run with its input, exit status and output.

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

struct CliRun {
    int exit_code = -1;  // -2: it did not end normally
    QByteArray out;
    QString err;
};

// The test's environment with HOME set to the test's home folder, as the vault fixture sets it.
QProcessEnvironment cli_environment();

// Runs `program` in the working directory with `input` on standard input; fails after a minute.
CliRun run_cli(const QString& program, const QStringList& args, const QByteArray& input = {},
               const QProcessEnvironment& env = cli_environment());
