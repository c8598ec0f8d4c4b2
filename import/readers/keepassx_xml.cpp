// KeePassX 0.4's XML export: <!DOCTYPE KEEPASSX_DATABASE><database>, groups nested in it, each with
// its <title> and entries <entry> of <title>, <username>, <password>, <url>, <comment> (line breaks
// written as <br/>), <expire> ("Never" or a time) and an attachment's <bindesc> and <bin>. Read with
// expat; a document type with declarations of its own is refused, as it may declare entities.

#include <optional>

#include "import/import_limits.h"
#include "import/readers/expat_reading.h"
#include "import/readers/readers.h"

namespace importer::readers {
namespace {

// Follows the open elements in path_ and collects one entry at a time: start() opens entry_, end()
// fills its fields as their elements close, and yield() sends it to the sink at </entry>. entry_
// is empty between entries, which is how a group's own <title> is told from an entry's.
class KeePassXDocument : public ExpatReading {
public:
    KeePassXDocument(std::string_view text, RowSink* sink) : document_(text), sink_(sink) {}

    // Reads the document into the sink; without one, reads only as far as telling whether it is one.
    bool read() {
        const auto fault = parse(document_, [](XML_Parser parser) {
            XML_SetStartDoctypeDeclHandler(parser, &KeePassXDocument::on_doctype);
            XML_SetEntityDeclHandler(parser, &KeePassXDocument::on_entity);
        });
        // The fault is ignored here, because stopping early on purpose also makes parse() return
        // one. is_keepassx_ stays false if the parse ended before a child of the root was seen.
        if (!sink_) {
            return is_keepassx_;
        }
        if (fault) {
            throw *fault;
        }
        return true;
    }

private:
    static KeePassXDocument* of(void* self) {
        // parse() registers the pointer as an ExpatReading*, so the void* has to go back to that
        // type before the downcast.
        return static_cast<KeePassXDocument*>(static_cast<ExpatReading*>(self));
    }
    static void on_doctype(void* self, const XML_Char*, const XML_Char*, const XML_Char*,
                           int internal_subset) {
        // Nonzero when the document type has a [...] part; the plain <!DOCTYPE KEEPASSX_DATABASE>
        // passes.
        if (internal_subset) {
            of(self)->stop("a document type with declarations, which KeePassX never writes");
        }
    }
    static void on_entity(void* self, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                          const XML_Char*, const XML_Char*, const XML_Char*) {
        of(self)->stop("an entity declaration, which KeePassX never writes");
    }

    void start(std::string_view name, const XML_Char**) override {
        // Pushed before the checks, so path_.size() is the depth of this element, 1 for the root,
        // and parent() is the one before it.
        path_.emplace_back(name);
        if (path_.size() > limits::kNesting) {
            stop("elements nested more than " + std::to_string(limits::kNesting) + " deep");
            return;
        }
        if (path_.size() == 1 && name != "database") {
            stop("the document is no KeePassX export: its root is <" + std::string(name) + ">");
        } else if (path_.size() == 2) {
            // Without a sink the parse stops at the root's first child. No entry has been opened
            // by then, so yield() is not reached with a null sink_.
            is_keepassx_ = name == "group";  // enough to tell it by
            if (!sink_) {
                stop_here();
            }
        }
        if (name == "entry" && parent() == "group") {
            entry_ = Entry{static_cast<std::size_t>(XML_GetCurrentLineNumber(parser())), {}, {}, {}, {}};
            dropped_.reset();
        } else if (name == "br" && parent() == "comment") {
            // The text is kept, not cleared, so that one<br/>two in a comment becomes two lines of
            // a single text.
            element_text() += '\n';
            return;  // the comment's text goes on
        }
        if (name != "br") {
            element_text().clear();
        }
    }

    void end(std::string_view name) override {
        // A <br> must not take the text gathered so far, which belongs to the element around it.
        if (name == "br") {
            path_.pop_back();
            return;
        }
        std::string text = std::move(element_text());
        // A moved-from string has no specified content, so it is cleared before the next text is
        // appended.
        element_text().clear();
        path_.pop_back();
        // path_ is already popped, so its back is the parent of the element closing. For </title>
        // in an entry that is "entry" and the field is stored below; for </entry> it is the group,
        // and the entry is yielded.
        if (!entry_ || path_.empty() || path_.back() != "entry") {
            if (name == "entry" && entry_) {
                yield();
            }
            return;
        }
        std::string* field = name == "title"      ? &entry_->title
                             : name == "username" ? &entry_->username
                             : name == "password" ? &entry_->password
                             : name == "url"      ? &entry_->url
                                                  : nullptr;
        if (field) {
            *field = std::move(text);
        }
        // The text is still whole here for these names: it was moved away only for the four that
        // have a field.
        drop_if(dropped_, Dropped::Notes, name == "comment" && !text.empty());
        drop_if(dropped_, Dropped::Expiry, name == "expire" && !text.empty() && text != "Never");
        drop_if(dropped_, Dropped::Attachments, (name == "bindesc" || name == "bin") && !text.empty());
    }

    void yield() {
        drop_if(dropped_, Dropped::Groups, true);  // every entry is in a group of the person's
        std::string service = entry_->title;
        if (service.empty()) {
            // The URL takes the place of a missing title, so it is not dropped; beside a title it
            // is dropped if it adds something.
            service = std::move(entry_->url);
        } else {
            drop_if(dropped_, Dropped::Urls, !url_adds_nothing(service, entry_->url));
        }
        sink_->row(
            {entry_->line, std::move(service), std::move(entry_->username), std::move(entry_->password)},
            dropped_);
        entry_.reset();
    }

    std::string_view parent() const {
        // The root has no parent and gives an empty name, which equals none of the names compared
        // with it.
        return path_.size() > 1 ? std::string_view(path_[path_.size() - 2]) : std::string_view();
    }

    struct Entry {
        std::size_t line;
        std::string title, username, password, url;
    };

    std::string_view document_;
    RowSink* sink_;
    std::vector<std::string> path_;
    std::optional<Entry> entry_;
    DropSet dropped_;
    bool is_keepassx_ = false;
};

class KeePassX : public ExportReader {
    Format format() const override { return Format::KeePassX; }
    std::string_view name() const override { return "keepassx"; }
    std::string_view title() const override { return "KeePassX 0.4 XML"; }
    bool recognises(const ExportFile& file) const override {
        // The kind is checked first, so files of other kinds are never given to expat.
        return file.kind == ExportFile::Kind::Xml && KeePassXDocument(file.text, nullptr).read();
    }
    void read(const ExportFile& file, RowSink& sink) const override {
        KeePassXDocument(file.text, &sink).read();
    }
};

}  // namespace

const ExportReader& keepassx() {
    static const KeePassX reader;
    return reader;
}

}  // namespace importer::readers
