#pragma once

#include <cstddef>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "import/export_reader.h"
#include "import/json_stream.h"

// What the JSON readers share: a look at a document's first items, and the messages for what is not
// in them. Every document is streamed (json_stream.h), never parsed whole.
namespace importer::readers {

using nlohmann::json;

// What an item streamed says of the format of its document.
enum class Shape {
    Theirs,     // an item of the reader's format
    Foreign,    // an item it never writes: the document is not of that format
    Uncounted,  // an item that tells neither (another kind of item, an empty folder)
};
using ShapeOf = std::function<Shape(const json& item, const JsonPlace& where)>;

// What the first items of a document (up to kShapeItems of them) say of its format.
struct FirstItems {
    bool of_shape = false;         // at least one of them the reader's, none foreign
    bool foreign = false;          // one of them not the reader's
    std::size_t counted = 0;       // those of the reader's shape
    std::optional<json> document;  // the rest of the document, down to kept_depth, when read to its end
};
inline constexpr std::size_t kShapeItems = 16;
// Streams the text's items at `items_at` until one is foreign or kShapeItems are the reader's. Throws
// ImportError naming the line of text that is not JSON, or beyond a cap, before that: no reader could
// read it.
FirstItems first_items(std::string_view text, const ItemPath& items_at, const ShapeOf& shape,
                       std::size_t kept_depth = 1);

// Throws ImportError naming the line of text that is not JSON, or beyond a cap; reads it to its end.
void check_json(std::string_view text);
// One JSON object (1PIF holds several, one after another), streamed under the caps of one item;
// throws ImportError naming the line, counted from `first_line`.
json bounded_object(std::string_view text, std::size_t first_line);

// The text under `key`, empty for none or null; anything else is an error naming `where` ("item 3").
std::string text_at(const json& object, const char* key, const std::string& where);
// Whether `key` holds something: not missing, null, false, 0, "" or empty.
bool holds_some(const json& object, const char* key);
// The value under `key`, null where the object has none (or is no object).
const json& member(const json& object, const char* key);
// The text under `key`, empty where it is missing or not text; for what only tells items apart.
std::string string_at(const json& object, const char* key);
// Whether the value under `key` is the number `number`.
bool number_is(const json& object, const char* key, long long number);
// The array under `key`, or an empty one.
const json& array_at(const json& object, const char* key);

// The row of an item whose title (possibly empty) is the service, else its first URL, and what of
// its URLs that drops: any that says more than the service.
ImportRow titled_item(std::string title, const std::vector<std::string>& urls, std::string username,
                      std::string password, DropSet& dropped);
// The username, else the e-mail address; an address beside a different username is dropped.
std::string username_or_email(std::string username, std::string email, DropSet& dropped);

}  // namespace importer::readers
