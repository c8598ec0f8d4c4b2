#include "vault/base64.h"

#include <array>

namespace vault {
namespace {

constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr std::uint8_t kSkip = 0xFF;
constexpr std::uint8_t kPad = 0xFE;

constexpr std::array<std::uint8_t, 256> make_decode_table() {
    std::array<std::uint8_t, 256> table{};
    table.fill(kSkip);
    for (std::uint8_t i = 0; i < 64; ++i) {
        table[static_cast<unsigned char>(kDigits[i])] = i;
    }
    table['+'] = 62;
    table['/'] = 63;
    table['='] = kPad;
    return table;
}

constexpr auto kDecode = make_decode_table();

}  // namespace

std::string base64_url_encode(std::span<const std::uint8_t> data) {
    std::string out;
    out.reserve((data.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= data.size(); i += 3) {
        const std::uint32_t v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
        out += kDigits[(v >> 18) & 63];
        out += kDigits[(v >> 12) & 63];
        out += kDigits[(v >> 6) & 63];
        out += kDigits[v & 63];
    }
    const std::size_t rest = data.size() - i;
    if (rest == 1) {
        const std::uint32_t v = data[i] << 16;
        out += kDigits[(v >> 18) & 63];
        out += kDigits[(v >> 12) & 63];
        out += "==";
    } else if (rest == 2) {
        const std::uint32_t v = (data[i] << 16) | (data[i + 1] << 8);
        out += kDigits[(v >> 18) & 63];
        out += kDigits[(v >> 12) & 63];
        out += kDigits[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

std::optional<Bytes> base64_url_decode(std::string_view text) {
    Bytes out;
    if (!base64_url_decode_into(text, out)) {
        return std::nullopt;
    }
    return out;
}

bool base64_url_decode_into(std::string_view text, Bytes& out) {
    out.resize(text.size() / 4 * 3 + 3);
    std::uint8_t* o = out.data();
    // Fast path: whole groups of four digits, which is all of a well-formed token but its last group.
    std::size_t i = 0;
    for (; i + 4 <= text.size(); i += 4) {
        const std::uint32_t a = kDecode[static_cast<unsigned char>(text[i])];
        const std::uint32_t b = kDecode[static_cast<unsigned char>(text[i + 1])];
        const std::uint32_t c = kDecode[static_cast<unsigned char>(text[i + 2])];
        const std::uint32_t d = kDecode[static_cast<unsigned char>(text[i + 3])];
        if ((a | b | c | d) >= 64) {
            break;  // a pad or a character to skip: the careful loop below takes over from here
        }
        const std::uint32_t v = (a << 18) | (b << 12) | (c << 6) | d;
        o[0] = static_cast<std::uint8_t>(v >> 16);
        o[1] = static_cast<std::uint8_t>(v >> 8);
        o[2] = static_cast<std::uint8_t>(v);
        o += 3;
    }
    out.resize(static_cast<std::size_t>(o - out.data()));

    std::uint32_t left = 0;  // bits of the group not yet written out
    int quad_pos = 0;        // digits seen in the current group of four
    int pads = 0;            // pads seen since the last digit
    for (const char c : text.substr(i)) {
        const std::uint8_t v = kDecode[static_cast<unsigned char>(c)];
        if (v == kPad) {
            // A pad counts only once a group holds two digits; it ends the input when it
            // completes the group. Pads anywhere else are skipped like any stray character.
            if (quad_pos >= 2 && quad_pos + ++pads >= 4) {
                return true;
            }
            continue;
        }
        if (v == kSkip) {
            continue;
        }
        pads = 0;
        switch (quad_pos) {
            case 0:
                left = v;
                quad_pos = 1;
                break;
            case 1:
                out.push_back(static_cast<std::uint8_t>((left << 2) | (v >> 4)));
                left = v & 0x0F;
                quad_pos = 2;
                break;
            case 2:
                out.push_back(static_cast<std::uint8_t>((left << 4) | (v >> 2)));
                left = v & 0x03;
                quad_pos = 3;
                break;
            default:
                out.push_back(static_cast<std::uint8_t>((left << 6) | v));
                left = 0;
                quad_pos = 0;
                break;
        }
    }
    return quad_pos == 0;
}

}  // namespace vault
