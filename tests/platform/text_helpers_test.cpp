// User-perceived characters and strict Base64.
#include <gtest/gtest.h>

#include "platform/foundation/text.hpp"

using namespace platform;

TEST(Characters, PrefixCountsGraphemeClusters) {
  const std::string e = "e\xCC\x81";                                           // e + combining acute
  const std::string familia = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9";  // man ZWJ woman
  const std::string bandeira = "\xF0\x9F\x87\xA7\xF0\x9F\x87\xB7";
  struct Caso {
    std::string texto;
    std::size_t n;
    std::string prefixo;
    std::size_t total;
  };
  const Caso casos[] = {
      {"abc", 2, "ab", 3},
      {"abc", 0, "", 3},
      {"abc", 10, "abc", 3},
      {"", 3, "", 0},
      {e + e + "x", 2, e + e, 3},
      {familia + "a", 1, familia, 2},
      {bandeira + bandeira, 1, bandeira, 2},
      {"a\r\nb", 2, "a\r\n", 3},
      // Invalid UTF-8 becomes one replacement character per bad sequence.
      {"a\xFF"
       "b",
       2, "a\xEF\xBF\xBD", 3},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(prefixOfCharacters(c.texto, c.n), c.prefixo) << c.texto;
    EXPECT_EQ(characterCount(c.texto), c.total) << c.texto;
  }
}

TEST(Base64, StrictDecoding) {
  const std::pair<std::string, std::optional<std::string>> casos[] = {
      {"", std::string()},
      {"b2k=", std::string("oi")},
      {"b2lv", std::string("oio")},
      {"b2lvbw==", std::string("oioo")},
      {"+/+/", std::string("\xFB\xFF\xBF")},
      {"b2k", std::nullopt},  // not a multiple of 4
      {"b2k==", std::nullopt},
      {"b===", std::nullopt},   // three pads
      {"b2=k", std::nullopt},   // padding inside
      {"b2k\n", std::nullopt},  // line break
      {"b2 k", std::nullopt},
      {"b2-_", std::nullopt},  // URL alphabet
      {std::string("b2k\0", 4), std::nullopt},
  };
  for (const auto& [texto, esperado] : casos) {
    auto r = decodeBase64(texto);
    if (!esperado) {
      EXPECT_FALSE(r) << texto;
      continue;
    }
    ASSERT_TRUE(r) << texto;
    EXPECT_EQ(json::toString(*r), *esperado) << texto;
    // The valid ones come back as they were written.
    EXPECT_EQ(encodeBase64(*r), texto);
  }
}
