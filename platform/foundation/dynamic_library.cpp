#include "platform/foundation/dynamic_library.hpp"

#include <dlfcn.h>

#include <string>

#include "platform/foundation/files.hpp"

namespace platform {

void* loadLibrarySymbol(const char* library, const char* symbol) {
  if (!library || !isPlainFileName(library)) return nullptr;
  // The folder is taken from where this library was loaded, not from a run path: a run path is read
  // from the object that calls dlopen, which sanitizers replace with their own.
  Dl_info self{};
  if (!::dladdr(reinterpret_cast<void*>(&loadLibrarySymbol), &self) || !self.dli_fname) return nullptr;
  fs::path path = fs::path(self.dli_fname).parent_path() / library;
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return nullptr;
  return ::dlsym(handle, symbol);
}

}  // namespace platform
