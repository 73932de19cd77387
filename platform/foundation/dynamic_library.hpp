#pragma once
// Code loaded only when it is needed: a shared library found through the program's run path (the bundle's
// Frameworks folder), kept loaded for the life of the process.

namespace platform {

// The address of `symbol` in `library`; none when the library cannot be loaded or lacks the symbol.
void* loadLibrarySymbol(const char* library, const char* symbol);

}  // namespace platform
