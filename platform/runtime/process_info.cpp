/*
 * Keeps a process-wide list of reasons for disabling automatic termination, served through a
 * runtime class "NSProcessInfo" whose single instance is built on first call. The two instance
 * methods add and remove reasons under one mutex, and the class method hands back that same
 * instance. The remaining functions read process identifiers and executable paths from /proc and
 * look up symbols in the program's own image.
 */
#include "platform/runtime/process_info.hpp"

#include <dirent.h>
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

namespace platform::rt {

namespace {
std::mutex gMutex;
std::vector<std::string>& reasons() {
  // Allocated and never freed, so the list stays usable during static destruction.
  static auto* r = new std::vector<std::string>();
  return *r;
}
}  // namespace

Id processInfo() {
  // Built once under C++ static initialisation; the class method's lambda only calls processInfo()
  // later, after this has finished.
  static Id* info = [] {
    ClassRef cls = registerClass("NSProcessInfo");
    cls->addMethod(
        "disableAutomaticTermination:",
        [](Object&, const Args& a) -> Value {
          std::lock_guard lock(gMutex);
          // A missing or non-text argument records an empty reason; repeated reasons are each
          // appended.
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
          // Only the first matching entry is removed, so a reason given twice needs two enable
          // calls.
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
  // Returns a copy taken under the lock.
  return reasons();
}

int listAllPids(std::int32_t* buffer, int bufferBytes) {
  if (!buffer || bufferBytes < static_cast<int>(sizeof(std::int32_t))) return 0;
  DIR* proc = ::opendir("/proc");
  if (!proc) return -1;
  // Example: 10 bytes gives room for 2 identifiers; the spare bytes are unused.
  const int room = bufferBytes / static_cast<int>(sizeof(std::int32_t));
  int n = 0;
  while (n < room) {
    const dirent* e = ::readdir(proc);
    if (!e) break;
    // Only the numbered entries are processes.
    const char* name = e->d_name;
    if (!*name) continue;
    long long v = 0;
    bool digits = true;
    for (const char* c = name; *c; ++c) {
      // Stops before the value can grow past the 32-bit range, and rejects names such as "self" or
      // "12a".
      if (*c < '0' || *c > '9' || v > 0x7fffffff) {
        digits = false;
        break;
      }
      v = v * 10 + (*c - '0');
    }
    if (!digits || v <= 0 || v > 0x7fffffff) continue;
    buffer[n++] = static_cast<std::int32_t>(v);
  }
  ::closedir(proc);
  return n;
}

int pidPath(std::int32_t pid, char* buffer, std::uint32_t bufferSize) {
  if (!buffer || bufferSize < 2 || pid <= 0) return 0;
  std::string link = "/proc/" + std::to_string(pid) + "/exe";
  // readlink writes no terminator, so one byte is kept for it; a longer path is cut to bufferSize
  // - 1 bytes.
  ssize_t n = ::readlink(link.c_str(), buffer, bufferSize - 1);
  if (n <= 0) return 0;
  buffer[n] = '\0';
  return static_cast<int>(n);
}

void* globalSymbol(const char* name) {
  if (!name) return nullptr;
  // Opened once; a null name asks for the main program's handle.
  static void* self = ::dlopen(nullptr, RTLD_NOW);
  return self ? ::dlsym(self, name) : nullptr;
}

}  // namespace platform::rt
