#include "vault/hardening.h"

#include <sys/prctl.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vault {
namespace {

bool refuse(const char* program, const char* what) {
    // Plain stdio: this runs before anything else of the program is set up.
    std::fprintf(stderr, "%s: cannot start: cannot %s: %s\n", program, what, std::strerror(errno));
    return false;
}

}  // namespace

bool harden_process(const char* program) {
    const rlimit no_core{0, 0};
    if (::setrlimit(RLIMIT_CORE, &no_core) != 0)
        return refuse(program, "turn off core files");
    if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0)
        return refuse(program, "make the process undumpable");
    return true;
}

}  // namespace vault
