// Path composition, the same on every platform but for the separator.
#include "platform/Platform.h"

namespace platform {
namespace {

#ifdef _WIN32
constexpr PathString::value_type kSeparator = L'\\';
// Either slash counts on Windows, so a folder ending in '/' gets no second separator.
bool IsSeparator(PathString::value_type c) {
    return c == L'\\' || c == L'/';
}
#else
constexpr PathString::value_type kSeparator = '/';
bool IsSeparator(PathString::value_type c) {
    return c == '/';
}
#endif

}  // namespace

PathString JoinPath(const PathString& folder, const char* name) {
    PathString path = folder;
    // An empty folder adds no separator, so the bare name is not turned into a path from the root.
    if (!path.empty() && !IsSeparator(path.back())) path += kSeparator;
    return path + ToPathString(name);
}

PathString ReplaceFileName(const PathString& path, const char* name) {
    // Stops just past the last separator, which is kept: "/opt/a.so" with "b.so" gives
    // "/opt/b.so".
    size_t end = path.size();
    while (end > 0 && !IsSeparator(path[end - 1])) --end;
    return path.substr(0, end) + ToPathString(name);
}

}  // namespace platform
