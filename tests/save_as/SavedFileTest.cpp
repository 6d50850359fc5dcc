// Writing Save As's file, without the window: the path the file calls get, a
// path longer than MAX_PATH, and the files that cannot be written.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "session/SavedFile.h"
#include "testing/fixtures/Certificates.h"
#include "testing/fixtures/TempFolder.h"

namespace fs = std::filesystem;

namespace {

const std::wstring kLong(300, L'x');

struct PathCase {
    const char* name;
    std::wstring given;
    std::wstring called;
};

class CallPath : public ::testing::TestWithParam<PathCase> {};

TEST_P(CallPath, IsTheLongFormOnlyWhereNeeded) {
    EXPECT_EQ(FileCallPath(GetParam().given), GetParam().called);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, CallPath,
    ::testing::Values(
        // Names the system reads its usual way (a trailing dot dropped) stay so.
        PathCase{"ShortAsItIs", L"C:\\a\\report.", L"C:\\a\\report."},
        PathCase{"LongDrivePath", L"C:\\" + kLong + L"\\b.txt",
                 L"\\\\?\\C:\\" + kLong + L"\\b.txt"},
        PathCase{"LongMadeFullFirst", L"C:/" + kLong + L"/./sub/../b.txt",
                 L"\\\\?\\C:\\" + kLong + L"\\b.txt"},
        PathCase{"LongShare", L"\\\\server\\share\\" + kLong,
                 L"\\\\?\\UNC\\server\\share\\" + kLong},
        PathCase{"LongFormAsItIs", L"\\\\?\\C:\\" + kLong, L"\\\\?\\C:\\" + kLong}),
    [](const ::testing::TestParamInfo<PathCase>& info) { return info.param.name; });

std::string Contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(SaveBytes, PathLongerThanMaxPath) {
    fixtures::TempFolder folder;
    const fs::path inner = folder.Path() / std::string(120, 'f');
    fs::create_directories(inner);
    const fs::path path = inner / (std::string(200, 'n') + ".txt");
    ASSERT_GT(path.native().size(), static_cast<size_t>(MAX_PATH));
    const std::string text("a\0b\r\n", 5);
    SaveResult result = SaveBytes(path.native(), text.data(), text.size());
    EXPECT_EQ(result.failure, SaveFailure::kNone);
    EXPECT_EQ(Contents(path), text);
}

// Files that cannot be opened for writing: nothing is written, and what was
// there stays.
TEST(SaveBytes, OpenFailuresLeaveWhatWasThere) {
    fixtures::TempFolder folder;
    const fs::path held = folder.Path() / "held.txt";  // open elsewhere, not shared
    fixtures::WriteFile(held, std::string("kept"));
    HANDLE holder = CreateFileW(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    const fs::path aFolder = folder.Path() / "folder.txt";
    fs::create_directory(aFolder);
    const fs::path nowhere = folder.Path() / "no such folder" / "x.txt";
    for (const fs::path& path : {held, aFolder, nowhere}) {
        SCOPED_TRACE(path.string());
        SaveResult result = SaveBytes(path.native(), "new", 3);
        EXPECT_EQ(result.failure, SaveFailure::kOpen);
        EXPECT_NE(result.error, static_cast<DWORD>(ERROR_SUCCESS));
        EXPECT_FALSE(result.partLeft);
    }
    CloseHandle(holder);
    EXPECT_EQ(Contents(held), "kept");
    EXPECT_TRUE(fs::is_directory(aFolder));
    EXPECT_FALSE(fs::exists(nowhere.parent_path()));
}

}  // namespace
