// Binding the token library: all or nothing, and never from the current directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/binding/LoadedModules.h"
#ifdef _WIN32
#include "tests/support/ImportPatch.h"
#endif
#include "token/TokenLibraryBinding.h"

namespace fs = std::filesystem;
using testing_support::ApplicationFolder;
using testing_support::IsLoaded;
using testing_support::ProcessId;

namespace {

// Every entry of the record is null.
bool IsEmpty(const TokenLibraryBinding& b) {
    // The handle and RVC_SetProperty are tested by hand because neither function list covers them.
    // The lists then add one test for each name they hold, so a function added to a list is
    // checked here without an edit.
    bool empty = b.module == nullptr && b.RVC_SetProperty == nullptr;
#define PENMARK_EMPTY(name) empty = empty && b.name == nullptr;
    PENMARK_PKCS11_FUNCTIONS(PENMARK_EMPTY)
    PENMARK_VENDOR_FUNCTIONS(PENMARK_EMPTY)
#undef PENMARK_EMPTY
    return empty;
}

// Every standard entry, and the identity-PIN entries all present or all absent.
bool HasEveryRequiredEntry(const TokenLibraryBinding& b, bool identityPin) {
    // RVC_SetProperty is left out on purpose: a library may lack it and still bind, so
    // AllOrNothing compares it on its own. For the vendor list each entry must match identityPin,
    // so with identityPin false a single vendor entry that is bound makes the result false.
    bool present = b.module != nullptr;
#define PENMARK_PRESENT(name) present = present && b.name != nullptr;
    PENMARK_PKCS11_FUNCTIONS(PENMARK_PRESENT)
#undef PENMARK_PRESENT
#define PENMARK_VENDOR(name) present = present && (b.name != nullptr) == identityPin;
    PENMARK_VENDOR_FUNCTIONS(PENMARK_VENDOR)
#undef PENMARK_VENDOR
    return present;
}

// One library and what binding it must give. The two flags matter just for rows with result 1,
// since the test returns before reading them when the result is 0. Rows that leave out the last
// value expect the identity-PIN entries to be present.
struct BindCase {
    const char* library;
    int result;
    bool setPropertyBound;
    bool identityPinBound = true;
};

class BindTokenLibraryTest : public ::testing::TestWithParam<BindCase> {};

TEST_P(BindTokenLibraryTest, AllOrNothing) {
    const BindCase& c = GetParam();
    TokenLibraryBinding binding;
    // An assertion, not an expectation: what follows depends on the result, and with a wrong one
    // the calls through the record could go through null pointers.
    ASSERT_EQ(BindTokenLibrary(&binding, c.library), c.result);
    if (c.result == 0) {
        EXPECT_TRUE(IsEmpty(binding));
        EXPECT_FALSE(IsTokenLibraryBound(&binding));
        EXPECT_FALSE(IsLoaded(c.library)) << "a failed bind must release the library";
        return;
    }
    EXPECT_TRUE(IsTokenLibraryBound(&binding));
    EXPECT_TRUE(HasEveryRequiredEntry(binding, c.identityPinBound));
    EXPECT_EQ(HasIdentityPinFunctions(&binding), c.identityPinBound);
    EXPECT_EQ(binding.RVC_SetProperty != nullptr, c.setPropertyBound);

    // Each entry holds the library's function of that name: the library's own
    // function list agrees with what was looked up by name.
    CK_FUNCTION_LIST_PTR list = nullptr;
    // This must succeed before the comparisons, which dereference the list. A sample of three
    // entries is compared, which would reveal a name looked up into the wrong field.
    ASSERT_EQ(binding.C_GetFunctionList(&list), CKR_OK);
    EXPECT_EQ(list->C_Initialize, binding.C_Initialize);
    EXPECT_EQ(list->C_Sign, binding.C_Sign);
    EXPECT_EQ(list->C_WaitForSlotEvent, binding.C_WaitForSlotEvent);

    // Unbinding has to give back the last reference. If one were left, IsLoaded would still find
    // the library here, and later tests in this process that expect it to be absent would fail
    // too.
    UnbindTokenLibrary(&binding);
    EXPECT_TRUE(IsEmpty(binding));
    EXPECT_FALSE(HasIdentityPinFunctions(&binding));
    EXPECT_FALSE(IsLoaded(c.library));
}

INSTANTIATE_TEST_SUITE_P(Libraries, BindTokenLibraryTest,
                         ::testing::Values(BindCase{"Ravelin.dll", 1, true},
                                           BindCase{"Ravelin_NoSetProperty.dll", 1, false},
                                           BindCase{"Ravelin_Standard.dll", 1, false, false},
                                           BindCase{"Ravelin_NoStatus.dll", 0, false},
                                           BindCase{"NoSuchTokenLibrary.dll", 0, false}));

// What a failed bind says, for the trace: nothing found, a file that is no
// library, a library without every required function. A bind that succeeds
// says nothing.
TEST(BindTokenLibrary, FailureSaysWhy) {
    // The file lies in the application folder so that the search does find it and the loader is
    // what turns it down. That separates kNotLoaded from kNotFound. The braces around the stream
    // close the file before it is bound.
    fs::path notALibrary = ApplicationFolder() / "NotALibrary.dll";
    { std::ofstream(notALibrary) << "not a library\n"; }
    struct Case {
        const char* library;
        platform::LoadFailure load;
        bool entriesMissing;
    };
    const Case cases[] = {
        {"NoSuchTokenLibrary.dll", platform::LoadFailure::kNotFound, false},
        {"NotALibrary.dll", platform::LoadFailure::kNotLoaded, false},
        {"Ravelin_NoStatus.dll", platform::LoadFailure::kNone, true},
        {"Ravelin.dll", platform::LoadFailure::kNone, false},
    };
    for (const Case& c : cases) {
        TokenLibraryBinding binding;
        BindFailure failure;
        // Starts the field at the opposite of the expected value, so a row passes only if
        // BindTokenLibrary writes it. For Ravelin.dll it starts true and must come back false; for
        // Ravelin_NoStatus.dll it starts false and must come back true.
        failure.entriesMissing = !c.entriesMissing;
        BindTokenLibrary(&binding, c.library, &failure);
        EXPECT_EQ(failure.load, c.load) << c.library;
        EXPECT_EQ(failure.entriesMissing, c.entriesMissing) << c.library;
        // Releases the library of the row that binds; for the failed rows the record is empty and
        // this does nothing.
        UnbindTokenLibrary(&binding);
    }
    fs::remove(notALibrary);
}

TEST(BindTokenLibrary, NullArgumentsChangeNothing) {
    EXPECT_EQ(BindTokenLibrary(nullptr, "Ravelin.dll"), 0);
    TokenLibraryBinding binding;
    EXPECT_EQ(BindTokenLibrary(&binding, nullptr), 0);
    EXPECT_TRUE(IsEmpty(binding));
    // With no record to hold the handle, a library loaded by the first call could not be released
    // by anyone, so it must not be loaded at all.
    EXPECT_FALSE(IsLoaded("Ravelin.dll"));
}

TEST(UnbindTokenLibrary, UnboundRecordIsHarmless) {
    TokenLibraryBinding binding;
    // The record starts empty and is unbound twice, so unbinding must check for a bound library
    // rather than count on one.
    UnbindTokenLibrary(&binding);
    UnbindTokenLibrary(&binding);
    UnbindTokenLibrary(nullptr);
    EXPECT_TRUE(IsEmpty(binding));
    EXPECT_FALSE(IsTokenLibraryBound(nullptr));
}

// A copy of the test token library under a name of its own, planted in a
// folder; removed again at the end.
class PlantedLibrary : public ::testing::Test {
  protected:
    // Differs from the other test libraries' names, so a bind can find it just where a test has
    // planted it.
    const std::string name = "RavelinPlanted.dll";
    // The process id keeps test programs that run at the same time out of each other's folders.
    fs::path folder =
        fs::temp_directory_path() / ("penmark-planted-" + std::to_string(ProcessId()));
    // Read while the fixture is constructed, before SetUp or a test changes anything, so TearDown
    // can put both this and the search path back.
    fs::path previousDirectory = fs::current_path();
    std::string previousSearchPath = Environment(testing_support::SearchPathVariable());

