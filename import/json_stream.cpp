/*
 * Reads a JSON text through nlohmann-json's SAX events and hands out the elements of the arrays at
 * a given path one by one. The events drive ItemStream, which keeps a stack of frames for the open
 * arrays and objects, each with its standing against the path, so it can tell when a value starts
 * an item. Values are built in one of two trees: the current item's, given away when the item
 * ends, or the rest's, returned last. An event that returns false stops the parser, and the stored
 * error is then thrown. Items handed over before that have already reached the caller.
 */
#include "import/json_stream.h"

#include <optional>

#include "import/csv.h"
#include "import/import_error.h"
#include "import/import_limits.h"
#include "import/json_tree.h"

namespace importer {
namespace {

using json_tree::Builder;
using json_tree::CountingIterator;
using nlohmann::json;

// Where a value stands against the path of the items.
struct PathStep {
    bool on_path = false;   // its keys from the root are those of the path so far
    bool in_group = false;  // within a repetition of the path's repeated keys
    std::size_t step = 0;   // the keys of the group, or of its `then`, matched so far
    bool by_any = false;    // reached by a "*" of the path
};

// An array position is compared as its decimal text, so a path key "0" matches a first element.
bool matches(const ItemPath& path, const std::string& wanted, const std::string& key) {
    return wanted == "*" ? !path.any_key || path.any_key(key) : wanted == key;
}

// The step of a value reached by `key` from a parent at `parent`.
PathStep next_step(const ItemPath& path, const PathStep& parent, const std::string& key) {
    // `matched` is the index in `repeated` of the key just met. After the last one the step
    // returns to 0, where the group or `then` may follow. With {"folders", "*"}, "folders" gives
    // step 1 inside the group, and the position below it gives step 0 outside it.
    const auto in_group = [&path](std::size_t matched) {
        const bool done = matched + 1 == path.repeated.size();
        return PathStep{true, !done, done ? 0 : matched + 1, path.repeated[matched] == "*"};
    };
    if (!parent.on_path) {
        return {};
    }
    // Midway through the group only its next key will do; `then` is not tried until the group is
    // complete.
    if (parent.in_group) {
        return matches(path, path.repeated[parent.step], key) ? in_group(parent.step) : PathStep{};
    }
    // Once a key of `then` has matched, the step is above 0 and the group cannot start again.
    if (parent.step == 0 && !path.repeated.empty() && matches(path, path.repeated.front(), key)) {
        return in_group(0);
    }
    if (parent.step < path.then.size() && matches(path, path.then[parent.step], key)) {
        return {true, false, parent.step + 1, path.then[parent.step] == "*"};
    }
    return {};
}

// An array or object being read.
struct Frame {
    bool is_array = false;
    PathStep at;
    bool holds_items = false;  // an array at the end of the path
    std::size_t next = 0;      // the position of its next element, in an array
    std::string key;           // its member being read, in an object
    std::string reached_by;    // its own key or position in its parent
    bool kept = false;         // built, not just read
};

class ItemStream : public nlohmann::json_sax<json> {
public:
    using Each = std::function<void(json&&, std::size_t, const JsonPlace&)>;
    ItemStream(std::string_view text, const ItemPath& path, const Each& each, std::size_t kept_depth)
        : text_(text), path_(path), each_(each), kept_depth_(kept_depth) {}

    json read() {
        // Both iterators point at the same read_, so the count holds however the parser copies
        // them.
        const bool done = json::sax_parse(CountingIterator(text_.data(), &read_),
                                          CountingIterator(text_.data() + text_.size(), &read_), this);
        if (!done) {
            throw error_.value_or(ImportError("not JSON"));
        }
        return outside_.take();
    }

    bool null() override { return scalar(json(nullptr)); }
    bool boolean(bool v) override { return scalar(json(v)); }
    bool number_integer(number_integer_t v) override { return scalar(json(v)); }
    bool number_unsigned(number_unsigned_t v) override { return scalar(json(v)); }
    bool number_float(number_float_t v, const string_t&) override { return scalar(json(v)); }
    bool string(string_t& v) override { return short_enough(v) && scalar(json(std::move(v))); }
    bool binary(binary_t&) override { return fail("binary data, which JSON text never holds"); }
    bool start_object(std::size_t) override { return start(false); }
    bool end_object() override { return end(); }
    bool start_array(std::size_t) override { return start(true); }
    bool end_array() override { return end(); }
    bool key(string_t& k) override {
        if (!short_enough(k)) {
            return false;
        }
        // Copied before the move below empties it: child_key needs the key for the path and for an
        // item's place.
        frames_.back().key = k;
        builder().key(std::move(k));
        return true;
    }
    bool parse_error(std::size_t position, const std::string&,
                     const nlohmann::detail::exception& e) override {
        // Error 406 is nlohmann's for a number out of range, such as 1e400. Positions count
        // characters from 1, so one less is the index of the last one read; the test keeps 0 from
        // wrapping around.
        error_ = e.id == 406 ? ImportError("the JSON document holds a number too large to read")
                             : ImportError(line_at(text_, position > 0 ? position - 1 : 0), "not JSON");
        return false;
    }

private:
    Builder& builder() { return in_item_ ? item_ : outside_; }

