// A small host: loads Penmark.dll as an integrator's program would and lists
// the functions it exports, with the calling convention the header declares.
#include <windows.h>

#include <cstdio>

#include "penmark.h"

namespace {

// Names in the DLL's export directory.
int ListExportNames(HMODULE module) {
    auto base = reinterpret_cast<const BYTE*>(module);
    auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    auto nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& entry =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    if (entry.Size == 0) return 0;
    auto exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + entry.VirtualAddress);
    auto names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
    for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
        const char* name = reinterpret_cast<const char*>(base + names[i]);
        std::printf("  %-26s %s\n", name, GetProcAddress(module, name) ? "found" : "NOT FOUND");
    }
    return static_cast<int>(exports->NumberOfNames);
}

}  // namespace

int main(int argc, char** argv) {
    const char* path = argc > 1 ? argv[1] : "Penmark.dll";
    HMODULE module = LoadLibraryA(path);
    if (module == nullptr) {
        std::fprintf(stderr, "cannot load %s (error %lu)\n", path, GetLastError());
        return 1;
    }
    std::printf("%s exports:\n", path);
    int count = ListExportNames(module);
    std::printf("%d exported functions\n", count);
    FreeLibrary(module);
    return count == 3 ? 0 : 1;
}
