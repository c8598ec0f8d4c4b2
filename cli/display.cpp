#include "cli/display.h"

#include <cstdio>

#include "vault/utf8.h"

namespace cli {
namespace {

void append_byte_escape(std::string& out, unsigned char byte) {
    char escape[5];
    std::snprintf(escape, sizeof escape, "\\x%02x", byte);
    out += escape;
}

void append_character_escape(std::string& out, char32_t c) {
    char escape[12];
    std::snprintf(escape, sizeof escape, "\\u{%x}", static_cast<unsigned>(c));
    out += escape;
}

void append_ascii(std::string& out, char c) {
    switch (c) {
        case '\\':
            out += "\\\\";
            return;
        case '\t':
            out += "\\t";
            return;
        case '\n':
            out += "\\n";
            return;
        case '\r':
            out += "\\r";
            return;
        default:
            break;
    }
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
        append_byte_escape(out, byte);
    } else {
        out += c;
    }
}

bool is_escaped_character(char32_t c) {
    return (c >= 0x80 && c <= 0x9f)         // C1 controls, U+009B being a one-character CSI
           || c == 0x061c                   // Arabic letter mark
           || (c >= 0x200b && c <= 0x200f)  // zero-width space, non-joiner, joiner; LRM, RLM
           || (c >= 0x2028 && c <= 0x202e)  // line and paragraph separators; embeddings, overrides
           || (c >= 0x2060 && c <= 0x2064)  // word joiner and the invisible operators
           || (c >= 0x2066 && c <= 0x2069)  // isolates
           || c == 0xfeff;                  // zero-width no-break space (byte order mark)
}

}  // namespace

std::string escape_for_terminal(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    while (!value.empty()) {
        const vault::Utf8Char c = vault::decode_utf8(value);
        if (c.length == 0) {
            append_byte_escape(out, static_cast<unsigned char>(value.front()));
            value.remove_prefix(1);
            continue;
        }
        if (c.length == 1) {
            append_ascii(out, value.front());
        } else if (is_escaped_character(c.code_point)) {
            append_character_escape(out, c.code_point);
        } else {
            out.append(value.substr(0, c.length));
        }
        value.remove_prefix(c.length);
    }
    return out;
}

}  // namespace cli
