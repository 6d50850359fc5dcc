// Bridge to SoftHSM2, a real and independent PKCS#11 implementation: it exports
// every name the token library binding asks for, forwards the standard functions
// to the module named in PENMARK_SOFTHSM_MODULE (default: Debian's
// libsofthsm2.so natively, softhsm2.dll beside the program on Windows), and
// answers the vendor ones with CKR_FUNCTION_NOT_SUPPORTED.
// Only slots whose token is initialised are listed: SoftHSM2 always shows one
// more slot with a blank token, on which no session can be opened.
// While the library is initialised the bridge holds a session open on each of
// those tokens: SoftHSM2 forgets the handles of a token's objects when the
// token's last session closes, and the token library the product is made for
// keeps them from one session to the next (the plug-in finds a certificate in
// one session and signs in another).
// With PENMARK_SOFTHSM_AS_IS=1 the bridge does neither: SoftHSM2's own slot
// list, blank slot included, and no session held, so its handles last only as
// long as the caller's own sessions (the plug-in then finds a certificate again
// in its signing session).
// PenmarkBridgeOwnTime tells how long the bridge took to load SoftHSM2 and how
// long it spent on what it adds to SoftHSM2's work (the sessions it keeps, the
// slots it filters), for the benchmark to tell them from SoftHSM2's own time.
#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "testing/Pkcs11Signatures.h"

#ifdef _WIN32
#define BRIDGE_EXPORT extern "C" __declspec(dllexport)
#else
#define BRIDGE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

CK_FUNCTION_LIST* module = nullptr;      // SoftHSM2's own list
CK_FUNCTION_LIST bridged;                // the list the bridge forwards through
std::vector<CK_SESSION_HANDLE> keepers;  // one open session per listed token

// Milliseconds: SoftHSM2 loaded (at the first call), the sessions kept (with
// the slot list they are opened on, and their closing), the slot lists
// filtered for the callers.
double loading = 0, keptSessions = 0, slotLists = 0;

// Adds the time from its making to its end to a counter.
class Spent {
  public:
    explicit Spent(double& counter) : counter_(counter), start_(std::chrono::steady_clock::now()) {}
    ~Spent() {
        counter_ += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_)
                        .count();
    }
    Spent(const Spent&) = delete;
    Spent& operator=(const Spent&) = delete;

  private:
    double& counter_;
    std::chrono::steady_clock::time_point start_;
};

// SoftHSM2's slot list, less the slots with a blank token.
CK_RV InitialisedSlots(CK_BBOOL tokenPresent, CK_SLOT_ID_PTR pSlotList, CK_ULONG_PTR pulCount) {
    if (pulCount == nullptr) return CKR_ARGUMENTS_BAD;
    CK_ULONG all = 0;
    CK_RV rv = module->C_GetSlotList(tokenPresent, nullptr, &all);
    if (rv != CKR_OK) return rv;
    std::vector<CK_SLOT_ID> slots(all);
    if (all > 0 && (rv = module->C_GetSlotList(tokenPresent, slots.data(), &all)) != CKR_OK)
        return rv;
    std::vector<CK_SLOT_ID> initialised;
    for (CK_ULONG i = 0; i < all; ++i) {
        CK_TOKEN_INFO info;
        if (module->C_GetTokenInfo(slots[i], &info) == CKR_OK &&
            (info.flags & CKF_TOKEN_INITIALIZED))
            initialised.push_back(slots[i]);
    }
    CK_ULONG room = *pulCount;
    *pulCount = static_cast<CK_ULONG>(initialised.size());
    if (pSlotList == nullptr) return CKR_OK;
    if (room < initialised.size()) return CKR_BUFFER_TOO_SMALL;
    for (size_t i = 0; i < initialised.size(); ++i) pSlotList[i] = initialised[i];
    return CKR_OK;
}

// The filtered slot list as the caller asks for it.
CK_RV CallersSlotList(CK_BBOOL tokenPresent, CK_SLOT_ID_PTR pSlotList, CK_ULONG_PTR pulCount) {
    Spent spent(slotLists);
    return InitialisedSlots(tokenPresent, pSlotList, pulCount);
}

