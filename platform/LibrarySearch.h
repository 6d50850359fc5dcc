// Where a library given by bare file name may be taken from.
#pragma once

#include <string>
#include <vector>

namespace platform {

// The folders to try, in order: the application's folder, the system folders,
// then each absolute entry of a PATH-style list. Empty and relative entries are
// dropped (they would resolve against the current directory); surrounding double
// quotes of a PATH entry are removed.
template <class Char>
std::vector<std::basic_string<Char>> SafeSearchDirectories(
    const std::basic_string<Char>& applicationDir,
    const std::vector<std::basic_string<Char>>& systemDirs, const std::basic_string<Char>& pathList,
    Char listSeparator, bool (*isAbsolute)(const std::basic_string<Char>&)) {
    std::vector<std::basic_string<Char>> dirs;
    auto add = [&](std::basic_string<Char> dir) {
        if (dir.size() >= 2 && dir.front() == Char('"') && dir.back() == Char('"'))
            dir = dir.substr(1, dir.size() - 2);
        if (!dir.empty() && isAbsolute(dir)) dirs.push_back(dir);
    };
    add(applicationDir);
    for (const auto& dir : systemDirs) add(dir);
    typename std::basic_string<Char>::size_type start = 0;
    while (start <= pathList.size()) {
        auto end = pathList.find(listSeparator, start);
        if (end == std::basic_string<Char>::npos) end = pathList.size();
        add(pathList.substr(start, end - start));
        start = end + 1;
    }
    return dirs;
}

// True when the name has no folder part at all.
template <class Char>
bool IsBareFileName(const std::basic_string<Char>& name) {
    if (name.empty() || name == std::basic_string<Char>(1, Char('.')) ||
        name == std::basic_string<Char>(2, Char('.')))
        return false;
    for (Char c : name)
        if (c == Char('/') || c == Char('\\') || c == Char(':')) return false;
    return true;
}

}  // namespace platform
