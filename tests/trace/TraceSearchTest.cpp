// Where the logging library is looked for, and in which order. The test runs
// from a folder with no logging or token library in it; the probe library holds
// the search in a folder of its own below it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/binding/LoadedModules.h"
#include "tests/trace/LogJournal.h"
#include "trace/TraceFacility.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace fs = std::filesystem;
using testing_support::ApplicationFolder;

namespace {

using ProbeSearch = void* (*)();

fs::path ProbeFolder() {
    return ApplicationFolder() / "probe";
}

class LogLibrarySearch : public ::testing::Test {
  protected:
    fs::path scratch = fs::temp_directory_path() /
                       ("penmark-log-search-" + std::to_string(testing_support::ProcessId()));
    std::vector<fs::path> planted;
    std::vector<platform::LibraryHandle> held;
    ProbeSearch probeSearch = nullptr;
    platform::LibraryHandle probe = nullptr;

    void SetUp() override {
        fs::create_directories(scratch);
        probe = platform::LoadLibraryFromPath(
            platform::JoinPath(ProbeFolder().native(), PROBE_FILE_NAME));
        ASSERT_NE(probe, nullptr);
        probeSearch =
            reinterpret_cast<ProbeSearch>(platform::FindSymbol(probe, "ProbeFindLogLibrary"));
        ASSERT_NE(probeSearch, nullptr);
    }
    void TearDown() override {
        for (auto library : held) platform::ReleaseLibrary(library);
        platform::ReleaseLibrary(probe);
        std::error_code ignored;
        for (const auto& file : planted) fs::remove(file, ignored);
        fs::remove_all(scratch, ignored);
    }
    // Copies a stand-in variant to `where` under `name`.
    fs::path Plant(const char* variant, const fs::path& where, const char* name) {
        fs::create_directories(where);
        fs::path target = where / name;
        fs::copy_file(ApplicationFolder() / ".." / variant, target,
                      fs::copy_options::overwrite_existing);
        planted.push_back(target);
        return target;
    }
    // What the search found, as the variant's name (from its load notice), or "".
    std::string Found(platform::LibraryHandle library) {
        if (library == nullptr) return "";
        held.push_back(library);
        return platform::FindSymbol(library, "rvlogInitFunction") != nullptr
                   ? (platform::FindSymbol(library, "rvLogEnterFunction_Prepare") ? "Both"
                                                                                  : "Record")
                   : (platform::FindSymbol(library, "rvLogEnterFunction_Prepare") ? "Handle"
                                                                                  : "None");
    }
};

TEST_F(LogLibrarySearch, NothingAnywhereFindsNothing) {
    EXPECT_EQ(Found(FindLogLibrary()), "");
    EXPECT_EQ(Found(probeSearch()), "");
}

TEST_F(LogLibrarySearch, ModuleFolderIsSearched) {
    Plant("KACLog_Record.dll", ProbeFolder(), "KACLog.dll");
    EXPECT_EQ(Found(FindLogLibrary()), "") << "the program's own folder holds none";
    EXPECT_EQ(Found(probeSearch()), "Record");
}

TEST_F(LogLibrarySearch, AlreadyLoadedLibraryWins) {
    fs::path loaded = Plant("KACLog_Handle.dll", scratch / "elsewhere", "KACLog.dll");
    platform::LibraryHandle mine = platform::LoadLibraryFromPath(loaded.native());
    ASSERT_NE(mine, nullptr);
    held.push_back(mine);
    Plant("KACLog_Record.dll", ProbeFolder(), "KACLog.dll");
    platform::LibraryHandle found = probeSearch();
    EXPECT_EQ(found, mine);
}

TEST_F(LogLibrarySearch, ApplicationFolderByBareNameButNeverTheCurrentDirectory) {
    Plant("KACLog_Both.dll", scratch, "KACLog.dll");
    fs::path previous = fs::current_path();
    fs::current_path(scratch);
    std::string fromCurrentDirectory = Found(probeSearch());
    fs::current_path(previous);
    EXPECT_EQ(fromCurrentDirectory, "");

    Plant("KACLog_Both.dll", ApplicationFolder(), "KACLog.dll");
    EXPECT_EQ(Found(probeSearch()), "Both");
}

TEST_F(LogLibrarySearch, TokenLibraryServesWhenNoLoggingLibraryIsFound) {
    Plant("KACLog_Record.dll", ApplicationFolder(), "Ravelin.dll");
    EXPECT_EQ(Found(probeSearch()), "Record");
}

#ifdef _WIN32
// The maker's installation folder, from HKLM\SOFTWARE\KELVANE\AUTHENTICATION
// "Path", in the test prefix's registry.
class InstallationFolder : public LogLibrarySearch {
  protected:
    const wchar_t* kKey = L"SOFTWARE\\KELVANE\\AUTHENTICATION";
    void TearDown() override {
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, kKey);
        LogLibrarySearch::TearDown();
    }
    void WriteKey(const fs::path* path) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                                  nullptr),
                  ERROR_SUCCESS);
        if (path != nullptr) {
            std::wstring value = path->wstring();
            RegSetValueExW(key, L"Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                           static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
        }
        RegCloseKey(key);
    }
};

TEST_F(InstallationFolder, PathValueWithKacX32IsSearchedForBothLibraries) {
    fs::path install = scratch / "Maker";
    WriteKey(&install);
    EXPECT_EQ(platform::MakerInstallationFolder(), install.wstring());
    Plant("KACLog_Record.dll", install / "KAC" / "x32", "Ravelin.dll");
    EXPECT_EQ(Found(probeSearch()), "Record") << "Ravelin.dll from the installation folder";
    platform::ReleaseLibrary(held.back());
    held.pop_back();

    Plant("KACLog_Handle.dll", install / "KAC" / "x32", "KACLog.dll");
    EXPECT_EQ(Found(probeSearch()), "Handle") << "KACLog.dll comes before Ravelin.dll";
}

TEST_F(InstallationFolder, AbsentKeyOrValueMovesOn) {
    Plant("KACLog_Record.dll", scratch / "Maker" / "KAC" / "x32", "KACLog.dll");
    EXPECT_EQ(platform::MakerInstallationFolder(), L"");
    EXPECT_EQ(Found(probeSearch()), "");
    WriteKey(nullptr);
    EXPECT_EQ(platform::MakerInstallationFolder(), L"");
    EXPECT_EQ(Found(probeSearch()), "");
}
#endif

}  // namespace
