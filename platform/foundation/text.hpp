#pragma once
// Text helpers of the kind Foundation offers on its strings and data: user-perceived characters and
// strict Base64.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/json.hpp"

namespace platform {

// The first `count` user-perceived characters (extended grapheme clusters) of a UTF-8 text; invalid
// sequences count as one replacement character each, and the result is always valid UTF-8.
std::string prefixOfCharacters(std::string_view utf8, std::size_t count);
std::size_t characterCount(std::string_view utf8);

// What a character's first code point says about it (as Foundation's character properties do).
struct CharacterKind {
  std::string_view text;  // the whole character, UTF-8
  bool isLetter = false;  // alphabetic
  bool isNumber = false;  // has a numeric type
};
// The characters of `utf8` that `keep` accepts, in order; invalid sequences are replacement characters.
std::string filterCharacters(std::string_view utf8, const std::function<bool(const CharacterKind&)>& keep);

// Base64 with the standard alphabet and its padding: the length a multiple of 4, at most two "=" and only
// at the end; any other character (line breaks and spaces included) makes it fail. "" gives no bytes.
std::optional<Bytes> decodeBase64(std::string_view text);
// The same alphabet and padding, on one line.
std::string encodeBase64(const Bytes& bytes);

}  // namespace platform
