// Writing Save As's file, without the window: the path the file calls get, a
// path longer than MAX_PATH, the files that cannot be written, and the names
// that are no file on a disk (devices, pipes, volumes, folders), which get
// nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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
    const fs::path nowhere = folder.Path() / "no such folder" / "x.txt";
    for (const fs::path& path : {held, nowhere}) {
        SCOPED_TRACE(path.string());
        SaveResult result = SaveBytes(path.native(), "new", 3);
        EXPECT_EQ(result.failure, SaveFailure::kOpen);
        EXPECT_NE(result.error, static_cast<DWORD>(ERROR_SUCCESS));
        EXPECT_FALSE(result.partLeft);
    }
    CloseHandle(holder);
    EXPECT_EQ(Contents(held), "kept");
    EXPECT_FALSE(fs::exists(nowhere.parent_path()));
}

void ExpectRefused(const std::wstring& path) {
    SaveResult result = SaveBytes(path, "new", 3);
    EXPECT_EQ(result.failure, SaveFailure::kNotAFile);
    EXPECT_EQ(result.error, static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_FALSE(result.partLeft);
}

// Names the system reads as a device in any folder, whatever follows them, a
// device, a volume or a folder named outright: refused, and no file appears
// under such a name either.
TEST(SaveBytes, WhatIsNoFileOnADiskIsRefused) {
    fixtures::TempFolder folder;
    const fs::path aFolder = folder.Path() / "folder.txt";
    fs::create_directory(aFolder);
    std::vector<std::wstring> paths;
    for (const wchar_t* name : {L"NUL", L"nul.txt", L"COM1", L"CON", L"PRN", L"AUX", L"LPT1",
                                L"nul ", L"Com1 .log", L"aux."})
        paths.push_back((folder.Path() / name).native());
    for (const wchar_t* named :
         {L"\\\\.\\NUL", L"\\\\.\\C:", L"\\\\?\\C:", L"\\\\?\\GLOBALROOT\\Device\\Null"})
        paths.emplace_back(named);
    paths.push_back(aFolder.native());
    paths.push_back(aFolder.native() + L"\\");
    for (const std::wstring& path : paths) {
        SCOPED_TRACE(fs::path(path).string());
        ExpectRefused(path);
    }
    std::vector<fs::path> left;
    for (const auto& entry : fs::directory_iterator(folder.Path())) left.push_back(entry.path());
    EXPECT_EQ(left, std::vector<fs::path>{aFolder});
    EXPECT_TRUE(fs::is_empty(aFolder));
}

// The server end of a pipe, which sees whether a client came and what it wrote.
class PipeServer {
  public:
    explicit PipeServer(const std::wstring& name)
        : handle_(CreateNamedPipeW((L"\\\\.\\pipe\\" + name).c_str(), PIPE_ACCESS_INBOUND,
                                   PIPE_TYPE_BYTE | PIPE_NOWAIT, 1, 4096, 4096, 0, nullptr)) {}
    ~PipeServer() {
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    }
    PipeServer(const PipeServer&) = delete;
    PipeServer& operator=(const PipeServer&) = delete;

    bool Made() const { return handle_ != INVALID_HANDLE_VALUE; }
    // ERROR_PIPE_LISTENING while no client has come, ERROR_NO_DATA once one has
    // come and gone.
    DWORD State() const {
        return ConnectNamedPipe(handle_, nullptr) ? ERROR_SUCCESS : GetLastError();
    }
    std::string Received() const {
        char bytes[64];
        DWORD got = 0;
        return ReadFile(handle_, bytes, sizeof(bytes), &got, nullptr) ? std::string(bytes, got)
                                                                      : std::string();
    }

  private:
    HANDLE handle_;
};

std::wstring PipeName(const wchar_t* purpose) {
    return L"penmark-save-" + std::to_wstring(GetCurrentProcessId()) + L"-" + purpose;
}

// A pipe is a device that shows what reached it: by its \\.\ name it is never
// opened (opening it already tells the other end); opened by a name the
// system does not read as a device's, it gets no byte before it is refused.
TEST(SaveBytes, APipeGetsNothing) {
    const std::wstring unopened = PipeName(L"unopened");
    PipeServer notOpened(unopened);
    ASSERT_TRUE(notOpened.Made());
    ExpectRefused(L"\\\\.\\pipe\\" + unopened);
    EXPECT_EQ(notOpened.State(), static_cast<DWORD>(ERROR_PIPE_LISTENING));

    const std::wstring opened = PipeName(L"opened");
    PipeServer openedThenRefused(opened);
    ASSERT_TRUE(openedThenRefused.Made());
    ExpectRefused(L"\\\\?\\pipe\\" + opened);
    EXPECT_EQ(openedThenRefused.State(), static_cast<DWORD>(ERROR_NO_DATA)) << "came and went";
    EXPECT_EQ(openedThenRefused.Received(), "");
}

// What leads to a file on a disk is saved, however it is named: a drive's path
// through the device namespace, a device's name taken literally in the long
// form (read back and removed in that form), a name the system drops a
// trailing dot and blank of.
TEST(SaveBytes, FilesUnderUnusualNamesAreSaved) {
    fixtures::TempFolder folder;
    const std::wstring base = folder.Path().native();
    ASSERT_EQ(base.substr(1, 2), L":\\") << "a drive's path";
    const std::wstring literalNul = L"\\\\?\\" + base + L"\\NUL";
    struct Named {
        std::wstring given;
        fs::path saved;
    };
    for (const Named& file :
         {Named{L"\\\\.\\" + base + L"\\a.txt", folder.Path() / "a.txt"},
          Named{literalNul, literalNul}, Named{base + L"\\report. ", folder.Path() / "report"}}) {
        SCOPED_TRACE(fs::path(file.given).string());
        SaveResult result = SaveBytes(file.given, "new", 3);
        EXPECT_EQ(result.failure, SaveFailure::kNone);
        EXPECT_EQ(Contents(file.saved), "new");
    }
    DeleteFileW(literalNul.c_str());
}

}  // namespace
