// The KeePass 2 XML document of KeePassXC's export, read with expat: groups nested from the root
// group, each entry's fields as Key/Value strings, its earlier versions under History. An entry's
// values are plain text in an export (Protected="True" values are those of a database's inner
// stream, which no export holds).

#include <expat.h>

#include <cstring>
#include <optional>

#include "import/import_error.h"
#include "import/import_limits.h"
#include "import/readers/expat_reading.h"
#include "import/readers/keepassxc.h"
#include "vault/base64.h"

namespace importer::readers {
namespace {

constexpr std::string_view kNoUuid = "AAAAAAAAAAAAAAAAAAAAAA==";

// Two upper-case digits a byte, the high half first: 0x4f becomes "4F". Text that does not decode
// gives an empty string, and the entry then counts as one without a UUID.
std::string hex_of_uuid(std::string_view base64) {
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    if (const auto bytes = vault::base64_url_decode(base64)) {
        for (const std::uint8_t b : *bytes) {
            hex += digits[b >> 4];
            hex += digits[b & 15];
        }
    }
    return hex;
}

struct Group {
    bool in_recycle_bin = false;
};

// Builds one entry at a time while expat walks the document. The stack of open element names tells
// start() and end() where they are, the stack of open groups tells whether an entry is in the
// recycle bin, and each entry is handed on at its end tag. The text and the callback are borrowed
// and must outlive read().
class XmlDocument : public ExpatReading {
public:
    XmlDocument(std::string_view text, const EachEntry& each) : text_(text), each_(each) {}

    void read() {
        const auto fault = parse(text_, [](XML_Parser parser) {
            XML_SetStartDoctypeDeclHandler(parser, &XmlDocument::on_doctype);
        });
        if (fault) {
            throw *fault;
        }
    }

private:
    static void on_doctype(void* self, const XML_Char*, const XML_Char*, const XML_Char*, int) {
        // The user data is cast to the base first and then down, since a void pointer is to be
        // turned back into the type it was made from.
        static_cast<XmlDocument*>(static_cast<ExpatReading*>(self))
            ->stop("a document type declaration, which KeePassXC never writes");
    }

    // A view of the element's own name: a conditional of a string and "" would make a temporary string.
    std::string_view parent() const {
        // Counts on the element itself still being on top of the path, which is why start() pushes
        // before it asks and end() pops last.
        return path_.size() > 1 ? std::string_view(path_[path_.size() - 2]) : std::string_view();
    }

    void start(std::string_view name, const XML_Char** attributes) override {
        path_.emplace_back(name);
        // Cleared at each start and end tag, so that a leaf element ends with its own text and
        // none of its neighbours'.
        element_text().clear();
        if (path_.size() > limits::kNesting) {
            stop("elements nested more than " + std::to_string(limits::kNesting) + " deep");
        } else if (path_.size() == 1 && name != "KeePassFile") {
            stop("the document is no KeePass XML export: its root is <" + std::string(name) + ">");
        } else if (history_depth_ > 0) {
            // Tested ahead of the entry and group cases, so that an earlier version inside History
            // does not open a new entry over the current one. Counting nested History elements
            // lets only the outermost end tag leave this state.
            history_depth_ += name == "History" ? 1 : 0;
        } else if ((name == "Entry" || name == "Group") && parent() == "Group" && groups_.empty()) {
            // Only the groups under <Root> are the database's: an entry or group in another has none.
            stop("<" + std::string(name) +
                 "> in a group outside the database's <Root>, which KeePassXC never "
                 "writes");
        } else if (name == "Group" && (parent() == "Root" || parent() == "Group")) {
            // A subgroup copies its parent's mark as it opens, so everything below the bin counts
            // as in it. This needs the parent's UUID or Name to come before its subgroups.
            groups_.push_back({!groups_.empty() && groups_.back().in_recycle_bin});
        } else if (name == "Entry" && parent() == "Group") {
            entry_ = KeePassEntry{};
            entry_->line = static_cast<std::size_t>(XML_GetCurrentLineNumber(parser()));
        } else if (entry_ && name == "History") {
            history_depth_ = 1;
        } else if (entry_ && name == "Binary" && parent() == "Entry") {
            entry_->dropped.set(static_cast<std::size_t>(Dropped::Attachments));
        } else if (entry_ && name == "Value" && parent() == "String") {
            // expat passes names and values in turn, with a null after the last pair.
            for (const XML_Char** a = attributes; *a; a += 2) {
                if (std::strcmp(a[0], "Protected") == 0 && std::strcmp(a[1], "True") == 0) {
                    stop(
                        "a value encrypted by the database (Protected=\"True\"): this is no export; use "
                        "keepassxc-cli export --format xml");
                }
            }
        }
    }

