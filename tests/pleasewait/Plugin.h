// Penmark.dll loaded from the host's own folder, as an integrator loads it.
#pragma once

#include <windows.h>

#include <string>

namespace plugin {

inline std::wstring FolderOf(HMODULE module) {
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
    std::wstring file(path, length);
    return file.substr(0, file.find_last_of(L'\\'));
}

struct Loaded {
    HMODULE module = LoadLibraryW(L"Penmark.dll");
    Loaded() = default;
    Loaded(const Loaded&) = delete;
    Loaded& operator=(const Loaded&) = delete;
    ~Loaded() {
        if (module) FreeLibrary(module);
    }
    // Loaded, and the copy beside the host rather than one found elsewhere.
    bool FromHostFolder() const {
        return module && _wcsicmp(FolderOf(module).c_str(), FolderOf(nullptr).c_str()) == 0;
    }
    template <class F>
    F Export(const char* name) const {
        return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    }
};

}  // namespace plugin
