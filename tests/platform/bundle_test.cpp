/*
 * These tests cover the property-list reader and the Bundle type that reads Info.plist through it.
 * The reader tests check that every value kind parses, that malformed or too deeply nested
 * documents are refused, and that an external entity's file text never reaches a value. The Bundle
 * tests write Info.plist and .lproj folders into temporary directories, then check the identifier,
 * executable and plug-in paths, the localization list and the preferred-localization choice.
 * setMainBundleOverride replaces the main bundle process-wide, so each test that sets it must
 * reset it to empty.
 */
#include "platform/foundation/bundle.hpp"

#include <gtest/gtest.h>

#include "platform/foundation/plist.hpp"
#include "tests/support/test_support.hpp"

using platform::Bundle;
using platform::Json;
using testing_support::TempDir;
using testing_support::writeText;

namespace {

// Wraps a body in the XML header, doctype and plist element, so each case writes only its top
// value.
std::string plist(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
         "<plist version=\"1.0\">" +
         body + "</plist>";
}

TEST(PropertyList, ReadsEveryValueKind) {
  auto v = platform::parsePropertyList(plist(R"(<dict>
    <key>CFBundleVersion</key><string>1.2.3</string>
    <key>n</key><integer>-42</integer>
    <key>big</key><integer>18446744073709551615</integer>
    <key>r</key><real>0.5</real>
    <key>yes</key><true/><key>no</key><false/>
    <key>list</key><array><string>a</string><dict/></array>
    <key>blob</key><data>aGk=</data>
    <key>when</key><date>2024-01-01T00:00:00Z</date>
    <key>esc</key><string>a &amp; b</string>
  </dict>)"));
  ASSERT_TRUE(v);
  EXPECT_EQ((*v)["CFBundleVersion"], "1.2.3");
  EXPECT_EQ((*v)["n"], -42);
  // The largest unsigned 64-bit value is kept exactly when read back as uint64.
  EXPECT_EQ((*v)["big"].get<std::uint64_t>(), 18446744073709551615ull);
  EXPECT_EQ((*v)["r"], 0.5);
  EXPECT_EQ((*v)["yes"], true);
  EXPECT_EQ((*v)["no"], false);
  EXPECT_EQ((*v)["list"], Json::parse(R"(["a", {}])"));
  // Base64 data becomes binary bytes, while a date stays as its text.
  EXPECT_EQ((*v)["blob"].get_binary(), (platform::Bytes{'h', 'i'}));
  EXPECT_EQ((*v)["when"], "2024-01-01T00:00:00Z");
  EXPECT_EQ((*v)["esc"], "a & b");
}

TEST(PropertyList, RefusesMalformedValues) {
  for (const char* body : {
           "<dict><key>a</key></dict>",                   // key without value
           "<dict><string>a</string></dict>",             // value without key
           "<integer>99999999999999999999999</integer>",  // out of range
           "<integer>12abc</integer>",                    // not a number
           "<real>nan</real>", "<real>1e999</real>",      // not finite
           "<data>a$b</data>",                            // bad base64
           "<unknown/>",                                  // not a plist type
           "<string>a</string><string>b</string>",        // two top values
       })
    EXPECT_FALSE(platform::parsePropertyList(plist(body))) << body;
  EXPECT_FALSE(platform::parsePropertyList("not xml"));
  EXPECT_FALSE(platform::parsePropertyList(""));
  // 200 nested arrays are well formed yet refused, so nesting depth is limited below 200 levels.
  std::string deep;
  for (int i = 0; i < 200; ++i) deep += "<array>";
  for (int i = 0; i < 200; ++i) deep += "</array>";
  EXPECT_FALSE(platform::parsePropertyList(plist(deep)));
}

// The entity names a real file on disk.
TEST(PropertyList, ExternalEntitiesAreNotRead) {
  TempDir dir;
  writeText(dir.path() / "secret.txt", "SECRET");
  std::string xml = "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY x SYSTEM \"file://" +
                    (dir.path() / "secret.txt").string() +
                    "\">]><plist><dict><key>k</key><string>&x;</string></dict></plist>";
  auto v = platform::parsePropertyList(xml);
  // Refusing the document also passes; the only rule is that the file's text never appears in a
  // value.
  if (v) {
    EXPECT_EQ((*v)["k"].get<std::string>().find("SECRET"), std::string::npos);
  }
}

TEST(Bundle, MainBundleInfoAndPlugInsFolder) {
  TempDir dir;
  auto app = dir.path() / "Tallyhop.app";
  writeText(app / "Contents" / "Info.plist", plist("<dict><key>CFBundleVersion</key><string>7</string>"
                                                   "<key>CFBundleIdentifier</key><string>com.tallyhop.app</string>"
                                                   "<key>CFBundleExecutable</key><string>Tallyhop</string></dict>"));
  Bundle::setMainBundleOverride(app);
  auto b = Bundle::main();
  ASSERT_TRUE(b);
  EXPECT_EQ(b->bundleIdentifier(), "com.tallyhop.app");
  EXPECT_EQ(platform::json::text(b->infoDictionary(), "CFBundleVersion"), "7");
  // Expected paths go through canonical, so symlinks in the temporary folder do not affect the
  // comparison.
  EXPECT_EQ(b->builtInPlugInsPath(), platform::fs::canonical(app) / "Contents" / "PlugIns");
  EXPECT_EQ(b->executablePath(), platform::fs::canonical(app) / "Contents" / "Tallyhop");
  // Nothing to load: no executable file.
  EXPECT_FALSE(b->load());
  EXPECT_EQ(b->principalClass(), nullptr);
  // An empty override brings back the real main bundle for the checks below and for later tests.
  Bundle::setMainBundleOverride({});

  // The test program is not inside an application bundle: its own folder is its bundle.
  auto own = Bundle::main();
  ASSERT_TRUE(own);
  EXPECT_TRUE(own->infoDictionary().is_object());
  EXPECT_EQ(Bundle::atPath(dir.path() / "missing"), nullptr);
}

TEST(Bundle, LocalizationsAndTheOneForTheUsersLanguages) {
  TempDir dir;
  auto app = dir.path() / "Tallyhop.app";
  writeText(app / "Contents" / "Info.plist",
            plist("<dict><key>CFBundleDevelopmentRegion</key><string>pt</string><key>CFBundleLocalizations</key>"
                  "<array><string>pt</string><string>es</string><integer>3</integer></array></dict>"));
  // Besides the folders, fr.lproj is written as a plain file, so it is not counted. The expected
  // list keeps the plist's "pt" and "es" and skips the integer 3. It then adds "en" and "zh-Hant"
  // from folders, leaves out Base.lproj, and does not repeat "es" for ES.lproj.
  for (const char* folder : {"en.lproj", "Base.lproj", "ES.lproj", "zh-Hant.lproj"})
    platform::fs::create_directories(app / "Contents" / "Resources" / folder);
  writeText(app / "Contents" / "Resources" / "fr.lproj", "not a folder");
  auto b = Bundle::atPath(app);
  ASSERT_TRUE(b);
  const std::vector<std::string> carried{"pt", "es", "en", "zh-Hant"};
  EXPECT_EQ(b->localizations(), carried);
  EXPECT_EQ(b->developmentLocalization(), "pt");

  struct Case {
    std::vector<std::string> languages;
    std::vector<std::string> localizations;
    std::optional<std::string> development;
    std::vector<std::string> preferred;
  };
  // The first user language that matches wins. pt_BR matches pt, ZH-hant-TW matches zh-Hant
  // despite case and region, and en-GB beats es. With no match, or no languages at all, the
  // development region is used. If the bundle lacks that region, its first localization is used.
  // An empty list gives nothing.
  const Case cases[] = {
      {{"fr", "pt_BR"}, carried, "pt", {"pt"}},
      {{"ZH-hant-TW"}, carried, "pt", {"zh-Hant"}},
      {{"en-GB", "es"}, carried, "pt", {"en"}},
      {{"fr"}, carried, "pt", {"pt"}},
      {{}, carried, "pt", {"pt"}},
      {{"fr"}, {"es", "en"}, "de", {"es"}},  // a development region the bundle lacks: its first one
      {{"fr"}, {"es", "en"}, std::nullopt, {"es"}},
      {{"es-419"}, {}, "pt", {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Bundle::preferredLocalizations(c.localizations, c.languages, c.development), c.preferred)
        << (c.languages.empty() ? "none" : c.languages.front());
}

TEST(Bundle, MissingOrUnusableInfoGivesNothing) {
  TempDir dir;
  auto b = dir.path() / "X.bundle";
  writeText(b / "Contents" / "Info.plist",
            plist("<dict><key>CFBundleExecutable</key><string>../../evil</string></dict>"));
  auto bundle = Bundle::atPath(b);
  ASSERT_TRUE(bundle);
  EXPECT_EQ(bundle->executablePath(), std::nullopt);
  EXPECT_FALSE(bundle->load());
  // A folder without Info.plist still gives a bundle, with an empty info dictionary and no
  // identifier.
  auto empty = Bundle::atPath(dir.path());
  EXPECT_EQ(empty->infoDictionary(), Json::object());
  EXPECT_EQ(empty->bundleIdentifier(), std::nullopt);
}

}  // namespace
