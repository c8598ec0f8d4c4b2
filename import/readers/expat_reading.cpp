/*
 * Runs an expat parse over a whole document and passes its elements to a derived reader. The
 * static handlers get the reading back from expat's user data; text gathers in element_text_ until
 * the reader clears it, and the first fault is kept in fault_. Neither is reset by parse(), so use
 * a new object for each document.
 */
#include "import/readers/expat_reading.h"

#include <memory>

#include "import/import_limits.h"

namespace importer::readers {

std::optional<ImportError> ExpatReading::parse(std::string_view document,
                                               const std::function<void(XML_Parser)>& declare) {
    const std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser(XML_ParserCreate("UTF-8"),
                                                                              &XML_ParserFree);
    parser_ = parser.get();
    XML_SetUserData(parser_, this);
    XML_SetElementHandler(parser_, &ExpatReading::on_start, &ExpatReading::on_end);
    XML_SetCharacterDataHandler(parser_, &ExpatReading::on_text);
    if (declare) {
        declare(parser_);
    }
    const bool parsed =
        XML_Parse(parser_, document.data(), static_cast<int>(document.size()), XML_TRUE) == XML_STATUS_OK;
    // A fault kept by stop() goes first: stopping makes XML_Parse fail as well, and expat's
    // message would then speak only of an aborted parse.
    std::optional<ImportError> fault = fault_;
    if (!parsed && !fault) {
        fault = at_line("not XML: " + std::string(XML_ErrorString(XML_GetErrorCode(parser_))));
    }
    parser_ = nullptr;
    return fault;
}

ImportError ExpatReading::at_line(const std::string& what) const {
    return ImportError(XML_GetCurrentLineNumber(parser_), what);
}

void ExpatReading::stop(const std::string& what) {
    if (!fault_) {
        fault_ = at_line(what);
        XML_StopParser(parser_, XML_FALSE);
    }
}

// As no fault is kept, parse() then returns expat's abort message; a reader that stops here has to
// disregard it, as KeePassXDocument does without a sink.
void ExpatReading::stop_here() {
    XML_StopParser(parser_, XML_FALSE);
}

void ExpatReading::on_start(void* self, const XML_Char* name, const XML_Char** attributes) {
    static_cast<ExpatReading*>(self)->start(name, attributes);
}

// Once stopped, expat may still report the end of the element it stopped in (at once, for one written
// <empty/>): nothing more is read then.
void ExpatReading::on_end(void* self, const XML_Char* name) {
    auto* reading = static_cast<ExpatReading*>(self);
    if (!reading->fault_) {
        reading->end(name);
    }
}

void ExpatReading::on_text(void* self, const XML_Char* text, int length) {
    auto* reading = static_cast<ExpatReading*>(self);
    // Expat may deliver one text in several pieces, so they are joined and the total is measured,
    // not the piece.
    reading->element_text_.append(text, static_cast<std::size_t>(length));
    if (reading->element_text_.size() > limits::kValueBytes) {
        reading->stop("a text longer than " + std::to_string(limits::kValueBytes >> 20) + " MiB");
    }
}

}  // namespace importer::readers
