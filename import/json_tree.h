#pragma once

// The pieces of stream_json (json_stream.cpp): the parser's input, counted, and the trees it builds.

#include <cstddef>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace importer::json_tree {

using nlohmann::json;

// The text's characters for the parser, counting how many it has read: the line of what a cap
// refuses is found from that.
class CountingIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    CountingIterator(const char* at, std::size_t* read) : at_(at), read_(read) {}
    reference operator*() const { return *at_; }
    CountingIterator& operator++() {
        ++at_;
        ++*read_;
        return *this;
    }
    bool operator==(const CountingIterator& other) const { return at_ == other.at_; }

private:
    const char* at_;
    std::size_t* read_;
};

// One tree built from the parser's events, of at most `most` values.
class Builder {
public:
    explicit Builder(std::size_t most) : most_(most) {}
    bool add(json&& value) { return place(std::move(value)) != nullptr; }
    bool open(json&& container) {
        json* placed = place(std::move(container));
        stack_.push_back(placed);
        return placed != nullptr;
    }
    void close() { stack_.pop_back(); }
    void key(std::string&& key) { key_ = std::move(key); }
    bool closed() const { return stack_.empty(); }
    json take() {
        values_ = 0;
        return std::move(root_);
    }

private:
    json* place(json&& value) {
        if (++values_ > most_) {
            return nullptr;
        }
        if (stack_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        json& top = *stack_.back();
        if (top.is_array()) {
            top.push_back(std::move(value));
            return &top.back();
        }
        json& slot = top[key_];  // a key given twice keeps its last value, as nlohmann's parse does
        slot = std::move(value);
        return &slot;
    }

    std::size_t most_;
    std::size_t values_ = 0;
    json root_;
    std::vector<json*> stack_;
    std::string key_;
};

}  // namespace importer::json_tree
