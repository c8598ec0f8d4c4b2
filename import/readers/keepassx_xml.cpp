// KeePassX 0.4's XML export: <!DOCTYPE KEEPASSX_DATABASE><database>, groups nested in it, each with
// its <title> and entries <entry> of <title>, <username>, <password>, <url>, <comment> (line breaks
// written as <br/>), <expire> ("Never" or a time) and an attachment's <bindesc> and <bin>. Read with
// expat; a document type with declarations of its own is refused, as it may declare entities.

#include <expat.h>

#include <memory>
#include <optional>

#include "import/import_error.h"
#include "import/import_limits.h"
#include "import/readers/readers.h"

namespace importer::readers {
namespace {

class KeePassXDocument {
public:
    KeePassXDocument(std::string_view text, RowSink* sink) : document_(text), sink_(sink) {}

    // Reads the document into the sink; without one, reads only as far as telling whether it is one.
    bool read() {
        const std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser(XML_ParserCreate("UTF-8"),
                                                                                  &XML_ParserFree);
        parser_ = parser.get();
        XML_SetUserData(parser_, this);
        XML_SetElementHandler(parser_, &KeePassXDocument::on_start, &KeePassXDocument::on_end);
        XML_SetCharacterDataHandler(parser_, &KeePassXDocument::on_text);
        XML_SetStartDoctypeDeclHandler(parser_, &KeePassXDocument::on_doctype);
        XML_SetEntityDeclHandler(parser_, &KeePassXDocument::on_entity);
        const bool parsed = XML_Parse(parser_, document_.data(), static_cast<int>(document_.size()),
                                      XML_TRUE) == XML_STATUS_OK;
        if (!sink_) {
            return is_keepassx_;
        }
        if (error_) {
            throw *error_;
        }
        if (!parsed) {
            throw at_line("not XML: " + std::string(XML_ErrorString(XML_GetErrorCode(parser_))));
        }
        return true;
    }

private:
    static void on_start(void* self, const XML_Char* name, const XML_Char**) {
        static_cast<KeePassXDocument*>(self)->start(name);
    }
    static void on_end(void* self, const XML_Char* name) {
        auto* document = static_cast<KeePassXDocument*>(self);
        if (!document->error_) {
            document->end(name);
        }
    }
    static void on_text(void* self, const XML_Char* text, int length) {
        auto* document = static_cast<KeePassXDocument*>(self);
        document->text_.append(text, static_cast<std::size_t>(length));
        if (document->text_.size() > limits::kValueBytes) {
            document->stop("a text longer than " + std::to_string(limits::kValueBytes >> 20) + " MiB");
        }
    }
    static void on_doctype(void* self, const XML_Char*, const XML_Char*, const XML_Char*,
                           int internal_subset) {
        if (internal_subset) {
            static_cast<KeePassXDocument*>(self)->stop(
                "a document type with declarations, which KeePassX never writes");
        }
    }
    static void on_entity(void* self, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                          const XML_Char*, const XML_Char*, const XML_Char*) {
        static_cast<KeePassXDocument*>(self)->stop("an entity declaration, which KeePassX never writes");
    }

    void start(std::string_view name) {
        path_.emplace_back(name);
        if (path_.size() > limits::kNesting) {
            stop("elements nested more than " + std::to_string(limits::kNesting) + " deep");
            return;
        }
        if (path_.size() == 1 && name != "database") {
            stop("the document is no KeePassX export: its root is <" + std::string(name) + ">");
        } else if (path_.size() == 2) {
            is_keepassx_ = name == "group";  // enough to tell it by
            if (!sink_) {
                XML_StopParser(parser_, XML_FALSE);
            }
        }
        if (name == "entry" && parent() == "group") {
            entry_ = Entry{static_cast<std::size_t>(XML_GetCurrentLineNumber(parser_)), {}, {}, {}, {}};
            dropped_.reset();
        } else if (name == "br" && parent() == "comment") {
            text_ += '\n';
            return;  // the comment's text goes on
        }
        if (name != "br") {
            text_.clear();
        }
    }

    void end(std::string_view name) {
        if (name == "br") {
            path_.pop_back();
            return;
        }
        std::string text = std::move(text_);
        text_.clear();
        path_.pop_back();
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
        drop_if(dropped_, Dropped::Notes, name == "comment" && !text.empty());
        drop_if(dropped_, Dropped::Expiry, name == "expire" && !text.empty() && text != "Never");
        drop_if(dropped_, Dropped::Attachments, (name == "bindesc" || name == "bin") && !text.empty());
    }

    void yield() {
        drop_if(dropped_, Dropped::Groups, true);  // every entry is in a group of the person's
        std::string service = entry_->title;
        if (service.empty()) {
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
        return path_.size() > 1 ? std::string_view(path_[path_.size() - 2]) : std::string_view();
    }
    ImportError at_line(const std::string& what) const {
        return ImportError(XML_GetCurrentLineNumber(parser_), what);
    }
    void stop(const std::string& what) {
        if (!error_) {
            error_ = at_line(what);
            XML_StopParser(parser_, XML_FALSE);
        }
    }

    struct Entry {
        std::size_t line;
        std::string title, username, password, url;
    };

    std::string_view document_;
    RowSink* sink_;
    XML_Parser parser_ = nullptr;
    std::optional<ImportError> error_;
    std::vector<std::string> path_;
    std::string text_;
    std::optional<Entry> entry_;
    DropSet dropped_;
    bool is_keepassx_ = false;
};

class KeePassX : public ExportReader {
    Format format() const override { return Format::KeePassX; }
    std::string_view name() const override { return "keepassx"; }
    std::string_view title() const override { return "KeePassX 0.4 XML"; }
    bool recognises(const ExportFile& file) const override {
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
