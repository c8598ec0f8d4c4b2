#pragma once

#include <cstddef>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace importer {

// Where a streamed item was found: the keys (and, for arrays, the positions) that a "*" of its path
// stood for, in order.
using JsonPlace = std::vector<std::string>;

// A JSON export read as it streams, through nlohmann-json's SAX interface, so that no document is
// ever built whole. The elements of each array found at `items_at` (keys from the root, "*" for any
// key or position) are its items: each is built alone, handed to `each` with its number from 1 and
// where it was, and dropped. The rest of the document comes back, each such array empty, down to
// `kept_depth` levels below the root (its members are at 1): what lies deeper is read and checked,
// and left out, its arrays and objects empty (a reader that looks only at a document's top keys
// keeps no more than those, whatever the document holds). Strings, nesting and the values of each
// item and of the rest are capped (import_limits.h). Throws ImportError naming the line for text that is
// not JSON and for anything beyond a cap, and for a number beyond a double's range.
nlohmann::json stream_json(
    std::string_view text, const std::vector<std::string>& items_at,
    const std::function<void(nlohmann::json&& item, std::size_t number, const JsonPlace& where)>& each,
    std::size_t kept_depth = std::numeric_limits<std::size_t>::max());

}  // namespace importer
