#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "vault/bytes.h"

namespace vault {

// URL-safe Base64 (RFC 4648 section 5) with its "=" pad.
std::string base64_url_encode(std::span<const std::uint8_t> data);

// Lenient URL-safe Base64 decoding, as the Fernet key and token readers of other builds do it:
// "+" and "/" count like "-" and "_"; any other character outside the alphabet (a line break, say)
// is skipped; decoding stops after the pad that completes the last group of four. A last group left
// incomplete gives nothing.
std::optional<Bytes> base64_url_decode(std::string_view text);
// The same into `out`, whose storage is reused; false (and `out` unspecified) where the above gives
// nothing.
bool base64_url_decode_into(std::string_view text, Bytes& out);

}  // namespace vault
