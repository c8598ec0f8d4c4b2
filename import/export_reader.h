#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace importer {

// The exports the import understands. Auto tells them apart by the header or the document.
enum class Format {
    Auto,
    Tessarine,
    KeePassXC,
    KeePassXCXml,
    Bitwarden,
    BitwardenJson,
    Chrome,
    Firefox,
    ProtonPass,
    OnePassword,
    Apple,
    LastPass,
    ProtonPassJson,
    OnePassword4,
    OnePassword7,
    OnePassword7Mac,
    OnePassword1Pux,
    OnePassword1Pif,
    Enpass,
    Psono,
    Dashlane,
    DashlaneJson,
    NordPass,
    Keeper,
    KeeperJson,
    RoboForm,
    KeePass1,
    KeePassX,
};

// What an item of an export may hold that a record cannot, each counted once per item that had it.
enum class Dropped : std::size_t {
    Notes,
    Urls,  // only where a title is the service; without one the URL is the service
    Totp,
    Groups,
    Tags,
    CustomFields,
    Emails,  // an e-mail address beside a username, which is the one kept
    History,
    Attachments,
    Passkeys,
    Favourites,
    Expiry,
    SshKeys,  // an SSH key item, which is no login and is skipped
    Count,
};
using DropSet = std::bitset<static_cast<std::size_t>(Dropped::Count)>;

// One login of an export, as a record, with the line of the file its item starts on (from 1; 0 where
// the format has no lines to speak of).
struct ImportRow {
    std::size_t line = 0;
    std::string service;
    std::string username;
    std::string password;
};

// Why an item of an export is not imported.
enum class Skipped { NotLogin, InTrash };

// Where a reader yields what it finds, in file order.
class RowSink {
public:
    virtual ~RowSink() = default;
    virtual void row(ImportRow&& row, const DropSet& dropped) = 0;
    virtual void skipped(Skipped why) = 0;
    // What an item that yields no row held that the records cannot (an SSH key, say): counted, not kept.
    virtual void lost(const DropSet& held) = 0;
};

// Sets `kind` when `value` is not empty.
inline void drop_if(DropSet& dropped, Dropped kind, std::string_view value) {
    if (!value.empty()) {
        dropped.set(static_cast<std::size_t>(kind));
    }
}
inline void drop_if(DropSet& dropped, Dropped kind, bool held) {
    if (held) {
        dropped.set(static_cast<std::size_t>(kind));
    }
}

// Whether a URL beside a title that is the service says nothing more: the same text, its scheme
// ("https://") and trailing slashes aside.
bool url_adds_nothing(std::string_view service, std::string_view url);

// An export file as the readers see it: its text (UTF-8 checked, byte order mark removed; for a ZIP
// archive, that of the export document it holds) and, for a text that is neither JSON nor XML, its
// first CSV record.
struct ExportFile {
    enum class Kind { Csv, Json, Xml };
    std::string_view text;
    Kind kind = Kind::Csv;
    std::vector<std::string> header;  // empty unless Csv
};

// The reader of one exporter's files. It recognises them by their exact header line or by the
// structure of their document, never by a part of it, and reads every item into the sink. It throws
// ImportError naming the line (or the item) of anything it cannot read.
class ExportReader {
public:
    virtual ~ExportReader() = default;
    virtual Format format() const = 0;
    // The name --format takes, and the one messages use ("KeePassXC XML").
    virtual std::string_view name() const = 0;
    virtual std::string_view title() const = 0;
    virtual bool recognises(const ExportFile& file) const = 0;
    virtual void read(const ExportFile& file, RowSink& sink) const = 0;
};

}  // namespace importer
