// Helper for the whole-process figures.
//
//   bench_tool make-vault HOME WORK PROFILES RECORDS
//       key in HOME, WORK/.data/vault.db with PROFILES profiles of RECORDS records each; prints the ids
//   bench_tool open-list HOME WORK PROFILE
//       the program started on that vault and logged in to PROFILE, its main menu shown and painted
//       with the record list loaded; prints the rows listed and this process's peak resident memory

#include <sys/resource.h>

#include <QApplication>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>

#include "app/theme.h"
#include "bench_vault.h"

namespace {

int usage() {
    std::cerr << "usage: bench_tool make-vault HOME WORK PROFILES RECORDS | open-list HOME WORK PROFILE\n";
    return 2;
}

int open_list(int argc, char** argv, const char* home, const char* work, vault::ProfileId profile) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName("Tessarine");
    apply_theme(app);
    int rows = 0;
    {
        OpenProgram program(home, work, profile);
        rows = program.rows();
        settle();  // the list's layout and the window's paint
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        std::cout << "rows " << rows << " maxrss_kb " << usage.ru_maxrss << std::endl;
    }
    return rows >= 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return usage();
    const std::string command = argv[1];
    try {
        if (command == "make-vault" && argc == 6) {
            for (const auto id : make_vault(argv[2], argv[3], std::atoi(argv[4]), std::atoi(argv[5]))) {
                std::cout << id << '\n';
            }
            return 0;
        }
        if (command == "open-list" && argc == 5) {
            int qt_argc = 1;
            return open_list(qt_argc, argv, argv[2], argv[3], std::atoll(argv[4]));
        }
    } catch (const std::exception& e) {
        std::cerr << "bench_tool: " << e.what() << std::endl;
        return 1;
    }
    return usage();
}
