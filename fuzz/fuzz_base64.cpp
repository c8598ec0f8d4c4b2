// Fuzzes the lenient URL-safe Base64 decoder on arbitrary bytes and checks what the decoder promises:
// characters outside the alphabet are skipped, "+" and "/" mean "-" and "_", decoding stops only at a
// pad that completes a group, an incomplete last group gives nothing, and what comes out is exactly
// the bits of a prefix of the input's digits, which the encoder turns back into the same bytes.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/fuzz_common.h"
#include "vault/base64.h"

namespace {

// The value of a URL-safe digit, with "+" and "/" read as "-" and "_"; -1 for anything else. Written
// out here rather than taken from the decoder so that the checks do not share its table.
int digit_value(char c) {
    constexpr std::string_view kUrlSafe = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    const std::size_t at = kUrlSafe.find(c == '+' ? '-' : c == '/' ? '_' : c);
    return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

bool same(const std::optional<vault::Bytes>& a, const std::optional<vault::Bytes>& b) {
    return a.has_value() == b.has_value() && (!a || *a == *b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::optional<vault::Bytes> decoded = vault::base64_url_decode(text);

    // The digit values of the input in order, the same input with only digits and pads kept, and the
    // same input with "+" and "/" replaced by their URL-safe twins.
    std::string digits;
    std::string kept;
    std::string url_safe(text);
    bool has_pad = false;
    for (char& c : url_safe) {
        const int v = digit_value(c);
        if (v >= 0) {
            digits += static_cast<char>(v);
            kept += c;
        } else if (c == '=') {
            has_pad = true;
            kept += c;
        }
        c = c == '+' ? '-' : c == '/' ? '_' : c;
    }

    // Where decoding must end: a pad counts only once the current group holds two or three digits,
    // and ends the input when the digits and pads of that group make four. Pads elsewhere are skipped.
    std::size_t consumed = 0;  // digits before the end
    bool ended_by_pad = false;
    int group_pads = 0;
    for (const char c : text) {
        if (digit_value(c) >= 0) {
            ++consumed;
            group_pads = 0;
        } else if (c == '=' && consumed % 4 >= 2 && static_cast<int>(consumed % 4) + ++group_pads >= 4) {
            ended_by_pad = true;
            break;
        }
    }
    fuzz::require(decoded.has_value() == (ended_by_pad || consumed % 4 == 0),
                  "accepted or rejected unlike the decoding rules say");
    fuzz::require(!decoded || decoded->size() == consumed * 3 / 4, "decoding did not end where it should");

    fuzz::require(same(vault::base64_url_decode(kept), decoded), "stray characters changed the result");
    fuzz::require(same(vault::base64_url_decode(url_safe), decoded), "'+' or '/' decoded unlike '-' or '_'");
    if (digits.size() % 4 == 0) {
        // Whole groups only: either the digits run out at a group boundary or a pad ends decoding.
        fuzz::require(decoded.has_value(), "whole groups of four were rejected");
    }
    if (!has_pad) {
        fuzz::require(decoded.has_value() == (digits.size() % 4 == 0),
                      "without a pad, only whole groups of four may decode");
    }
    if (!decoded) {
        return 0;
    }

    const vault::Bytes& out = *decoded;
    fuzz::require(out.size() <= digits.size() * 3 / 4, "more bytes than the digits carry");
    fuzz::require(out.size() <= text.size() * 3 / 4, "more bytes than the input length allows");
    fuzz::require(out.size() % 3 == 0 || has_pad, "a partial last group decoded without a pad");

    // The output must be the bits of the first `used` digits of the input: all of each of them except
    // the low bits of a last digit that only half fills a byte.
    const std::size_t used = out.size() / 3 * 4 + (out.size() % 3 == 0 ? 0 : out.size() % 3 + 1);
    fuzz::require(used <= digits.size(), "decoded past the end of the digits");
    fuzz::require(used == digits.size() || has_pad, "stopped before the last digit without a pad");
    std::string encoded = vault::base64_url_encode(out);
    fuzz::require(encoded.size() == (out.size() + 2) / 3 * 4, "encoded length is not a whole group");
    const std::string unpadded = encoded.substr(0, encoded.find('='));
    fuzz::require(unpadded.size() == used, "encoding has the wrong number of digits");
    for (std::size_t i = 0; i < used; ++i) {
        const int v = digit_value(unpadded[i]);
        fuzz::require(v >= 0 && unpadded[i] != '+' && unpadded[i] != '/',
                      "encoder wrote a non-URL-safe digit");
        // Of a last digit that ends a partial group only the high 2 (one byte out) or 4 (two bytes
        // out) bits count.
        const int mask = i + 1 < used ? 63 : out.size() % 3 == 1 ? 0x30 : out.size() % 3 == 2 ? 0x3C : 63;
        fuzz::require((v & mask) == (static_cast<unsigned char>(digits[i]) & mask),
                      "output bits differ from the input digits");
    }

    // Decoding the encoding gives the same bytes back, and encoding that again the same text.
    const std::optional<vault::Bytes> again = vault::base64_url_decode(encoded);
    fuzz::require(again && *again == out, "decode(encode(x)) != x");
    fuzz::require(vault::base64_url_encode(*again) == encoded, "encoding is not stable");

    // Without pads the decoder has no state left at the end of a valid input, so two copies of it
    // decode to two copies of its bytes.
    if (!has_pad && size <= 4096) {
        const std::string twice = std::string(text) + std::string(text);
        vault::Bytes expected = out;
        expected.insert(expected.end(), out.begin(), out.end());
        const std::optional<vault::Bytes> doubled = vault::base64_url_decode(twice);
        fuzz::require(doubled && *doubled == expected, "decode(t + t) != decode(t) + decode(t)");
    }
    return 0;
}
