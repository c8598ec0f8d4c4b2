#pragma once

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace importer {

// Where a streamed item was found: the keys (and, for arrays, the positions) that a "*" of its path
// stood for, in order.
using JsonPlace = std::vector<std::string>;

// Where a document's items are: the arrays reached from the root by the keys of `repeated` any number
// of times (none included), then by those of `then`; "*" stands for any key or position. At each place
// where the group may start again, a key that `repeated` begins with is taken for it. Psono's folders,
// which hold items and folders of their own, are {"folders", "*"} then {"items"}.
struct ItemPath {
    ItemPath() = default;
    ItemPath(std::initializer_list<std::string> keys) : then(keys) {}
    ItemPath(std::vector<std::string> keys) : then(std::move(keys)) {}
    std::vector<std::string> repeated;
    std::vector<std::string> then;
    // The keys a "*" stands for, every key and position where empty: what else it meets is passed
    // over as no place of items, and never built as one.
    std::function<bool(const std::string& key)> any_key;
};

// A JSON export read as it streams, through nlohmann-json's SAX interface, so that no document is
// ever built whole. The elements of each array found at `items_at` are its items: each is built alone,
// handed to `each` with its number from 1 and where it was, and dropped. The rest of the document comes
// back, each such array empty, down to `kept_depth` levels below the root (its members are at 1): what
// lies deeper is read and checked, and left out, its arrays and objects empty (a reader that looks only
// at a document's top keys keeps no more than those, whatever the document holds). Strings, nesting and
// the values of each item and of the rest are capped (import_limits.h). Throws ImportError naming the
// line for text that is not JSON and for anything beyond a cap, and for a number beyond a double's range.
nlohmann::json stream_json(
    std::string_view text, const ItemPath& items_at,
    const std::function<void(nlohmann::json&& item, std::size_t number, const JsonPlace& where)>& each,
    std::size_t kept_depth = std::numeric_limits<std::size_t>::max());

}  // namespace importer
