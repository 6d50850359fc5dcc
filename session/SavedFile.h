// The host's text written to the file the user chose in Save As: all of it, or
// no file at all; and only into a file on a disk, never a device or a folder.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

// kNotAFile: the name is a device's or a folder's, or what opened is not a file
// on a disk; nothing was written and there is no system error to tell.
enum class SaveFailure { kNone, kNotAFile, kOpen, kWrite };

struct SaveResult {
    SaveFailure failure = SaveFailure::kNone;
    DWORD error = ERROR_SUCCESS;  // the system's, when it failed
    bool partLeft = false;        // a cut file that could not be removed
};

// Creates or replaces the file at `path` (as the save dialog gives it) with the
// bytes. A write or close that fails removes the file again.
SaveResult SaveBytes(const std::wstring& path, const char* bytes, size_t length);

// `path` as the file calls take it: a path too long for them as it is in the
// \\?\ form, made full first (that form takes every character literally); any
// other as it is, so that the system's usual reading of names stays.
std::wstring FileCallPath(const std::wstring& path);
