// Penmark.dll loaded by a host as an integrator would: LoadLibrary, exports by
// name. Suites, each run from its own folder: without the token library beside
// the host, with it, and with a token library whose helper DLL lies only in the
// current directory.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "penmark.h"

namespace {

using SigningExport = int(__cdecl*)(const char*, const char*, char*, int*);

std::wstring HostFolder() {
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring exe(path, length);
    return exe.substr(0, exe.find_last_of(L'\\'));
}

bool TokenLibraryBesideHost() {
    return GetFileAttributesW((HostFolder() + L"\\Ravelin.dll").c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool TokenLibraryLoaded() {
    return GetModuleHandleW(L"Ravelin.dll") != nullptr;
}
bool PluginLoaded() {
    return GetModuleHandleW(L"Penmark.dll") != nullptr;
}

// A token description with one empty reader: a session ends by itself.
void DescribeEmptyReader() {
    char folder[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    std::string path = std::string(folder) + "penmark-dll-test-token.txt";
    if (FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fputs("slot 1\n", file);
        std::fclose(file);
    }
    SetEnvironmentVariableA("PENMARK_TEST_TOKEN", path.c_str());
}

// Starts and joins threads, so the module sees thread attach and detach.
void RunThreads(int count) {
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i) threads.emplace_back([] { Sleep(1); });
    for (auto& thread : threads) thread.join();
}

struct LoadedPlugin {
    HMODULE module = LoadLibraryW(L"Penmark.dll");
    ~LoadedPlugin() {
        if (module) FreeLibrary(module);
    }
    template <class F>
    F Export(const char* name) {
        return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    }
};

// A signing call whose output must stay as the caller left it.
struct Output {
    char signature[64];
    int length = 1234;
    Output() { std::strcpy(signature, "as the caller left it"); }
    bool Untouched() const {
        return length == 1234 && std::strcmp(signature, "as the caller left it") == 0;
    }
};

}  // namespace

TEST(WithoutTokenLibrary, ModuleLoadsAndSigningEndsWithTokenInitFailed) {
    ASSERT_FALSE(TokenLibraryBesideHost());
    LoadedPlugin plugin;
    ASSERT_NE(plugin.module, nullptr) << "LoadLibrary failed: " << GetLastError();

    auto identity = plugin.Export<SigningExport>("GetIdentityTextSignature");
    auto utility = plugin.Export<SigningExport>("GetUtilityTextSignature");
    ASSERT_NE(identity, nullptr);
    ASSERT_NE(utility, nullptr);
    ASSERT_NE(plugin.Export<void*>("PleaseWait"), nullptr);

    for (SigningExport sign : {identity, utility}) {
        Output out;
        EXPECT_EQ(sign("text to sign", nullptr, out.signature, &out.length), RC_TOKEN_INIT_FAILED);
        EXPECT_TRUE(out.Untouched());
    }
    EXPECT_FALSE(TokenLibraryLoaded());
}

TEST(WithTokenLibrary, BoundOnFirstSigningCallAndKeptWhileTheModuleIsLoaded) {
    ASSERT_TRUE(TokenLibraryBesideHost());
    DescribeEmptyReader();
    {
        LoadedPlugin plugin;
        ASSERT_NE(plugin.module, nullptr) << "LoadLibrary failed: " << GetLastError();
        // Nothing is loaded while the loader lock is held at attach.
        EXPECT_FALSE(TokenLibraryLoaded());
        RunThreads(8);
        EXPECT_FALSE(TokenLibraryLoaded());

        Output out;
        int result = plugin.Export<SigningExport>("GetIdentityTextSignature")(
            "text", nullptr, out.signature, &out.length);
        EXPECT_EQ(result, RC_NO_READER) << "the session ran on the bound library";
        EXPECT_TRUE(out.Untouched());
        EXPECT_TRUE(TokenLibraryLoaded());

        // Thread notifications neither load nor release the library.
        RunThreads(8);
        EXPECT_TRUE(TokenLibraryLoaded());
    }
    // The token library goes with the plug-in: released when the plug-in is
    // unloaded, kept while it stays (its crypto library keeps it loaded until
    // the process ends, once it has been used).
    EXPECT_EQ(TokenLibraryLoaded(), PluginLoaded());
}

TEST(HelperOnlyInCurrentDirectory, TokenLibraryIsNotBoundAndSigningEndsWithTokenInitFailed) {
    ASSERT_TRUE(TokenLibraryBesideHost());
    ASSERT_NE(GetFileAttributesW(L"TokenHelper.dll"), INVALID_FILE_ATTRIBUTES)
        << "the helper must lie in the current directory";
    DescribeEmptyReader();
    LoadedPlugin plugin;
    ASSERT_NE(plugin.module, nullptr) << "LoadLibrary failed: " << GetLastError();
    for (const char* name : {"GetIdentityTextSignature", "GetUtilityTextSignature"}) {
        Output out;
        EXPECT_EQ(plugin.Export<SigningExport>(name)("text", nullptr, out.signature, &out.length),
                  RC_TOKEN_INIT_FAILED)
            << name << ": the token library's import was taken from the current directory";
        EXPECT_TRUE(out.Untouched());
    }
    EXPECT_FALSE(TokenLibraryLoaded());
    EXPECT_EQ(GetModuleHandleW(L"TokenHelper.dll"), nullptr);
}
