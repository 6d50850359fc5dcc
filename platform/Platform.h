// The few operating-system services the core needs. Everything above this layer
// is the same on Windows and on Linux.
#pragma once

namespace platform {

using LibraryHandle = void*;

// Loads a library. An absolute path is loaded as it is. A bare file name is
// searched for in the application's folder, the system folders and the absolute
// folders of PATH, in that order, and never in the current directory or a
// relative PATH entry: a library planted beside a user's documents must not be
// picked up. Anything else (a relative path) is refused. Null when not loaded.
LibraryHandle LoadLibraryByName(const char* fileName);

// The address of an exported function, or null.
void* FindSymbol(LibraryHandle library, const char* name);

// Drops one reference taken by LoadLibraryByName.
void ReleaseLibrary(LibraryHandle library);

}  // namespace platform
