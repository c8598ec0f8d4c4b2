#include "cli/readers/json_export.h"

#include <algorithm>

#include "cli/cli_error.h"
#include "cli/csv.h"

namespace cli::readers {

json parse_json(std::string_view text, std::size_t first_line) {
    try {
        return json::parse(text);
    } catch (const json::parse_error& e) {
        const std::size_t line =
            line_at(text, e.byte > 0 ? std::min<std::size_t>(e.byte - 1, text.size()) : 0);
        throw CliError("line " + std::to_string(first_line - 1 + line) + ": not JSON");
    } catch (const json::out_of_range&) {  // a number beyond a double; its text is not repeated
        throw CliError("the JSON document holds a number too large to read");
    }
}

const json& parsed_json(const ExportFile& file) {
    if (!file.json_parsed) {
        file.json_parsed = true;
        file.json = std::make_shared<const json>(parse_json(file.text));
    }
    if (!file.json) {  // a parse that failed before: fail the same way
        parse_json(file.text);
    }
    return *file.json;
}

const json* json_document(const ExportFile& file) {
    if (file.kind != ExportFile::Kind::Json) {
        return nullptr;
    }
    try {
        return &parsed_json(file);
    } catch (const CliError&) {
        return nullptr;
    }
}

std::string text_at(const json& object, const char* key, const std::string& where) {
    if (!object.is_object() || !object.contains(key) || object[key].is_null()) {
        return {};
    }
    if (!object[key].is_string()) {
        throw CliError(where + ": \"" + key + "\" is not text");
    }
    return object[key].get<std::string>();
}

bool holds_some(const json& object, const char* key) {
    if (!object.is_object() || !object.contains(key)) {
        return false;
    }
    const json& value = object[key];
    return !(value.is_null() || value.empty() || value == false || value == 0 || value == "");
}

const json& member(const json& object, const char* key) {
    static const json none;
    if (!object.is_object()) {
        return none;
    }
    const auto it = object.find(key);
    return it == object.end() ? none : *it;
}

std::string string_at(const json& object, const char* key) {
    const json& value = member(object, key);
    return value.is_string() ? value.get<std::string>() : std::string();
}

bool number_is(const json& object, const char* key, long long number) {
    const json& value = member(object, key);
    return value.is_number_integer() && value.get<long long>() == number;
}

const json& array_at(const json& object, const char* key) {
    static const json none = json::array();
    return object.is_object() && object.contains(key) && object[key].is_array() ? object[key] : none;
}

bool all_items_have(const json& items, std::initializer_list<const char*> keys) {
    return items.is_array() && !items.empty() &&
           std::all_of(items.begin(), items.end(), [&keys](const json& item) {
               return item.is_object() && std::all_of(keys.begin(), keys.end(), [&item](const char* key) {
                          return item.contains(key);
                      });
           });
}

ImportRow titled_item(std::string title, const std::vector<std::string>& urls, std::string username,
                      std::string password, DropSet& dropped) {
    if (title.empty() && !urls.empty()) {
        title = urls.front();
    }
    drop_if(dropped, Dropped::Urls, std::any_of(urls.begin(), urls.end(), [&title](const std::string& url) {
                return !url_adds_nothing(title, url);
            }));
    return {0, std::move(title), std::move(username), std::move(password)};
}

std::string username_or_email(std::string username, std::string email, DropSet& dropped) {
    if (username.empty()) {
        return email;
    }
    drop_if(dropped, Dropped::Emails, !email.empty() && email != username);
    return username;
}

}  // namespace cli::readers
