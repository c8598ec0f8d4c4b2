/*
 * Helpers for readers of JSON exports: some stream a text to judge or check it, the others pull
 * values out of a parsed item. text_at() throws on a value of the wrong type, while string_at(),
 * number_is() and array_at() treat it as absent, which suits telling formats apart. The last two
 * build a row's parts and record what is dropped.
 */
#include "import/readers/json_export.h"

#include <algorithm>

#include "import/csv.h"
#include "import/import_error.h"

namespace importer::readers {

namespace {

// Thrown from a stream's callback once its first items have said enough.
struct SeenEnough {};

}  // namespace

FirstItems first_items(std::string_view text, const ItemPath& items_at, const ShapeOf& shape,
                       std::size_t kept_depth) {
    FirstItems seen;
    bool& foreign = seen.foreign;
    const auto each = [&](json&& item, std::size_t, const JsonPlace& where) {
        const Shape of = shape(item, where);
        foreign = foreign || of == Shape::Foreign;
        seen.counted += of == Shape::Theirs ? 1 : 0;
        // Checked after each item, so 15 of the reader's and then a foreign one is a refusal,
        // while a foreign one after the 16th is never seen. Uncounted items do not bring the end
        // nearer. Leaving by the exception keeps seen.document empty.
        if (foreign || seen.counted == kShapeItems) {
            throw SeenEnough{};
        }
    };
    try {
        seen.document = stream_json(text, items_at, each, kept_depth);
    } catch (const SeenEnough&) {
    }
    seen.of_shape = !foreign && seen.counted > 0;
    return seen;
}

void check_json(std::string_view text) {
    stream_json(
        text, {}, [](json&&, std::size_t, const JsonPlace&) {}, 0);
}

json bounded_object(std::string_view text, std::size_t first_line) {
    try {
        return stream_json(text, {}, [](json&&, std::size_t, const JsonPlace&) {});
    } catch (const ImportError& e) {  // its line is counted within the text: count it in the file
        if (!e.line()) {
            throw;
        }
        const std::string_view what = e.what();
        throw ImportError(first_line - 1 + *e.line(), std::string(what.substr(what.find(": ") + 2)));
    }
}

std::string text_at(const json& object, const char* key, const std::string& where) {
    if (!object.is_object() || !object.contains(key) || object[key].is_null()) {
        return {};
    }
    if (!object[key].is_string()) {
        throw ImportError(where + ": \"" + key + "\" is not text");
    }
    return object[key].get<std::string>();
}

bool holds_some(const json& object, const char* key) {
    if (!object.is_object() || !object.contains(key)) {
        return false;
    }
    const json& value = object[key];
    // nlohmann's empty() is false for any string, so "" needs its own comparison. Text such as "0"
    // or "false" counts as something.
    return !(value.is_null() || value.empty() || value == false || value == 0 || value == "");
}

// The result refers into `object`, or to a shared null, so it is valid only as long as the object
// is.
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
    // A number written 1.0 is a float and does not match 1, nor does the text "1".
    return value.is_number_integer() && value.get<long long>() == number;
}

const json& array_at(const json& object, const char* key) {
    static const json none = json::array();
    return object.is_object() && object.contains(key) && object[key].is_array() ? object[key] : none;
}

ImportRow titled_item(std::string title, const std::vector<std::string>& urls, std::string username,
                      std::string password, DropSet& dropped) {
    // The title is settled before the URLs are compared, so with no title the first URL stands in
    // for it and the remaining ones are measured against that. No URLs means no drop.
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
    // An address equal to the username loses nothing, so it is not recorded as dropped.
    drop_if(dropped, Dropped::Emails, !email.empty() && email != username);
    return username;
}

}  // namespace importer::readers
