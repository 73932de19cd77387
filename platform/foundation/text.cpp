/*
 * Converts UTF-8 into ICU UTF-16 strings to count, cut and filter by user-perceived characters.
 * All three go through forEachCharacterEnd, which reports the end of each character from ICU's
 * root-locale character break iterator, or of each code point if the iterator cannot be made.
 * Input longer than INT32_MAX bytes is read only up to that length. The Base64 pair works on bytes
 * alone, with the standard alphabet and padding.
 */
#include "platform/foundation/text.hpp"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>

namespace platform {

namespace {

// Calls `each` with the end (in UTF-16 units) of every character in order until it answers false.
template <class F>
void forEachCharacterEnd(const icu::UnicodeString& s, F each) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status) || !it) {
    // Without the iterator, code points stand in for characters.
    for (int32_t i = 0; i < s.length();) {
      // moveIndex32 steps over a whole surrogate pair, so an end never falls inside one.
      i = s.moveIndex32(i, 1);
      if (!each(i)) return;
    }
    return;
  }
  // Each next() is the exclusive end of the following character, and DONE comes after the last; an
  // empty text yields no end at all.
  it->setText(s);
  for (int32_t end = it->next(); end != icu::BreakIterator::DONE; end = it->next())
    if (!each(end)) return;
}

}  // namespace

std::string prefixOfCharacters(std::string_view utf8, std::size_t count) {
  icu::UnicodeString s = icu::UnicodeString::fromUTF8(
      icu::StringPiece(utf8.data(), static_cast<int32_t>(std::min<std::size_t>(utf8.size(), INT32_MAX))));
  int32_t cut = 0;
  std::size_t seen = 0;
  // A count of 0 leaves cut at 0 and gives ""; a text with fewer characters runs to its last end
  // and comes back whole.
  if (count > 0)
    forEachCharacterEnd(s, [&](int32_t end) {
      cut = end;
      // Stops once the count-th end is stored: for "e" plus a combining accent, then "x", with
      // count 1, cut is 2 units and covers both code points.
      return ++seen < count;
    });
  std::string out;
  s.tempSubString(0, cut).toUTF8String(out);
  return out;
}

std::size_t characterCount(std::string_view utf8) {
  icu::UnicodeString s = icu::UnicodeString::fromUTF8(
      icu::StringPiece(utf8.data(), static_cast<int32_t>(std::min<std::size_t>(utf8.size(), INT32_MAX))));
  std::size_t n = 0;
  forEachCharacterEnd(s, [&](int32_t) {
    ++n;
    return true;
  });
  return n;
}

std::string filterCharacters(std::string_view utf8, const std::function<bool(const CharacterKind&)>& keep) {
  icu::UnicodeString s = icu::UnicodeString::fromUTF8(
      icu::StringPiece(utf8.data(), static_cast<int32_t>(std::min<std::size_t>(utf8.size(), INT32_MAX))));
  std::string out, one;
  int32_t start = 0;
  forEachCharacterEnd(s, [&](int32_t end) {
    // Only the first code point decides the kind, so a letter followed by combining marks counts
    // as a letter.
    UChar32 first = s.char32At(start);
    one.clear();
    s.tempSubString(start, end - start).toUTF8String(one);
    // `kind.text` views `one`, which is cleared for the next character, so `keep` must not hold on
    // to it.
    CharacterKind kind{one, u_hasBinaryProperty(first, UCHAR_ALPHABETIC) != 0,
                       u_getIntPropertyValue(first, UCHAR_NUMERIC_TYPE) != U_NT_NONE};
    if (keep(kind)) out += one;
    start = end;
    return true;
  });
  return out;
}

std::string encodeBase64(const Bytes& bytes) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    unsigned v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    for (int k = 18; k >= 0; k -= 6) out.push_back(kDigits[(v >> k) & 63]);
  }
  std::size_t rest = bytes.size() - i;
  // One leftover byte gives two digits and "==", two give three digits and "=": "Ma" becomes
  // "TWE=".
  if (rest) {
    unsigned v = bytes[i] << 16;
    if (rest == 2) v |= bytes[i + 1] << 8;
    out.push_back(kDigits[(v >> 18) & 63]);
    out.push_back(kDigits[(v >> 12) & 63]);
    out.push_back(rest == 2 ? kDigits[(v >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

std::optional<Bytes> decodeBase64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::size_t pad = 0;
  while (pad < text.size() && text[text.size() - 1 - pad] == '=') ++pad;
  if (pad > 2) return std::nullopt;
  Bytes out;
  out.reserve(text.size() / 4 * 3);
  unsigned buf = 0;
  int bits = 0;
  for (std::size_t i = 0; i < text.size() - pad; ++i) {
    int v = value(text[i]);
    if (v < 0) return std::nullopt;
    // Collects 6 bits per digit and emits a byte whenever 8 are held; bits shifted out of the top
    // of `buf` are never read again. "TWE=" gives 77 and 97, and its last 2 bits are dropped.
    buf = (buf << 6) | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>((buf >> bits) & 0xff));
    }
  }
  return out;
}

}  // namespace platform
