#include "window_bench_main.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>
#include <iostream>

#include "app/theme.h"

namespace {

// The offscreen platform warns on every window it cannot size from hints; that says nothing here.
void quiet_offscreen(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.contains("propagateSizeHints"))
        return;
    std::cerr << qPrintable(qFormatLogMessage(type, context, message)) << std::endl;
}

}  // namespace

int run_window_benchmarks(int argc, char** argv, const char* name, std::filesystem::path& scratch_root,
                          const std::function<void()>& close_programs) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    qInstallMessageHandler(quiet_offscreen);
    int qt_argc = 1;
    QApplication app(qt_argc, argv);
    QApplication::setApplicationName("Tessarine");
    apply_theme(app);

    QTemporaryDir scratch;
    if (!scratch.isValid()) {
        std::cerr << name << ": no temporary folder" << std::endl;
        return 1;
    }
    scratch_root = scratch.path().toStdString();
    const std::filesystem::path start = std::filesystem::current_path();

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 2;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    close_programs();
    std::filesystem::current_path(start);
    return 0;
}
