#include "token/TokenLibraryBinding.h"

#include <mutex>

TokenLibraryBinding tokenLibrary;

namespace {

// The process's binding is made, and why it failed is kept, under this lock.
std::mutex processBinding;
BindFailure processBindFailure;

template <class Entry>
void Resolve(platform::LibraryHandle module, Entry& entry, const char* name) {
    entry = reinterpret_cast<Entry>(platform::FindSymbol(module, name));
}

// Every standard function; the identity-PIN functions all or none (a library
// with only some of them is not one the plug-in knows how to use).
bool HasEveryRequiredEntry(const TokenLibraryBinding& binding) {
    bool present = true;
#define PENMARK_REQUIRE(name) present = present && binding.name != nullptr;
    PENMARK_PKCS11_FUNCTIONS(PENMARK_REQUIRE)
#undef PENMARK_REQUIRE
    int vendor = 0, vendorFunctions = 0;
#define PENMARK_COUNT(name) ++vendorFunctions, vendor += binding.name != nullptr;
    PENMARK_VENDOR_FUNCTIONS(PENMARK_COUNT)
#undef PENMARK_COUNT
    return present && (vendor == 0 || vendor == vendorFunctions);
}

}  // namespace

int BindTokenLibrary(TokenLibraryBinding* binding, const char* libraryFileName,
                     BindFailure* failure) {
    BindFailure ignored;
    if (failure == nullptr) failure = &ignored;
    *failure = BindFailure();
    if (binding == nullptr || libraryFileName == nullptr) return 0;
    platform::LibraryHandle module = platform::LoadLibraryByName(libraryFileName, &failure->load);
    if (module == nullptr) return 0;

    TokenLibraryBinding bound;
    bound.module = module;
    Resolve(module, bound.RVC_SetProperty, "RVC_SetProperty");
#define PENMARK_RESOLVE(name) Resolve(module, bound.name, #name);
    PENMARK_PKCS11_FUNCTIONS(PENMARK_RESOLVE)
    PENMARK_VENDOR_FUNCTIONS(PENMARK_RESOLVE)
#undef PENMARK_RESOLVE

    if (!HasEveryRequiredEntry(bound)) {
        failure->entriesMissing = true;
        platform::ReleaseLibrary(module);
        *binding = TokenLibraryBinding();
        return 0;
    }
    *binding = bound;
    return 1;
}

void UnbindTokenLibrary(TokenLibraryBinding* binding) {
    if (binding == nullptr) return;
    if (binding->module != nullptr) platform::ReleaseLibrary(binding->module);
    *binding = TokenLibraryBinding();
}

bool IsTokenLibraryBound(const TokenLibraryBinding* binding) {
    return binding != nullptr && binding->module != nullptr;
}

bool HasIdentityPinFunctions(const TokenLibraryBinding* binding) {
    return IsTokenLibraryBound(binding) && binding->T_Id_SignInit != nullptr;
}

void BindProcessTokenLibrary() {
    // Tried again while unbound: a library installed while the host runs is
    // found at the next session. A bound library stays: sessions use it.
    std::lock_guard<std::mutex> lock(processBinding);
    if (!IsTokenLibraryBound(&tokenLibrary))
        BindTokenLibrary(&tokenLibrary, kTokenLibraryFileName, &processBindFailure);
}

BindFailure ProcessTokenLibraryBindFailure() {
    std::lock_guard<std::mutex> lock(processBinding);
    return processBindFailure;
}
