// analyze --breached in its two phases, timed apart: the login (the bcrypt check of the master
// password, read from standard input) and everything after it (the list opened and checked, every
// password decrypted, hashed and looked up, the report made). Run in the vault's folder; prints
//   {"login_ms": ..., "after_login_ms": ..., "breached_lines": ...}

#include <chrono>
#include <iostream>

#include "cli/breach_check.h"
#include "cli/session.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: breach_phases PROFILE LIST < master-password\n";
        return 2;
    }
    using Clock = std::chrono::steady_clock;
    const auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    const Clock::time_point start = Clock::now();
    cli::Session s = cli::log_in_to(argv[1]);
    const Clock::time_point logged_in = Clock::now();
    const std::unique_ptr<breach::BreachList> list = breach::open_breach_list(argv[2]);
    const std::string report = cli::breach_text(cli::breach_report(s, *list), argv[2]);
    const Clock::time_point done = Clock::now();
    std::size_t breached = 0;
    for (std::size_t at = report.find("breached password:"); at != std::string::npos;
         at = report.find("breached password:", at + 1)) {
        ++breached;
    }
    std::cout << "{\"login_ms\": " << ms(logged_in - start)
              << ", \"after_login_ms\": " << ms(done - logged_in) << ", \"breached_lines\": " << breached
              << "}" << std::endl;
}
