// KeePassXC's XML export (keepassxc-cli export --format xml and the window's), recognised by its
// root element, <KeePassFile>.

#include <expat.h>

#include <memory>

#include "import/readers/keepassxc.h"
#include "import/readers/readers.h"

namespace importer::readers {
namespace {

class KeePassXCXml : public ExportReader {
    Format format() const override { return Format::KeePassXCXml; }
    std::string_view name() const override { return "keepassxc-xml"; }
    std::string_view title() const override { return "KeePassXC XML"; }
    bool recognises(const ExportFile& file) const override {
        // The kind is tested first, so expat runs only on files already taken for XML.
        return file.kind == ExportFile::Kind::Xml && root_element(file.text) == "KeePassFile";
    }
    void read(const ExportFile& file, RowSink& sink) const override {
        // yield_entries runs this source twice, first to look for references and add up sizes,
        // then for the rows or the table, so each call parses the text anew. A fault in the
        // document thus surfaces in the first pass, before a row reaches the sink.
        yield_entries([&file](const EachEntry& each) { read_keepass_xml(file.text, each); }, sink);
    }

    // The name of the document's first element, read by expat up to there.
    static std::string root_element(std::string_view text) {
        struct First {
            XML_Parser parser;
            std::string name;
        };
        const std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser(XML_ParserCreate("UTF-8"),
                                                                                  &XML_ParserFree);
        First first{parser.get(), {}};
        XML_SetUserData(parser.get(), &first);
        XML_SetStartElementHandler(parser.get(), [](void* data, const XML_Char* name, const XML_Char**) {
            auto* f = static_cast<First*>(data);
            // The name is copied because expat's pointer holds only during the call.
            f->name = name;
            XML_StopParser(f->parser, XML_FALSE);
        });
        // The status is ignored: stopping the parser makes this call report an error even on
        // success, and text that fails before its first element leaves the name empty, which
        // matches no root.
        XML_Parse(parser.get(), text.data(), static_cast<int>(text.size()), XML_TRUE);
        return first.name;
    }
};

}  // namespace

const ExportReader& keepassxc_xml() {
    static const KeePassXCXml reader;
    return reader;
}

}  // namespace importer::readers
