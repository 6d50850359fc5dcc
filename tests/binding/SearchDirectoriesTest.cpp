// Which folders a library given by bare name may come from.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/LibrarySearch.h"

namespace {

// Accepts a drive letter with colon and backslash, or a leading double backslash. The length is
// checked first so that p[1] and p[2] exist. "C:temp" fails because its third character is 't'.
bool IsAbsoluteWindows(const std::string& p) {
    return (p.size() >= 3 && p[1] == ':' && p[2] == '\\') || p.rfind("\\\\", 0) == 0;
}

using Dirs = std::vector<std::string>;

// The expected list is compared in order, so a case fixes precedence as well as membership.
struct SearchCase {
    const char* what;
    std::string applicationDir;
    Dirs systemDirs;
    std::string path;
    Dirs expected;
};

class SafeSearchDirectoriesTest : public ::testing::TestWithParam<SearchCase> {};

TEST_P(SafeSearchDirectoriesTest, ApplicationThenSystemThenAbsolutePathEntries) {
    const SearchCase& c = GetParam();
    // The separator and the test for absolute paths are passed in, so Windows rules can be checked
    // on other platforms too.
    EXPECT_EQ(platform::SafeSearchDirectories<char>(c.applicationDir, c.systemDirs, c.path, ';',
                                                    IsAbsoluteWindows),
              c.expected)
        << c.what;
}

// In the second case the PATH splits into ".", "", "bin", "..\x", "C:\ok" and "", of which just
// "C:\ok" is absolute and stays. An empty application folder must add no entry at all, not an
// empty one.
INSTANTIATE_TEST_SUITE_P(
    Cases, SafeSearchDirectoriesTest,
    ::testing::Values(
        SearchCase{"order",
                   "C:\\app",
                   {"C:\\windows\\system32", "C:\\windows"},
                   "C:\\tools;D:\\bin",
                   {"C:\\app", "C:\\windows\\system32", "C:\\windows", "C:\\tools", "D:\\bin"}},
        SearchCase{"relative and empty PATH entries are dropped",
                   "C:\\app",
                   {},
                   ".;;bin;..\\x;C:\\ok;",
                   {"C:\\app", "C:\\ok"}},
        SearchCase{"quoted entries are unquoted",
                   "C:\\app",
                   {},
                   "\"C:\\Program Files\\t\"",
                   {"C:\\app", "C:\\Program Files\\t"}},
        SearchCase{"UNC entries are absolute",
                   "C:\\app",
                   {},
                   "\\\\server\\share",
                   {"C:\\app", "\\\\server\\share"}},
        SearchCase{"unknown application folder is skipped",
                   "",
                   {"C:\\windows\\system32"},
                   "",
                   {"C:\\windows\\system32"}},
        SearchCase{
            "a drive-relative entry is not absolute", "C:\\app", {}, "C:temp", {"C:\\app"}}));

// "C:Ravelin.dll" has no slash but still names a place, the current directory of drive C, so the
// colon must rule it out.
TEST(IsBareFileName, OnlyANameWithoutAnyFolderPart) {
    EXPECT_TRUE(platform::IsBareFileName<char>("Ravelin.dll"));
    for (const char* name :
         {"", ".", "..", "sub\\Ravelin.dll", "sub/Ravelin.dll", "C:Ravelin.dll", "..\\Ravelin.dll"})
        EXPECT_FALSE(platform::IsBareFileName<char>(name)) << name;
}

}  // namespace
