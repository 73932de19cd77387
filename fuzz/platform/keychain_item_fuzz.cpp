// Any bytes as a keychain item file: looked up, updated and deleted without a crash.
#include <cstdint>
#include <string_view>

#include "fuzz/platform/home.hpp"
#include "platform/security/keychain.hpp"

namespace kc = platform::keychain;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const platform::fs::path folder = fuzzing::privateHome() / "keychain";
  kc::Query q;
  q.account = "th.widget.auth";
  q.accessGroup = "Z7W3Q9K2R5.com.tallyhop";
  // Make the item, then put the fuzzed bytes in its file (the one file of the folder).
  kc::remove(q);
  if (kc::add(q, platform::Bytes{1}) != kc::Success) return 0;
  for (const auto& e : platform::fs::directory_iterator(folder))
    platform::writeFileAtomically(e.path(), std::string_view(reinterpret_cast<const char*>(data), size));
  platform::Bytes out;
  (void)kc::copyMatching(q, &out);
  kc::Query any = q;
  any.service.clear();
  (void)kc::copyMatching(any, &out);
  (void)kc::update(q, platform::Bytes{2});
  kc::remove(q);
  return 0;
}