// SoftHSM2's C_Initialize, then a session opened on each listed token.
CK_RV InitializeKeepingHandles(CK_VOID_PTR pInitArgs) {
    CK_RV rv = module->C_Initialize(pInitArgs);
    if (rv != CKR_OK) return rv;
    Spent spent(keptSessions);
    keepers.clear();
    CK_ULONG count = 0;
    if (InitialisedSlots(CK_TRUE, nullptr, &count) != CKR_OK || count == 0) return CKR_OK;
    std::vector<CK_SLOT_ID> slots(count);
    if (InitialisedSlots(CK_TRUE, slots.data(), &count) != CKR_OK) return CKR_OK;
    for (CK_ULONG i = 0; i < count; ++i) {
        CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
        if (module->C_OpenSession(slots[i], CKF_SERIAL_SESSION, nullptr, nullptr, &session) ==
            CKR_OK)
            keepers.push_back(session);
    }
    return CKR_OK;
}

// The kept sessions closed, then SoftHSM2's C_Finalize.
CK_RV FinalizeKept(CK_VOID_PTR pReserved) {
    {
        Spent spent(keptSessions);
        for (CK_SESSION_HANDLE session : keepers) module->C_CloseSession(session);
        keepers.clear();
    }
    return module->C_Finalize(pReserved);
}

CK_RV ReturnBridgedList(CK_FUNCTION_LIST_PTR_PTR ppFunctionList) {
    if (ppFunctionList == nullptr) return CKR_ARGUMENTS_BAD;
    *ppFunctionList = &bridged;
    return CKR_OK;
}

CK_FUNCTION_LIST* Bridged() {
    static std::once_flag once;
    std::call_once(once, [] {
        Spent spent(loading);
        const char* path = std::getenv("PENMARK_SOFTHSM_MODULE");
#ifdef _WIN32
        HMODULE library = LoadLibraryA(path ? path : "softhsm2.dll");
        auto getList = library ? reinterpret_cast<CK_C_GetFunctionList>(reinterpret_cast<void*>(
                                     GetProcAddress(library, "C_GetFunctionList")))
                               : nullptr;
#else
        void* library = dlopen(path ? path : "/usr/lib/softhsm/libsofthsm2.so", RTLD_NOW | RTLD_LOCAL);
        auto getList = library ? reinterpret_cast<CK_C_GetFunctionList>(
                                     dlsym(library, "C_GetFunctionList"))
                               : nullptr;
#endif
        if (getList == nullptr || getList(&module) != CKR_OK || module == nullptr) return;
        bridged = *module;
        bridged.C_GetFunctionList = ReturnBridgedList;
        const char* asIs = std::getenv("PENMARK_SOFTHSM_AS_IS");
        if (asIs != nullptr && std::string(asIs) == "1") return;
        bridged.C_GetSlotList = CallersSlotList;
        bridged.C_Initialize = InitializeKeepingHandles;
        bridged.C_Finalize = FinalizeKept;
    });
    return module ? &bridged : nullptr;
}

}  // namespace

#define BRIDGE_FORWARD(name, parameters, arguments)             \
    BRIDGE_EXPORT CK_RV name parameters {                       \
        CK_FUNCTION_LIST* list = Bridged();                     \
        return list ? list->name arguments : CKR_GENERAL_ERROR; \
    }
PENMARK_PKCS11_SIGNATURES(BRIDGE_FORWARD)
#undef BRIDGE_FORWARD

// The milliseconds of the counters above since the bridge was loaded.
BRIDGE_EXPORT void PenmarkBridgeOwnTime(double* softHsmLoaded, double* sessionsKept,
                                        double* slotListsFiltered) {
    *softHsmLoaded = loading;
    *sessionsKept = keptSessions;
    *slotListsFiltered = slotLists;
}

// SoftHSM2 has no identity-PIN extensions.
BRIDGE_EXPORT CK_RV T_Id_SignInit(CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE) {
    return CKR_FUNCTION_NOT_SUPPORTED;
}
BRIDGE_EXPORT CK_RV T_Id_Sign(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR,
                              CK_BYTE_PTR, CK_ULONG) {
    return CKR_FUNCTION_NOT_SUPPORTED;
}
BRIDGE_EXPORT CK_RV T_UPId_Status(CK_SESSION_HANDLE, CK_ULONG, CK_BYTE_PTR, CK_ULONG) {
    return CKR_FUNCTION_NOT_SUPPORTED;
}
