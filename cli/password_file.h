#pragma once

#include <string>

#include "vault/wiped.h"

namespace cli {

// The first line of `path` (without "\n" or "\r\n"), read as standard input is (line_buffer.h). Refused
// unless the file is a regular file of the user's own that no one else may read or write, as ssh treats a
// private key: a password file others can read is a password they know.
vault::Wiped read_password_file(const std::string& path);

// Where the master password comes from: this file when set (--password-file), else standard input
// or the terminal.
void set_master_password_file(std::string path);
const std::string& master_password_file();

}  // namespace cli