    void SetUp() override {
        fs::create_directories(folder / "sub");
        Plant(folder);
        Plant(folder / "sub");
    }
    void TearDown() override {
        // Leaves the planted folder before removing it, since Windows does not delete a directory
        // that is a process's current one.
        fs::current_path(previousDirectory);
        SetEnvironment(testing_support::SearchPathVariable(), previousSearchPath);
        // The error code keeps the removals from throwing, because the copy in the application
        // folder exists just in the test that plants it there.
        std::error_code ignored;
        fs::remove(ApplicationFolder() / name, ignored);
        fs::remove_all(folder, ignored);
    }
    void Plant(const fs::path& where) {
        fs::copy_file(ApplicationFolder() / "Ravelin.dll", where / name,
                      fs::copy_options::overwrite_existing);
    }
    // Binds by the given name and unbinds at once, returning the bind's result. A later call
    // therefore cannot succeed merely because an earlier one left the library loaded.
    int Bind(const std::string& fileName) {
        TokenLibraryBinding binding;
        int result = BindTokenLibrary(&binding, fileName.c_str());
        UnbindTokenLibrary(&binding);
        return result;
    }
    static std::string Environment(const char* variable) {
        const char* value = std::getenv(variable);
        // An unset variable reads as empty, because a std::string must not be built from a null
        // pointer.
        return value ? value : "";
    }
    static void SetEnvironment(const char* variable, const std::string& value) {
#ifdef _WIN32
        // The C runtime keeps its own copy of the environment, which getenv reads. Without the
        // second call Environment would go on returning the old value.
        SetEnvironmentVariableA(variable, value.c_str());
        _putenv_s(variable, value.c_str());
#else
        // The last argument makes setenv replace a value that is already there; with 0 it would be
        // kept.
        setenv(variable, value.c_str(), 1);
#endif
    }
};

TEST_F(PlantedLibrary, CurrentDirectoryAndRelativeSearchEntriesAreNeverUsed) {
    fs::current_path(folder);
    std::string sep(1, testing_support::SearchPathSeparator());
    // With ':' as separator this gives ".::sub:" and then the previous value: a dot, an empty
    // entry and a plain relative name. Taken from the current directory, the first two lead to the
    // copy in folder and the third to the one in folder/sub, so honouring any of them would make
    // the bind succeed.
    SetEnvironment(testing_support::SearchPathVariable(),
                   "." + sep + sep + "sub" + sep + previousSearchPath);
    EXPECT_EQ(Bind(name), 0) << "taken from the current directory or a relative entry";
    EXPECT_EQ(Bind(std::string("sub") + "/" + name), 0) << "relative paths are refused";
}

TEST_F(PlantedLibrary, ApplicationFolderAndAbsoluteSearchEntriesAreUsed) {
    fs::current_path(folder);
    SetEnvironment(
        testing_support::SearchPathVariable(),
        (folder / "sub").string() + testing_support::SearchPathSeparator() + previousSearchPath);
    EXPECT_EQ(Bind(name), 1) << "absolute search entry";
    EXPECT_EQ(Bind((folder / name).string()), 1) << "absolute path";

    SetEnvironment(testing_support::SearchPathVariable(), previousSearchPath);
    // The counter-check: the current directory still holds a copy, yet without the absolute entry
    // the name is not found. The success after Plant can then be put down to the application
    // folder.
    EXPECT_EQ(Bind(name), 0);
    Plant(ApplicationFolder());
    EXPECT_EQ(Bind(name), 1) << "application folder";
}

#ifdef _WIN32
// The variant of the test token library that imports TokenHelper.dll, copied
// into a folder of its own; each case puts the helper somewhere else and makes
// that folder the current directory.
enum class HelperPlace { kCurrentDirectory, kSearchPathEntry, kBesideTheLibrary };

// The name serves both as the folder of the case and as the end of the test's name, so it may hold
// just letters, digits and underscores.
struct HelperCase {
    const char* name;
    HelperPlace place;
    int result;
};

// The fixture already is a Test through PlantedLibrary, so parameters come from
// WithParamInterface; TestWithParam would bring in a second Test base.
class LibraryImportingHelper : public PlantedLibrary,
                               public ::testing::WithParamInterface<HelperCase> {
  protected:
    const fs::path built = ApplicationFolder() / "token-helper";
    // Folders of the case's own: Wine may keep a library whose load failed open
    // until the process ends, so that it cannot be removed or replaced before.
    const fs::path libraryFolder = folder / GetParam().name / "library";
    // Kept apart from the library, so a helper placed here can be reached just through the current
    // directory or PATH.
    const fs::path helperFolder = folder / GetParam().name / "helper";

    // Replaces the base SetUp without calling it, as these cases need no planted copies. The
    // inherited TearDown still restores the directory and PATH and removes the whole folder.
    void SetUp() override {
        fs::create_directories(libraryFolder);
        fs::create_directories(helperFolder);
        fs::copy_file(built / "Ravelin_WithHelper.dll", libraryFolder / "Ravelin_WithHelper.dll",
                      fs::copy_options::overwrite_existing);
    }
    void PutHelper(const fs::path& where) {
        fs::copy_file(built / "TokenHelper.dll", where / "TokenHelper.dll",
                      fs::copy_options::overwrite_existing);
    }
};

TEST_P(LibraryImportingHelper, ImportsComeFromTheLibrarysFolderOnly) {
    const HelperCase& c = GetParam();
    PutHelper(c.place == HelperPlace::kBesideTheLibrary ? libraryFolder : helperFolder);
    fs::current_path(helperFolder);
    if (c.place == HelperPlace::kSearchPathEntry)
        SetEnvironment("PATH", helperFolder.string() + ";" + previousSearchPath);
    // A helper already in the process could satisfy the import wherever its file lies, and the
    // outcome would then say nothing about the search.
    ASSERT_FALSE(IsLoaded("TokenHelper.dll"));

    // By full path, and by bare name through an absolute PATH entry.
    EXPECT_EQ(Bind((libraryFolder / "Ravelin_WithHelper.dll").string()), c.result);
    // Extends the PATH as it is now, not previousSearchPath. In the SearchPathEntry case it
    // becomes libraryFolder, helperFolder and then the old entries, so the helper's folder stays
    // on it for the second bind.
    SetEnvironment("PATH", libraryFolder.string() + ";" + Environment("PATH"));
    EXPECT_EQ(Bind("Ravelin_WithHelper.dll"), c.result);
    EXPECT_FALSE(IsLoaded("TokenHelper.dll")) << "the helper goes with the library";
    EXPECT_FALSE(IsLoaded("Ravelin_WithHelper.dll"));
}

INSTANTIATE_TEST_SUITE_P(
    Places, LibraryImportingHelper,
    ::testing::Values(HelperCase{"CurrentDirectory", HelperPlace::kCurrentDirectory, 0},
                      HelperCase{"SearchPathEntry", HelperPlace::kSearchPathEntry, 0},
                      HelperCase{"BesideTheLibrary", HelperPlace::kBesideTheLibrary, 1}),
    [](const ::testing::TestParamInfo<HelperCase>& info) { return info.param.name; });

// A Windows 7 without KB2533623 refuses the safe search flags with
// ERROR_INVALID_PARAMETER; the test program's own import of LoadLibraryExW
// answers so here. The libraries still load, and only by their full paths.
struct Load {
    std::wstring path;
    DWORD flags;
};
// Global because the replacement is a plain function and has no object to keep its calls in.
std::vector<Load> loads;
decltype(&LoadLibraryExW) systemLoad = nullptr;

HMODULE WINAPI LoadRefusingSearchFlags(LPCWSTR path, HANDLE file, DWORD flags) {
    // Recorded before the refusal, so that refused calls can be examined as well.
    loads.push_back({path, flags});
    if (flags & (LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return systemLoad(path, file, flags);
}

class SearchFlagsRefused : public PlantedLibrary {
  protected:
    testing_support::ImportPatch patch{GetModuleHandleW(nullptr), "kernel32.dll", "LoadLibraryExW",
                                       reinterpret_cast<void*>(&LoadRefusingSearchFlags)};
    const fs::path libraryFolder = folder / "refused" / "library";

    void SetUp() override {
        // The planted copies are needed here: the test expects binds of them from the current
        // directory and by relative path to fail.
        PlantedLibrary::SetUp();
        ASSERT_TRUE(patch.Applied());
        // LoadRefusingSearchFlags passes calls on through this pointer, so it must be set before
        // anything is bound.
        systemLoad = patch.Original<decltype(&LoadLibraryExW)>();
        // The list outlives the fixture, and calls left from before would upset the count of
        // fallbacks.
        loads.clear();
        fs::create_directories(libraryFolder);
        for (const char* file : {"Ravelin_WithHelper.dll", "TokenHelper.dll"})
            fs::copy_file(ApplicationFolder() / "token-helper" / file, libraryFolder / file,
                          fs::copy_options::overwrite_existing);
    }
};

TEST_F(SearchFlagsRefused, LibrariesLoadByTheirFullPathsOnly) {
    fs::current_path(folder);
    EXPECT_EQ(Bind((libraryFolder / "Ravelin_WithHelper.dll").string()), 1)
        << "by full path, its helper beside it";
    SetEnvironment("PATH", libraryFolder.string() + ";" + previousSearchPath);
    EXPECT_EQ(Bind("Ravelin_WithHelper.dll"), 1) << "by bare name, through an absolute PATH entry";
    EXPECT_EQ(Bind(name), 0) << "taken from the current directory";
    EXPECT_EQ(Bind("sub\\" + name), 0) << "a relative path";
    // Calls the loading function directly, so the refusal must come from it and not from the
    // search before it.
    EXPECT_EQ(platform::LoadLibraryFromPath(L"sub\\RavelinPlanted.dll"), nullptr)
        << "a relative path, which the fallback would complete from the current directory";

    size_t fallbacks = 0;
    for (const Load& load : loads) {
        SCOPED_TRACE(testing::Message() << std::string(load.path.begin(), load.path.end()));
        EXPECT_TRUE(platform::IsAbsolutePath(load.path));
        EXPECT_TRUE(load.flags ==
                        (LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS) ||
                    load.flags == LOAD_WITH_ALTERED_SEARCH_PATH)
            << "flags " << load.flags;
        // The comparison adds 1 for a fallback call and 0 for a refused one. Two binds succeed,
        // each with one fallback, which gives 2. The helper is brought in by the system's loader,
        // not through this program's import, so it adds no entry.
        fallbacks += load.flags == LOAD_WITH_ALTERED_SEARCH_PATH;
    }
    EXPECT_EQ(fallbacks, 2u) << "each library that loaded was asked with the flags first";
}
#endif

}  // namespace
