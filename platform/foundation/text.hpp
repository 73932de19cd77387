#pragma once
// Text helpers of the kind Foundation offers on its strings and data: user-perceived characters and
// strict Base64.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/json.hpp"

namespace platform {

// The first `count` user-perceived characters (extended grapheme clusters) of a UTF-8 text; invalid
// sequences count as one replacement character each, and the result is always valid UTF-8.
std::string prefixOfCharacters(std::string_view utf8, std::size_t count);
std::size_t characterCount(std::string_view utf8);

// Base64 with the standard alphabet and its padding: the length a multiple of 4, at most two "=" and only
// at the end; any other character (line breaks and spaces included) makes it fail. "" gives no bytes.
std::optional<Bytes> decodeBase64(std::string_view text);

}  // namespace platform
