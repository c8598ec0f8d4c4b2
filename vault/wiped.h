#pragma once

#include <openssl/crypto.h>

#include <string>
#include <utility>

namespace vault {

// A secret text (a password as typed or decrypted) that wipes its bytes when it goes.
class Wiped {
public:
    Wiped() = default;
    explicit Wiped(std::string text) : text_(std::move(text)) {}
    // The whole block: a text cut short keeps its old bytes past its end.
    ~Wiped() { OPENSSL_cleanse(text_.data(), text_.capacity()); }
    Wiped(Wiped&& other) noexcept : text_(std::move(other.text_)) { other.text_.clear(); }
    Wiped& operator=(Wiped&& other) noexcept {
        std::swap(text_, other.text_);
        return *this;
    }
    Wiped(const Wiped&) = delete;
    Wiped& operator=(const Wiped&) = delete;

    const std::string& str() const { return text_; }

private:
    std::string text_;
};

}  // namespace vault
