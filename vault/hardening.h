#pragma once

// Makes the process safe to hold secrets, before any exists: no core file is ever written (the
// core size limit is 0, soft and hard), and the process is not dumpable, so that no other process
// of the same user can read its memory through /proc or attach a debugger to it. Returns false,
// after one diagnostic line on standard error ("<program>: cannot start: ..."), when either cannot
// be set.
namespace vault {
bool harden_process(const char* program);
}  // namespace vault