    bool start(bool is_array) {
        if (frames_.size() >= limits::kNesting) {
            return fail("arrays and objects nested more than " + std::to_string(limits::kNesting) + " deep");
        }
        Frame frame{is_array, {}, false, 0, {}, frames_.empty() ? "" : child_key()};
        // Inside an item the step stays at its default, off the path, so arrays within an item are
        // not taken for places of items.
        if (frames_.empty()) {
            frame.at.on_path = true;
        } else if (!in_item_) {
            frame.at = next_step(path_, frames_.back().at, frame.reached_by);
        }
        // With an empty `then`, step 0 is already the end of the path, so a root array holds the
        // items itself.
        frame.holds_items =
            is_array && frame.at.on_path && !frame.at.in_group && frame.at.step == path_.then.size();
        if (!in_item_ && !frames_.empty() && frames_.back().holds_items) {
            begin_item();
        }
        // Has to come after begin_item, since every value of an item is built, and before the
        // push, since the depth is the number of frames around the value. With a kept depth of 1,
        // the root (0) and its members (1) are built, and what those members hold (2) is not.
        frame.kept = kept();
        frames_.push_back(std::move(frame));
        return !frames_.back().kept || builder().open(is_array ? json::array() : json::object()) ||
               too_many();
    }

    bool end() {
        // Closed before end_item switches builders, so that the close reaches the tree the
        // container was opened in.
        if (frames_.back().kept) {
            builder().close();
        }
        frames_.pop_back();
        // The closed frame is already popped, so the depth equals the one begin_item noted only
        // when the item's outermost container ends, not an inner one.
        if (in_item_ && frames_.size() == item_depth_) {
            end_item();
        }
        advance();
        return true;
    }

    bool scalar(json&& value) {
        // A bare value has no end event, so as an item it is begun, built and handed over at once.
        if (!in_item_ && !frames_.empty() && frames_.back().holds_items) {
            begin_item();
            item_.add(std::move(value));
            end_item();
        } else if (kept() && !builder().add(std::move(value))) {
            return too_many();
        }
        advance();
        return true;
    }

    void begin_item() {
        in_item_ = true;
        item_depth_ = frames_.size();
        ++item_number_;
    }
    void end_item() {
        in_item_ = false;
        JsonPlace where;
        // Starts at 1 because the root was reached by no key. With {"folders", "*"} then
        // {"items"}, an item of the first folder has the frames root, "folders", "0" and "items",
        // and its place is just "0".
        for (std::size_t depth = 1; depth < frames_.size(); ++depth) {
            if (frames_[depth].at.by_any) {
                where.push_back(frames_[depth].reached_by);
            }
        }
        each_(item_.take(), item_number_, where);
    }

    // Whether a value starting now is built: every value of an item, the others down to the depth kept.
    bool kept() const { return in_item_ || frames_.size() <= kept_depth_; }

    std::string child_key() const {
        const Frame& parent = frames_.back();
        return parent.is_array ? std::to_string(parent.next) : parent.key;
    }
    void advance() {
        if (!frames_.empty()) {
            ++frames_.back().next;
        }
    }
    bool short_enough(const std::string& value) {
        return value.size() <= limits::kValueBytes ||
               fail("a string longer than " + std::to_string(limits::kValueBytes >> 20) + " MiB");
    }
    bool too_many() {
        return fail(in_item_ ? "item " + std::to_string(item_number_) + " holds more than " +
                                   std::to_string(limits::kItemValues) + " values"
                             : "more than " + std::to_string(limits::kItemValues) +
                                   " values outside the items of the export");
    }
    bool fail(const std::string& what) {
        error_ = ImportError(line_at(text_, read_ > 0 ? read_ - 1 : 0), what);
        return false;
    }

    std::string_view text_;
    // This and each_ refer to the arguments of stream_json, which outlive the stream because it is
    // a temporary of that call.
    const ItemPath& path_;
    const Each& each_;
    std::size_t kept_depth_;
    std::size_t read_ = 0;
    std::optional<ImportError> error_;
    std::vector<Frame> frames_;
    Builder outside_{limits::kItemValues};
    Builder item_{limits::kItemValues};
    bool in_item_ = false;
    std::size_t item_depth_ = 0;
    // Runs on through all the item arrays of the document, without starting again at 1 for each.
    std::size_t item_number_ = 0;
};

}  // namespace

json stream_json(std::string_view text, const ItemPath& items_at,
                 const std::function<void(json&&, std::size_t, const JsonPlace&)>& each,
                 std::size_t kept_depth) {
    return ItemStream(text, items_at, each, kept_depth).read();
}

}  // namespace importer
