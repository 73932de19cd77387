#pragma once
// The update feed: an RSS document whose items describe releases, with the updater's own elements in the
// namespace kFeedNamespace:
//
//   <rss version="2.0" xmlns:update="https://tallyhop.com/xml/update"><channel>
//     <item>
//       <title>Tallyhop 1.2</title>
//       <update:version>202612161200</update:version>              the build number, compared
//       <update:shortVersionString>1.2</update:shortVersionString>  shown to people (optional)
//       <update:minimumSystemVersion>12</update:minimumSystemVersion>  (optional)
//       <update:maximumSystemVersion>13</update:maximumSystemVersion>  (optional)
//       <description><![CDATA[release notes]]></description>       (optional)
//       <enclosure url="https://..." length="1234" type="application/octet-stream"
//                  update:edSignature="<Base64 Ed25519 signature>" [update:deltaFrom="<build>"]/>
//     </item>
//   </channel></rss>
//
// An enclosure with deltaFrom is a delta update. Parsing never touches the network, expands no entity and
// refuses a document type declaration; the size, depth and number of items are capped, and an item whose
// version texts (version, shortVersionString, the system bounds, deltaFrom) run past kMaxVersionBytes is
// left out.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/json.hpp"

namespace platform::update {

inline constexpr const char* kFeedNamespace = "https://tallyhop.com/xml/update";
inline constexpr std::size_t kMaxFeedBytes = 8u << 20;
inline constexpr std::size_t kMaxFeedItems = 10000;
inline constexpr std::size_t kMaxVersionBytes = 256;

struct Enclosure {
  std::string url;
  std::optional<std::uint64_t> length;  // none when the feed gives none
  std::string type;
  std::string edSignature;  // Base64, as in the feed

  bool operator==(const Enclosure&) const = default;
};

class FeedItem {
 public:
  std::string title;
  std::string version;         // build number
  std::string displayVersion;  // empty when the feed gives none
  std::optional<std::string> releaseNotes;
  std::optional<std::string> minimumSystemVersion;
  std::optional<std::string> maximumSystemVersion;
  std::optional<std::string> deltaFrom;
  std::optional<Enclosure> enclosure;
  // Every simple child element's text by its local name, as the feed gave it (the notes included).
  Json properties = Json::object();

  bool isDeltaUpdate() const { return deltaFrom.has_value(); }
  // Against the running system's version (runningSystemVersion); an absent bound is met, and a bound
  // cannot be met when the system's version is unknown.
  bool minimumSystemVersionIsOK() const;
  bool maximumSystemVersionIsOK() const;

  // Keyed archives (binary property lists) of the item, with secure coding: unarchiving accepts only
  // an archive whose root object is of this class.
  static constexpr const char* kClassName = "UpdateFeedItem";
  std::optional<Bytes> archivedData() const;
  static std::optional<FeedItem> unarchive(const Bytes& data);

  bool operator==(const FeedItem&) const = default;
};

struct Feed {
  std::vector<FeedItem> items;  // in feed order
};

// None when the text is not such a feed (or is over a cap); items without a version, or with an overlong
// version text, are left out.
std::optional<Feed> parseFeed(std::string_view xml);

// The running system's version: VERSION_ID of /etc/os-release (then /usr/lib/os-release), read once;
// none when neither gives one.
std::optional<std::string> runningSystemVersion();
// Tests: a version in its place (none: unknown); reset puts the file's back.
void setRunningSystemVersionForTesting(std::optional<std::string> version);
void resetRunningSystemVersionForTesting();
// VERSION_ID of an os-release text (quotes removed), or none.
std::optional<std::string> osReleaseVersion(std::string_view text);

}  // namespace platform::update
