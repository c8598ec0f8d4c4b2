#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "cli/export_reader.h"

// What the JSON readers share: one parse of the document, and the messages for what is not in it.
namespace cli::readers {

using nlohmann::json;

// The JSON document of the file, parsed on the first call; null for text that is not one JSON document.
const json* json_document(const ExportFile& file);
// The same, throwing CliError naming the line for text that is not JSON.
const json& parsed_json(const ExportFile& file);
// One JSON document (1PIF holds several); throws CliError naming the line, counted from `first_line`.
json parse_json(std::string_view text, std::size_t first_line = 1);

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
// Whether every element of a non-empty array is an object with each of `keys`.
bool all_items_have(const json& items, std::initializer_list<const char*> keys);

// The row of an item whose title (possibly empty) is the service, else its first URL, and what of
// its URLs that drops: any that says more than the service.
ImportRow titled_item(std::string title, const std::vector<std::string>& urls, std::string username,
                      std::string password, DropSet& dropped);
// The username, else the e-mail address; an address beside a different username is dropped.
std::string username_or_email(std::string username, std::string email, DropSet& dropped);

}  // namespace cli::readers
