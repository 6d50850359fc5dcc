// The few operating-system services the core needs. Everything above this layer
// is the same on Windows and on Linux.
#pragma once

#include <string>

namespace platform {

using LibraryHandle = void*;

// A full file path in the platform's own characters: wide on Windows.
#ifdef _WIN32
using PathString = std::wstring;
#else
using PathString = std::string;
#endif

// Why a library was not loaded.
enum class LoadFailure {
    kNone,               // it was loaded
    kNotFound,           // no file of that name where it is looked for
    kOtherArchitecture,  // found, but built for another processor or bitness than this process
    kNotLoaded,          // found, and the system would not load it
};

// Loads a library. An absolute path is loaded as it is. A bare file name is
// searched for in the application's folder, the system folders and the absolute
// folders of PATH, in that order, and never in the current directory or a
// relative PATH entry: a library planted beside a user's documents must not be
// picked up. Anything else (a relative path) is refused. Null when not loaded;
// then `failure`, when given, says why (of the first file found, if any).
LibraryHandle LoadLibraryByName(const char* fileName, LoadFailure* failure = nullptr);

// Loads a library from a full path; anything else is refused. On Windows the
// libraries it imports are taken from its own folder, the application's folder
// and the system folder, never from the current directory or PATH; a Windows 7
// without the update that brings those search flags loads it from the same
// path, its imports searched the system's way from its own folder on. Null
// when not loaded.
LibraryHandle LoadLibraryFromPath(const PathString& path);

// A library of that file name that the process has already loaded, with a
// reference of the caller's own (dropped by ReleaseLibrary), or null. The
// reference keeps it loaded should whoever loaded it release it.
LibraryHandle AcquireLoadedLibrary(const char* fileName);

// The address of an exported function, or null.
void* FindSymbol(LibraryHandle library, const char* name);

// Drops one reference taken by one of the calls above.
void ReleaseLibrary(LibraryHandle library);

// The full path of the module (DLL or program) that holds this code, however
// long; empty when it cannot be read.
PathString ThisModulePath();

// The token maker's installation folder from the registry ("Path" under
// HKLM\SOFTWARE\KELVANE\AUTHENTICATION, 64-bit view under WOW64), read whole,
// its variables expanded when it is a REG_EXPAND_SZ; empty when there is none.
// As it stands: the caller decides whether it is a folder to use. Always empty
// outside Windows.
PathString MakerInstallationFolder();

// The system's own folder of libraries (on Windows System32, as the
// process's bitness sees it); empty where there is none.
PathString SystemFolder();

// True for a full path: one that names the same file whatever the current
// directory and drive (on Windows a drive with its root, or a UNC path).
bool IsAbsolutePath(const PathString& path);

// An 8-bit text (the system's code page on Windows) as a PathString.
PathString ToPathString(const char* text);

// `folder` with `name` appended after a separator, if it needs one.
PathString JoinPath(const PathString& folder, const char* name);

// `path` with its last component replaced by `name`.
PathString ReplaceFileName(const PathString& path, const char* name);

void SleepMilliseconds(unsigned milliseconds);

}  // namespace platform
