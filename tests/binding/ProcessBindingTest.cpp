// The process's binding, from a folder that holds no token library until the
// test installs one there, as software is installed while a host runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/binding/LoadedModules.h"
#include "tests/trace/LogJournal.h"
#include "token/TokenLibraryBinding.h"

namespace fs = std::filesystem;
using testing_support::ApplicationFolder;
using testing_support::IsLoaded;

namespace {

// Sessions may start on any thread.
void BindFromThreads() {
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) threads.emplace_back(BindProcessTokenLibrary);
    for (auto& thread : threads) thread.join();
}

TEST(BindProcessTokenLibrary, TriedAgainWhileUnboundAndKeptOnceBound) {
    const fs::path installed = ApplicationFolder() / "Ravelin.dll";
    std::error_code ignored;
    fs::remove(installed, ignored);
    // Only this folder: no search-path entry may hold a token library.
    trace_testing::SetEnvironment(testing_support::SearchPathVariable(), "");
    ASSERT_FALSE(IsTokenLibraryBound(&tokenLibrary));

    BindFromThreads();
    EXPECT_FALSE(IsTokenLibraryBound(&tokenLibrary)) << "nothing is installed yet";

    fs::copy_file(ApplicationFolder() / ".." / "Ravelin.dll", installed);
    BindFromThreads();
    ASSERT_TRUE(IsTokenLibraryBound(&tokenLibrary)) << "installed since: found by the next session";
    EXPECT_NE(tokenLibrary.C_Initialize, nullptr);

    platform::LibraryHandle bound = tokenLibrary.module;
    BindFromThreads();
    EXPECT_EQ(tokenLibrary.module, bound) << "a bound library stays bound";
    // One reference in all, however many sessions asked.
    UnbindTokenLibrary(&tokenLibrary);
    EXPECT_FALSE(IsLoaded("Ravelin.dll"));
    fs::remove(installed, ignored);
}

}  // namespace
