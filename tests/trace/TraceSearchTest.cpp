// Where the logging library is looked for, and in which order. The test runs
// from a folder with no logging or token library in it; the probe library holds
// the search in a folder of its own below it.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "tests/binding/LoadedModules.h"
#include "tests/trace/LogJournal.h"
#include "trace/TraceFacility.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace fs = std::filesystem;
using testing_support::ApplicationFolder;

namespace {

using ProbeSearch = void* (*)(const char** note);

// The line the search leaves when it passes over the registry's Path.
constexpr const char* kIgnoredPathNote =
    "FindLogLibrary:: Installation Path Not Absolute, Ignored\n";

// True while the process holds the library at `path` (by its file name on
// Windows, where one module of a name is loaded at a time).
bool IsLoadedFrom(const fs::path& path) {
#ifdef _WIN32
    return GetModuleHandleW(path.filename().c_str()) != nullptr;
#else
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (library != nullptr) dlclose(library);
    return library != nullptr;
#endif
}

// A folder name of `length` characters.
std::string LongName(char letter, size_t length) {
    return std::string(length, letter);
}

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
    platform::LibraryHandle otherProbe = nullptr;
    const char* note = nullptr;  // the last probed search's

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
        platform::ReleaseLibrary(otherProbe);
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
    // The search as the probe, which is Penmark.dll's stand-in, runs it.
    platform::LibraryHandle Probe() { return probeSearch(&note); }
    // The probe's search, run from a copy of the probe at `folder` instead.
    platform::LibraryHandle ProbeFrom(const fs::path& folder) {
        fs::create_directories(folder);
        fs::path copy = folder / "trace_probe_copy.dll";
        fs::copy_file(ProbeFolder() / PROBE_FILE_NAME, copy, fs::copy_options::overwrite_existing);
        planted.push_back(copy);
        otherProbe = platform::LoadLibraryFromPath(copy.native());
        if (otherProbe == nullptr) return nullptr;
        auto search =
            reinterpret_cast<ProbeSearch>(platform::FindSymbol(otherProbe, "ProbeFindLogLibrary"));
        return search ? search(&note) : nullptr;
    }
    std::string Found(const FoundLogLibrary& found) { return Found(found.library); }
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
    EXPECT_EQ(Found(Probe()), "");
}

TEST_F(LogLibrarySearch, ModuleFolderIsSearched) {
    Plant("KACLog_Record.dll", ProbeFolder(), "KACLog.dll");
    EXPECT_EQ(Found(FindLogLibrary()), "") << "the program's own folder holds none";
    EXPECT_EQ(Found(Probe()), "Record");
}

TEST_F(LogLibrarySearch, AlreadyLoadedLibraryWins) {
    fs::path loaded = Plant("KACLog_Handle.dll", scratch / "elsewhere", "KACLog.dll");
    platform::LibraryHandle mine = platform::LoadLibraryFromPath(loaded.native());
    ASSERT_NE(mine, nullptr);
    held.push_back(mine);
    Plant("KACLog_Record.dll", ProbeFolder(), "KACLog.dll");
    platform::LibraryHandle found = Probe();
    held.push_back(found);
    EXPECT_EQ(found, mine);
}

// The host may unload the library it loaded while tracing goes on: the facility
// holds a reference of its own for as long as it calls the library.
TEST_F(LogLibrarySearch, AlreadyLoadedLibraryIsHeldWhileTracingUsesIt) {
    fs::path loaded = Plant("KACLog_Handle.dll", scratch / "host", "KACLog.dll");
    platform::LibraryHandle hosts = platform::LoadLibraryFromPath(loaded.native());
    ASSERT_NE(hosts, nullptr);
    trace_testing::LogJournal journal("held");
    {
        TraceFacility trace(FindLogLibrary);
        ASSERT_EQ(trace.TraceMode(), TraceFacility::kHandle);
        platform::ReleaseLibrary(hosts);
        ASSERT_TRUE(IsLoadedFrom(loaded)) << "the next traced call would run unloaded code";
        int result = 19;
        int handle = trace.Prepare("pkcs7", "GetPkcs7Signature", &result);
        trace.Enter(handle);
        trace.Leave(handle, result);
        EXPECT_EQ(journal.Calls().size(), 3u) << ::testing::PrintToString(journal.Calls());
    }
    EXPECT_FALSE(IsLoadedFrom(loaded)) << "the facility's reference goes with it";
}

