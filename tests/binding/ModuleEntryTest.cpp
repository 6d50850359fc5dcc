// The module's entry point: records the instance, never loads, releases the
// token library only when the module itself is unloaded.
#include <gtest/gtest.h>

#include "tests/binding/LoadedModules.h"
#include "session/ModuleEntry.h"
#include "token/TokenLibraryBinding.h"

namespace {

// An arbitrary non-null value; the tests just pass it in and compare it.
HINSTANCE FakeInstance() {
    return reinterpret_cast<HINSTANCE>(0x10000000);
}

class ModuleEntry : public ::testing::Test {
  protected:
    // tokenLibrary is shared by the whole process, so a test that stops at a failed assertion must
    // not leave it bound for the next one. Unbinding an empty record does no harm.
    void TearDown() override { UnbindTokenLibrary(&tokenLibrary); }
};

TEST_F(ModuleEntry, ProcessAttachRecordsTheInstanceAndLoadsNothing) {
    EXPECT_TRUE(HandleModuleNotification(FakeInstance(), DLL_PROCESS_ATTACH, nullptr));
    EXPECT_EQ(moduleInstance, FakeInstance());
    EXPECT_FALSE(IsTokenLibraryBound(&tokenLibrary));
    EXPECT_FALSE(testing_support::IsLoaded("Ravelin.dll"));
}

TEST_F(ModuleEntry, ThreadNotificationsLeaveABoundRecordBound) {
    ASSERT_EQ(BindTokenLibrary(&tokenLibrary, "Ravelin.dll"), 1);
    // Many threads come and go while a host runs; a release tied to a thread's end would show up
    // as an unbound record after the loop.
    for (int i = 0; i < 200; ++i) {
        EXPECT_TRUE(HandleModuleNotification(FakeInstance(), DLL_THREAD_ATTACH, nullptr));
        EXPECT_TRUE(HandleModuleNotification(FakeInstance(), DLL_THREAD_DETACH, nullptr));
    }
    EXPECT_TRUE(IsTokenLibraryBound(&tokenLibrary));
    EXPECT_TRUE(testing_support::IsLoaded("Ravelin.dll"));
}

TEST_F(ModuleEntry, ProcessEndKeepsTheLibraryAndUnloadReleasesIt) {
    ASSERT_EQ(BindTokenLibrary(&tokenLibrary, "Ravelin.dll"), 1);
    int processIsEnding = 1;  // the loader passes non-null reserved at process exit
    // Just the pointer being non-null matters, not the 1 it points to.
    EXPECT_TRUE(HandleModuleNotification(FakeInstance(), DLL_PROCESS_DETACH, &processIsEnding));
    EXPECT_TRUE(IsTokenLibraryBound(&tokenLibrary));

    // A null reserved argument means the module is being unloaded while the process lives on, so
    // now the library must be released.
    EXPECT_TRUE(HandleModuleNotification(FakeInstance(), DLL_PROCESS_DETACH, nullptr));
    EXPECT_FALSE(IsTokenLibraryBound(&tokenLibrary));
    EXPECT_FALSE(testing_support::IsLoaded("Ravelin.dll"));

    // Detach while unbound releases nothing.
    EXPECT_TRUE(HandleModuleNotification(FakeInstance(), DLL_PROCESS_DETACH, nullptr));
    EXPECT_FALSE(IsTokenLibraryBound(&tokenLibrary));
}

}  // namespace
