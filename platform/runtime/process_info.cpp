#include "platform/runtime/process_info.hpp"

#include <algorithm>
#include <mutex>

namespace platform::rt {

namespace {
std::mutex gMutex;
std::vector<std::string>& reasons() {
  static auto* r = new std::vector<std::string>();
  return *r;
}
}  // namespace

Id processInfo() {
  static Id* info = [] {
    ClassRef cls = registerClass("NSProcessInfo");
    cls->addMethod(
        "disableAutomaticTermination:",
        [](Object&, const Args& a) -> Value {
          std::lock_guard lock(gMutex);
          reasons().push_back(a.empty() ? std::string() : a[0].text().value_or(""));
          return {};
        },
        "v@:@");
    cls->addMethod(
        "enableAutomaticTermination:",
        [](Object&, const Args& a) -> Value {
          std::string reason = a.empty() ? std::string() : a[0].text().value_or("");
          std::lock_guard lock(gMutex);
          auto& r = reasons();
          if (auto it = std::find(r.begin(), r.end(), reason); it != r.end()) r.erase(it);
          return {};
        },
        "v@:@");
    cls->addClassMethod("processInfo", [](Object&, const Args&) -> Value { return processInfo(); });
    return new Id(cls->alloc());
  }();
  return *info;
}

std::vector<std::string> automaticTerminationDisabledReasons() {
  std::lock_guard lock(gMutex);
  return reasons();
}

}  // namespace platform::rt
