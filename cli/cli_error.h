#pragma once

#include <stdexcept>
#include <string>

namespace cli {

// A failure the command reports as one line on standard error and exit status 1. Messages name what
// failed and why, never a secret.
class CliError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The command line itself is wrong: exit status 2.
class UsageError : public CliError {
public:
    using CliError::CliError;
};

}  // namespace cli
