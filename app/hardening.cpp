#include "app/hardening.h"

#include <sys/prctl.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

bool refuse(const char* what) {
    // Plain stdio: this runs before anything else of the program is set up.
    std::fprintf(stderr, "tessarine: cannot start: cannot %s: %s\n", what, std::strerror(errno));
    return false;
}

}  // namespace

bool harden_process() {
    const rlimit no_core{0, 0};
    if (::setrlimit(RLIMIT_CORE, &no_core) != 0)
        return refuse("turn off core files");
    if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0)
        return refuse("make the process undumpable");
    return true;
}
