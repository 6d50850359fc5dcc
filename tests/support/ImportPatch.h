// One imported function of a loaded module replaced through the module's import
// address table, for as long as the patch lives (Windows only). A host reaches
// a module's calls of the system this way without the module knowing: the
// tests make the system answer as it would where they cannot run (an older
// Windows, a heap with no room left).
#pragma once

#include <windows.h>

#include <cstring>

namespace testing_support {

class ImportPatch {
  public:
    // The slot of `function`, imported by name from `dll` (case ignored), in
    // `module`'s import table; nothing is patched when there is none.
    ImportPatch(HMODULE module, const char* dll, const char* function, void* replacement) {
        slot_ = FindSlot(module, dll, function);
        if (slot_ == nullptr) return;
        original_ = *slot_;
        Write(replacement);
    }
    ~ImportPatch() {
        if (slot_ != nullptr) Write(original_);
    }
    ImportPatch(const ImportPatch&) = delete;
    ImportPatch& operator=(const ImportPatch&) = delete;

    bool Applied() const { return slot_ != nullptr; }
    // What the slot held before: the function the replacement may pass calls on to.
    template <class Function>
    Function Original() const {
        return reinterpret_cast<Function>(original_);
    }

  private:
    static void** FindSlot(HMODULE module, const char* dll, const char* function) {
        auto* base = reinterpret_cast<BYTE*>(module);
        if (base == nullptr) return nullptr;
        auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
        auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
        const IMAGE_DATA_DIRECTORY& imports =
            nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
        if (imports.VirtualAddress == 0) return nullptr;
        for (auto* entry =
                 reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
             entry->Name != 0; ++entry) {
            if (_stricmp(reinterpret_cast<const char*>(base + entry->Name), dll) != 0) continue;
            auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(
                base + (entry->OriginalFirstThunk ? entry->OriginalFirstThunk : entry->FirstThunk));
            auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->FirstThunk);
            for (; names->u1.AddressOfData != 0; ++names, ++slots) {
                if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
                auto* byName =
                    reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
                if (std::strcmp(reinterpret_cast<const char*>(byName->Name), function) == 0)
                    return reinterpret_cast<void**>(&slots->u1.Function);
            }
        }
        return nullptr;
    }
    void Write(void* value) {
        DWORD previous = 0;
        VirtualProtect(slot_, sizeof(void*), PAGE_READWRITE, &previous);
        *slot_ = value;
        VirtualProtect(slot_, sizeof(void*), previous, &previous);
    }

    void** slot_ = nullptr;
    void* original_ = nullptr;
};

}  // namespace testing_support