// This module's path is read whole, however long, and its folder searched.
TEST_F(LogLibrarySearch, ModuleFolderLongerThan260CharactersIsSearched) {
    fs::path deep = scratch;
    for (char letter : {'a', 'b', 'c', 'd', 'e'}) deep /= LongName(letter, 60);
    ASSERT_GT(deep.native().size(), 300u);
    Plant("KACLog_Record.dll", deep, "KACLog.dll");
    EXPECT_EQ(Found(ProbeFrom(deep)), "Record");
}

TEST_F(LogLibrarySearch, ApplicationFolderByBareNameButNeverTheCurrentDirectory) {
    Plant("KACLog_Both.dll", scratch, "KACLog.dll");
    fs::path previous = fs::current_path();
    fs::current_path(scratch);
    std::string fromCurrentDirectory = Found(Probe());
    fs::current_path(previous);
    EXPECT_EQ(fromCurrentDirectory, "");

    Plant("KACLog_Both.dll", ApplicationFolder(), "KACLog.dll");
    EXPECT_EQ(Found(Probe()), "Both");
}

TEST_F(LogLibrarySearch, TokenLibraryServesWhenNoLoggingLibraryIsFound) {
    Plant("KACLog_Record.dll", ApplicationFolder(), "Ravelin.dll");
    EXPECT_EQ(Found(Probe()), "Record");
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
        WriteValue(path ? REG_SZ : REG_NONE, path ? path->wstring() : L"");
    }
    // The key, and its Path value unless the type is REG_NONE.
    void WriteValue(DWORD type, const std::wstring& value) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                                  nullptr),
                  ERROR_SUCCESS);
        if (type != REG_NONE) {
            RegSetValueExW(key, L"Path", 0, type, reinterpret_cast<const BYTE*>(value.c_str()),
                           static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
        }
        RegCloseKey(key);
    }
};

// The maker's folder for this process's bitness, and the other one's.
const char* const kOwnSubfolder = sizeof(void*) == 8 ? "x64" : "x32";
const char* const kOtherSubfolder = sizeof(void*) == 8 ? "x32" : "x64";

TEST_F(InstallationFolder, PathValueWithKacSubfolderOfOwnBitnessIsSearchedForBothLibraries) {
    fs::path install = scratch / "Maker";
    WriteKey(&install);
    EXPECT_EQ(platform::MakerInstallationFolder(), install.wstring());
    // A library in the other bitness's folder is one this process cannot load.
    Plant("KACLog_Handle.dll", install / "KAC" / kOtherSubfolder, "KACLog.dll");
    EXPECT_EQ(Found(Probe()), "") << "KAC\\" << kOtherSubfolder << " is not searched";

    Plant("KACLog_Record.dll", install / "KAC" / kOwnSubfolder, "Ravelin.dll");
    EXPECT_EQ(Found(Probe()), "Record") << "Ravelin.dll from the installation folder";
    platform::ReleaseLibrary(held.back());
    held.pop_back();

    Plant("KACLog_Handle.dll", install / "KAC" / kOwnSubfolder, "KACLog.dll");
    EXPECT_EQ(Found(Probe()), "Handle") << "KACLog.dll comes before Ravelin.dll";
}

