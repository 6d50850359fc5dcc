// The process-wide binding to the token maker's PKCS#11 library, through which
// every token call of the system is made.
#pragma once

#include "platform/Platform.h"
#include "token/Pkcs11.h"

// Either bound (module set, every required entry present) or unbound (everything
// null); never anything in between. Required: the standard functions. The
// identity-PIN functions are there all together or not at all; RVC_SetProperty
// is optional.
struct TokenLibraryBinding {
    platform::LibraryHandle module = nullptr;
    CK_RVC_SetProperty RVC_SetProperty = nullptr;  // optional
#define PENMARK_BINDING_ENTRY(name) CK_##name name = nullptr;
    PENMARK_PKCS11_FUNCTIONS(PENMARK_BINDING_ENTRY)
    PENMARK_VENDOR_FUNCTIONS(PENMARK_BINDING_ENTRY)
#undef PENMARK_BINDING_ENTRY
};

// The file name under which the token library is loaded.
constexpr const char* kTokenLibraryFileName = "Ravelin.dll";

// The process's binding, bound by the first signing call that finds the
// library (BindProcessTokenLibrary).
extern TokenLibraryBinding tokenLibrary;

// Why a bind failed: the library's load failure, or entries it lacks.
struct BindFailure {
    platform::LoadFailure load = platform::LoadFailure::kNone;
    bool entriesMissing = false;
};

// Loads the library and looks up every name. 1 when every required entry is
// present and the identity-PIN functions are all there or none is; otherwise 0
// and the record is left unbound (the library released), and `failure`, when
// given, says why.
int BindTokenLibrary(TokenLibraryBinding* binding, const char* libraryFileName,
                     BindFailure* failure = nullptr);

// Releases the library if bound and leaves the record unbound.
void UnbindTokenLibrary(TokenLibraryBinding* binding);

// True when the record holds a loaded library.
bool IsTokenLibraryBound(const TokenLibraryBinding* binding);

// True when the bound library offers the identity-PIN functions: only then are
// keys with their own PIN looked for.
bool HasIdentityPinFunctions(const TokenLibraryBinding* binding);

// Binds tokenLibrary to "Ravelin.dll" unless it is bound, thread-safely: a
// bind that failed is tried again by the next call; once bound, later calls do
// nothing.
void BindProcessTokenLibrary();

// Why the process's last bind failed; nothing when it succeeded or none was made.
BindFailure ProcessTokenLibraryBindFailure();
