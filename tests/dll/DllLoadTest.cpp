// Penmark.dll loaded by a host as an integrator would: LoadLibrary, exports by
// name. Suites, each run from its own folder: without the token library beside
// the host, with it, with a token library whose helper DLL lies only in the
// current directory, and across the bitnesses: the token library and the
// plug-in of the other Windows flavour (their paths in PENMARK_OTHER_BUILD_BIN,
// a Unix path, which Wine's Z: drive maps).
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "penmark.h"
#include "tests/trace/LogJournal.h"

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

// A file of the other flavour's build, as a Windows path; empty when it is not
// there.
std::wstring OtherBuildFile(const wchar_t* name) {
    wchar_t folder[MAX_PATH];
    DWORD length = GetEnvironmentVariableW(L"PENMARK_OTHER_BUILD_BIN", folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return std::wstring();
    std::wstring path = L"Z:" + std::wstring(folder, length) + L"\\" + name;
    return GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES ? std::wstring() : path;
}

// The machine field of a PE file's header, or 0.
WORD FileMachine(const std::wstring& path) {
    std::ifstream file(std::filesystem::path(path), std::ios::binary);
    IMAGE_DOS_HEADER dos = {};
    file.read(reinterpret_cast<char*>(&dos), sizeof(dos));
    file.seekg(dos.e_lfanew + static_cast<LONG>(sizeof(DWORD)));
    IMAGE_FILE_HEADER header = {};
    file.read(reinterpret_cast<char*>(&header), sizeof(header));
    return file ? header.Machine : 0;
}

constexpr WORD kOwnMachine =
    sizeof(void*) == 8 ? IMAGE_FILE_MACHINE_AMD64 : IMAGE_FILE_MACHINE_I386;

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

// The token library of the other bitness beside the host: the plug-in cannot
// bind it, signing ends with RC_TOKEN_INIT_FAILED, and the trace says why.
TEST(OtherArchitectureTokenLibrary, SigningEndsWithTokenInitFailedAndTheTraceSaysWhy) {
    std::wstring other = OtherBuildFile(L"Ravelin.dll");
    ASSERT_FALSE(other.empty()) << "no token library of the other flavour";
    ASSERT_NE(FileMachine(other), 0);
    ASSERT_NE(FileMachine(other), kOwnMachine);
    std::wstring beside = HostFolder() + L"\\Ravelin.dll";
    ASSERT_TRUE(CopyFileW(other.c_str(), beside.c_str(), FALSE)) << GetLastError();
    ASSERT_NE(GetFileAttributesW((HostFolder() + L"\\KACLog.dll").c_str()), INVALID_FILE_ATTRIBUTES)
        << "the logging stand-in must lie beside the host";
    DescribeEmptyReader();
    trace_testing::LogJournal journal("other-architecture");
    {
        LoadedPlugin plugin;
        ASSERT_NE(plugin.module, nullptr) << "LoadLibrary failed: " << GetLastError();
        Output out;
        EXPECT_EQ(plugin.Export<SigningExport>("GetIdentityTextSignature")(
                      "text", nullptr, out.signature, &out.length),
                  RC_TOKEN_INIT_FAILED);
        EXPECT_TRUE(out.Untouched());
        EXPECT_FALSE(TokenLibraryLoaded());
    }
    DeleteFileW(beside.c_str());
    bool said = false;
    for (const std::string& call : journal.Calls())
        said = said || call.find("Ravelin.dll Is Of The Wrong Architecture") != std::string::npos;
    EXPECT_TRUE(said) << "no trace line says the token library is of the wrong architecture";
}

// A host cannot load the plug-in of the other bitness: LoadLibrary fails with
// ERROR_BAD_EXE_FORMAT, as the guide says, and the host goes on.
TEST(OtherArchitecturePlugin, LoadLibraryFailsWithBadExeFormat) {
    std::wstring other = OtherBuildFile(L"Penmark.dll");
    ASSERT_FALSE(other.empty()) << "no plug-in of the other flavour";
    SetLastError(0);
    HMODULE module = LoadLibraryW(other.c_str());
    DWORD error = GetLastError();
    if (module != nullptr) FreeLibrary(module);
    EXPECT_EQ(module, nullptr);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_BAD_EXE_FORMAT));
}
