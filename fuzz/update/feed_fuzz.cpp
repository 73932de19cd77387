// The update feed reader on any bytes; every item it gives must survive its keyed archive.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/update/feed.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto feed = platform::update::parseFeed(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!feed) return 0;
  for (const auto& item : feed->items) {
    auto archived = item.archivedData();
    if (!archived) continue;  // a text with NUL cannot be archived
    auto back = platform::update::FeedItem::unarchive(*archived);
    if (!back || !(*back == item)) std::abort();
  }
  return 0;
}
