#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "import/formats.h"
#include "vault/database.h"

// Each subcommand of tessarine-cli, run in the working directory the vault is taken from. They print
// their results on standard output and throw CliError (or UsageError) for every failure.
namespace cli {

void profile_add(const std::string& name);

// Commands that name a record take its id or its service name (record_lookup.h). `json`: one JSON
// document on standard output in place of the lines.
void list_records(const std::string& profile, bool json);
void search_records(const std::string& profile, const std::string& text, bool json);
void show_record(const std::string& profile, const std::string& record, bool show_password, bool json);
void add_record(const std::string& profile, const std::string& service, const std::string& username,
                bool generate);

struct RecordChange {
    std::optional<std::string> service;
    std::optional<std::string> username;
    bool read_password = false;
    bool generate_password = false;
};
void edit_record(const std::string& profile, const std::string& record, const RecordChange& change);
void remove_record(const std::string& profile, const std::string& record);

struct ClipChoice {
    bool username = false;  // else the password
    unsigned seconds = 10;  // 0: never cleared
};
// Returns the exit status: 128 + the signal's number when a signal ended the wait.
int clip(const std::string& profile, const std::string& record, const ClipChoice& choice);

// --strict refuses, before anything is written, a file of which anything would not be kept.
struct ImportOptions {
    importer::Format format = importer::Format::Auto;
    bool strict = false;
};
// `file` "-" is standard input, after the master password; `output` "-" (or none) standard output.
void import_file(const std::string& profile, const std::string& file, const ImportOptions& options);
// Both go on past a record that does not open, name it on standard error and return false.
bool export_records(const std::string& profile, const std::string& output, bool force);
bool analyze(const std::string& profile, bool json);
// The records whose password is in a Pwned Passwords list (a sorted file or a folder of range files),
// with how often it was seen there; never a password or a hash. As analyze past a record that does not
// open.
bool analyze_breached(const std::string& profile, const std::string& list_path, bool json);
// Returns whether the vault is sound.
bool check(bool json);

}  // namespace cli
