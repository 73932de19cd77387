#pragma once
// Code loaded only when it is needed: a shared library of the bundle's Frameworks folder (where this
// platform library lives), kept loaded for the life of the process.

namespace platform {

// The address of `symbol` in the library file `library` of the Frameworks folder; none when the library
// cannot be loaded or lacks the symbol.
void* loadLibrarySymbol(const char* library, const char* symbol);

}  // namespace platform
