#pragma once

#include <cstddef>
#include <string>

#include "vault/wiped.h"

namespace cli {

// Where passwords come from. On a terminal each is typed without echo after a prompt on standard
// error; otherwise standard input is read line by line, the first line being the master password and
// the next ones what the command asks for after it, so scripts and tests can drive every command.
// Either way standard input is read with read(2), never through stdio, one byte at a time into a
// buffer that wipes itself: no copy of a password stays in a stdio buffer, and the lines after the
// one a prompt needs stay in the pipe, for what runs next.
class SecretInput {
public:
    SecretInput();

    // The next password; `what` names it in the prompt and in the error when input runs out.
    vault::Wiped read(const std::string& what);
    // A password being set: on a terminal it is typed twice and both must agree.
    vault::Wiped read_new(const std::string& what);

    // Everything left on standard input once the passwords have been read (a file given as "-"), up
    // to `limit` bytes; more is refused, naming `what`.
    vault::Wiped read_remaining(std::size_t limit, const std::string& what);

private:
    vault::Wiped read_from_terminal(const std::string& prompt);
    vault::Wiped read_line(const std::string& what);

    bool terminal_;
};

}  // namespace cli
