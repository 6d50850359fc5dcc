// The few operating-system services the test token library needs: its two
// environment variables, whole-file reads and line appends, and whether a file
// is there.
#pragma once

#include <optional>
#include <string>

namespace testtoken {

// Names the token description file, read at C_Initialize.
constexpr const char* kDescriptionVariable = "PENMARK_TEST_TOKEN";
// Names the journal file; no journal when it is not set.
constexpr const char* kJournalVariable = "PENMARK_TEST_TOKEN_JOURNAL";

// The value of a variable of the process environment, or nothing when it is not
// set. On Windows this is the process's own block (GetEnvironmentVariableA), which
// sees SetEnvironmentVariableA of the host at once, unlike the C runtime's copy.
std::optional<std::string> EnvironmentVariable(const char* name);

// The whole content of a file, or nothing when it cannot be read.
std::optional<std::string> ReadWholeFile(const std::string& path);

// Appends text to a file, creating it. The file is opened and closed per call, so
// that every line is on disk at once and the file is never held open.
bool AppendToFile(const std::string& path, const std::string& text);

// Whether something of that name exists (a file or a folder): one look at the
// file system, cheap enough for every call.
bool FileExists(const std::string& path);

// The folder part of a path with its trailing separator, or "" when it has none.
std::string FolderOf(const std::string& path);

// The path itself when it is absolute, otherwise the path inside folder.
std::string ResolvePath(const std::string& folder, const std::string& path);

}  // namespace testtoken
