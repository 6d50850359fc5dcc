/*
 * Wraps the process environment, small file operations and path handling, with separate Windows
 * and POSIX branches where the two differ. The functions share no state and report failure as an
 * empty optional or false. FolderOf and ResolvePath fit together: the folder FolderOf finds ends
 * in a separator, so ResolvePath joins a relative path to it without adding one.
 */
#include "testing/token/Environment.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace testtoken {

std::optional<std::string> EnvironmentVariable(const char* name) {
#ifdef _WIN32
    DWORD size = GetEnvironmentVariableA(name, nullptr, 0);
    if (size == 0) return std::nullopt;
    std::vector<char> value(size);
    DWORD length = GetEnvironmentVariableA(name, value.data(), size);
    // A variable set to an empty value gives length 0 and counts as not set here; a length of size
    // or more means the value grew between the two calls.
    if (length == 0 || length >= size) return std::nullopt;
    return std::string(value.data(), length);
#else
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
#endif
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return content;
}

bool AppendToFile(const std::string& path, const std::string& text) {
    std::FILE* file = std::fopen(path.c_str(), "ab");
    if (file == nullptr) return false;
    bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // fclose stands first so that the file is closed even after a short write; it also flushes, so
    // a write error may show only here.
    return std::fclose(file) == 0 && written;
}

bool FileExists(const std::string& path) {
#ifdef _WIN32
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
#else
    struct stat info;
    return stat(path.c_str(), &info) == 0;
#endif
}

namespace {

bool IsSeparator(char c) {
#ifdef _WIN32
    return c == '\\' || c == '/';
#else
    return c == '/';
#endif
}

bool IsAbsolute(const std::string& path) {
    if (path.empty()) return false;
#ifdef _WIN32
    // "C:\...", "C:/...", "\\server\..." and "\..." (the current drive's root).
    if (path.size() >= 3 && path[1] == ':' && IsSeparator(path[2])) return true;
#endif
    return IsSeparator(path[0]);
}

}  // namespace

std::string FolderOf(const std::string& path) {
    // i is one past the character looked at, so the unsigned count can stop at 0: "a/b.txt"
    // matches at i = 2 and gives "a/".
    for (size_t i = path.size(); i > 0; --i)
        if (IsSeparator(path[i - 1])) return path.substr(0, i);
    return std::string();
}

std::string ResolvePath(const std::string& folder, const std::string& path) {
    if (IsAbsolute(path) || folder.empty()) return path;
    return IsSeparator(folder.back()) ? folder + path : folder + "/" + path;
}

}  // namespace testtoken
