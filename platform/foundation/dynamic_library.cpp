#include "platform/foundation/dynamic_library.hpp"

#include <dlfcn.h>

namespace platform {

void* loadLibrarySymbol(const char* library, const char* symbol) {
  // dlopen searches the run path of the object that calls it; the programs' run paths name Frameworks,
  // and so does this library's own ($ORIGIN), where it lives.
  void* handle = ::dlopen(library, RTLD_NOW | RTLD_LOCAL);
  if (!handle) return nullptr;
  return ::dlsym(handle, symbol);
}

}  // namespace platform