    void end(std::string_view name) override {
        std::string text = std::move(element_text());
        // A string moved from is left in an unspecified state, so it is cleared before expat's
        // next text is gathered.
        element_text().clear();
        const std::string_view up = parent();
        if (history_depth_ > 0) {
            if (name == "Entry" && up == "History") {
                // Set by an entry within History, so an empty History element drops nothing. The
                // fields of that earlier version are passed over in this branch and cannot
                // overwrite the current ones.
                entry_->dropped.set(static_cast<std::size_t>(Dropped::History));
            }
            history_depth_ -= name == "History" ? 1 : 0;
        } else if (name == "RecycleBinUUID" && up == "Meta") {
            // Read before the groups, as each group is compared when its own UUID ends. The value
            // for no bin becomes empty, which lets the test by name below take over.
            recycle_bin_ = text == kNoUuid ? "" : text;
        } else if (name == "UUID" && up == "Group") {
            // Without the second test, a group with an empty UUID would match when Meta names no
            // bin.
            mark_recycle_bin(text == recycle_bin_ && !recycle_bin_.empty());
        } else if (name == "Name" && up == "Group") {
            // Without a recycle bin named in Meta, KeePassXC's is the group of that name under the root.
            mark_recycle_bin(recycle_bin_.empty() && groups_.size() == 2 && text == "Recycle Bin");
        } else if (name == "Group" && (up == "Root" || up == "Group")) {
            // The parents are those start() pushes for, so pushes and pops stay in pairs.
            groups_.pop_back();
        } else if (entry_) {
            end_in_entry(name, up, std::move(text));
        }
        path_.pop_back();
    }

    void end_in_entry(std::string_view name, std::string_view up, std::string text) {
        if (name == "UUID" && up == "Entry") {
            entry_->uuid = hex_of_uuid(text);
        } else if (name == "Expires" && up == "Times") {
            drop_if(Dropped::Expiry, text == "True");
        } else if (name == "Tags" && up == "Entry") {
            drop_if(Dropped::Tags, !text.empty());
        } else if (name == "Key" && up == "String") {
            // Key and Value are held until their String ends, so they may come in either order.
            key_ = std::move(text);
        } else if (name == "Value" && up == "String") {
            value_ = std::move(text);
        } else if (name == "String" && up == "Entry") {
            keep_string();
        } else if (name == "Entry") {
            // An entry opens only inside a group, so back() exists here.
            entry_->in_recycle_bin = groups_.back().in_recycle_bin;
            // The root group alone makes the size 1, so an entry directly in it loses nothing; one
            // in a subgroup, at size 2, loses its group.
            drop_if(Dropped::Groups, groups_.size() > 1);
            each_(std::move(*entry_));
            // The optional still holds an entry after the move; without the reset, later elements
            // would be taken for parts of it.
            entry_.reset();
        }
    }

    void keep_string() {
        std::string* standard = key_ == "Title"      ? &entry_->title
                                : key_ == "UserName" ? &entry_->username
                                : key_ == "Password" ? &entry_->password
                                : key_ == "URL"      ? &entry_->url
                                : key_ == "Notes"    ? &entry_->notes
                                                     : nullptr;
        // A standard key that comes twice keeps the later value.
        if (standard) {
            *standard = std::move(value_);
            return;
        }
        // KeePassXC keeps a TOTP as the attribute "otp" (older versions as "TOTP Seed" and "TOTP Settings").
        const bool totp = key_ == "otp" || key_ == "TOTP Seed" || key_ == "TOTP Settings";
        const bool passkey = key_.starts_with("KPEX_PASSKEY_");
        // Recorded even when the value is empty, since the attribute itself is lost. The value is
        // kept all the same, so that references searching further attributes can find it.
        drop_if(totp ? Dropped::Totp : passkey ? Dropped::Passkeys : Dropped::CustomFields, true);
        // Equality is enough, as values are added one at a time.
        if (entry_->other_values.size() == limits::kItemValues) {
            stop("an entry with more than " + std::to_string(limits::kItemValues) + " attributes");
            return;
        }
        entry_->other_values.push_back(std::move(value_));
    }

    void mark_recycle_bin(bool is_bin) {
        if (is_bin && !groups_.empty()) {  // empty for the group outside <Root> that holds nothing
            // The mark is only set here, not cleared, so a group that inherited it keeps it
            // whatever its own UUID.
            groups_.back().in_recycle_bin = true;
        }
    }
    void drop_if(Dropped kind, bool dropped) {
        if (dropped) {
            entry_->dropped.set(static_cast<std::size_t>(kind));
        }
    }

    std::string_view text_;
    std::vector<std::string> path_;
    // As base64 text, just as Meta gives it; empty when no bin is named.
    std::string recycle_bin_;
    // The open groups under Root, the innermost last, so its size is the depth.
    std::vector<Group> groups_;
    std::optional<KeePassEntry> entry_;
    int history_depth_ = 0;
    std::string key_, value_;
    const EachEntry& each_;
};

}  // namespace

// Entries are handed over as they close, so when a fault is thrown, `each` has already had the
// entries before it.
void read_keepass_xml(std::string_view text, const EachEntry& each) {
    XmlDocument(text, each).read();
}

}  // namespace importer::readers
