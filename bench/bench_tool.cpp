// Helper for the whole-process figures.
//
//   bench_tool make-vault HOME WORK PROFILES RECORDS
//       key in HOME, WORK/.data/vault.db with PROFILES profiles of RECORDS records each; prints the ids

#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>

#include "bench_vault.h"

int main(int argc, char** argv) {
    if (argc != 6 || std::string(argv[1]) != "make-vault") {
        std::cerr << "usage: bench_tool make-vault HOME WORK PROFILES RECORDS\n";
        return 2;
    }
    try {
        for (const auto id : make_vault(argv[2], argv[3], std::atoi(argv[4]), std::atoi(argv[5]))) {
            std::cout << id << '\n';
        }
    } catch (const std::exception& e) {
        std::cerr << "bench_tool: " << e.what() << std::endl;
        return 1;
    }
    return 0;
}