TEST_F(InstallationFolder, AbsentKeyOrValueMovesOn) {
    Plant("KACLog_Record.dll", scratch / "Maker" / "KAC" / kOwnSubfolder, "KACLog.dll");
    EXPECT_EQ(platform::MakerInstallationFolder(), L"");
    EXPECT_EQ(Found(Probe()), "");
    WriteKey(nullptr);
    EXPECT_EQ(platform::MakerInstallationFolder(), L"");
    EXPECT_EQ(Found(Probe()), "");
}

// What the Path value may hold. {scratch} stands for the scratch folder's full
// path, {root} for it without its drive; the current directory is the scratch
// folder, and the folder each value names (were it completed from there)
// holds <it>\KAC\x32\KACLog.dll (x64 for a 64-bit test).
struct PathValue {
    const char* name;
    DWORD type;
    std::wstring value;
    std::wstring folder;  // under the scratch folder
    bool taken;
};

void PrintTo(const PathValue& value, std::ostream* out) {
    *out << value.name;
}

class PathValues : public InstallationFolder, public ::testing::WithParamInterface<PathValue> {
  protected:
    void TearDown() override {
        fs::current_path(previous);
        SetEnvironmentVariableW(L"PENMARK_TEST_SCRATCH", nullptr);
        SetEnvironmentVariableW(L"PENMARK_TEST_MAKER_NAME", nullptr);
        InstallationFolder::TearDown();
    }
    static std::wstring Filled(std::wstring text, const std::wstring& from,
                               const std::wstring& to) {
        for (size_t at; (at = text.find(from)) != std::wstring::npos;)
            text.replace(at, from.size(), to);
        return text;
    }
    fs::path previous = fs::current_path();
};

TEST_P(PathValues, OnlyAFullPathIsTakenAnyOtherIsPassedOverWithANote) {
    const PathValue& c = GetParam();
    std::wstring full = scratch.wstring();
    SetEnvironmentVariableW(L"PENMARK_TEST_SCRATCH", full.c_str());
    SetEnvironmentVariableW(L"PENMARK_TEST_MAKER_NAME", L"Maker");
    WriteValue(c.type, Filled(Filled(c.value, L"{scratch}", full), L"{root}", full.substr(2)));
    Plant("KACLog_Record.dll", scratch / c.folder / "KAC" / kOwnSubfolder, "KACLog.dll");
    fs::current_path(scratch);
    EXPECT_EQ(Found(Probe()), c.taken ? "Record" : "");
    EXPECT_STREQ(note, c.taken ? nullptr : kIgnoredPathNote);
}

const std::wstring kDeep = std::wstring(70, L'a') + L"\\" + std::wstring(70, L'b') + L"\\" +
                           std::wstring(70, L'c') + L"\\" + std::wstring(70, L'd');

INSTANTIATE_TEST_SUITE_P(
    Values, PathValues,
    ::testing::Values(
        PathValue{"FullPath", REG_SZ, L"{scratch}\\Maker", L"Maker", true},
        PathValue{"LongerThan260Characters", REG_SZ, L"{scratch}\\" + kDeep, kDeep, true},
        PathValue{"ExpandedToAFullPath", REG_EXPAND_SZ, L"%PENMARK_TEST_SCRATCH%\\Maker", L"Maker",
                  true},
        PathValue{"ExpandedToARelativePath", REG_EXPAND_SZ, L"%PENMARK_TEST_MAKER_NAME%", L"Maker",
                  false},
        PathValue{"VariableInAPlainString", REG_SZ, L"%PENMARK_TEST_SCRATCH%\\Maker", L"Maker",
                  false},
        PathValue{"Relative", REG_SZ, L"Maker", L"Maker", false},
        PathValue{"DriveWithoutItsRoot", REG_SZ, L"C:Maker", L"Maker", false},
        PathValue{"RootOfTheCurrentDrive", REG_SZ, L"{root}\\Maker", L"Maker", false}),
    [](const ::testing::TestParamInfo<PathValue>& info) { return info.param.name; });
#endif

}  // namespace
