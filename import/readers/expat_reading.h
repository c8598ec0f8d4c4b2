#pragma once

// An XML export read with expat as untrusted input, as the XML readers share it: each element's text
// no longer than a value may be, the first fault kept with its line (the parser stops there, and
// nothing more is read), and expat's own complaint where the text is not XML.

#include <expat.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "import/import_error.h"

namespace importer::readers {

class ExpatReading {
public:
    ExpatReading() = default;
    ExpatReading(const ExpatReading&) = delete;
    ExpatReading& operator=(const ExpatReading&) = delete;
    virtual ~ExpatReading() = default;

protected:
    // Parses `document` whole: start() and end() as elements open and close, their text added to
    // element_text(); `declare` sets the reader's own further handlers (their user data is this reading).
    // Returns the first fault: one the reader stopped at, or else expat's, "not XML: ...".
    std::optional<ImportError> parse(std::string_view document,
                                     const std::function<void(XML_Parser)>& declare = {});
    virtual void start(std::string_view name, const XML_Char** attributes) = 0;
    virtual void end(std::string_view name) = 0;

    std::string& element_text() { return element_text_; }
    XML_Parser parser() const { return parser_; }
    ImportError at_line(const std::string& what) const;
    // The first fault, on the line being read; the parser stops.
    void stop(const std::string& what);
    // Stops the parser with no fault: the reader has read what it wanted.
    void stop_here();

private:
    static void on_start(void* self, const XML_Char* name, const XML_Char** attributes);
    static void on_end(void* self, const XML_Char* name);
    static void on_text(void* self, const XML_Char* text, int length);

    XML_Parser parser_ = nullptr;
    std::optional<ImportError> fault_;
    std::string element_text_;
};

}  // namespace importer::readers
