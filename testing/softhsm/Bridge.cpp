// Bridge to SoftHSM2, a real and independent PKCS#11 implementation: it exports
// every name the token library binding asks for, forwards the standard functions
// to the module named in PENMARK_SOFTHSM_MODULE (default: Debian's
// libsofthsm2.so), and answers the vendor ones with CKR_FUNCTION_NOT_SUPPORTED.
// Only slots whose token is initialised are listed: SoftHSM2 always shows one
// more slot with a blank token, on which no session can be opened.
#include <dlfcn.h>

#include <cstdlib>
#include <mutex>
#include <vector>

#include "testing/Pkcs11Signatures.h"

#define BRIDGE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

CK_FUNCTION_LIST* module = nullptr;  // SoftHSM2's own list
CK_FUNCTION_LIST bridged;            // the list the bridge forwards through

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

CK_RV ReturnBridgedList(CK_FUNCTION_LIST_PTR_PTR ppFunctionList) {
    if (ppFunctionList == nullptr) return CKR_ARGUMENTS_BAD;
    *ppFunctionList = &bridged;
    return CKR_OK;
}

CK_FUNCTION_LIST* Bridged() {
    static std::once_flag once;
    std::call_once(once, [] {
        const char* path = std::getenv("PENMARK_SOFTHSM_MODULE");
        void* library = dlopen(path ? path : "/usr/lib/softhsm/libsofthsm2.so", RTLD_NOW | RTLD_LOCAL);
        auto getList = library ? reinterpret_cast<CK_C_GetFunctionList>(
                                     dlsym(library, "C_GetFunctionList"))
                               : nullptr;
        if (getList == nullptr || getList(&module) != CKR_OK || module == nullptr) return;
        bridged = *module;
        bridged.C_GetSlotList = InitialisedSlots;
        bridged.C_GetFunctionList = ReturnBridgedList;
    });
    return module ? &bridged : nullptr;
}

}  // namespace

#define BRIDGE_FORWARD(name, parameters, arguments)                \
    BRIDGE_EXPORT CK_RV name parameters {                          \
        CK_FUNCTION_LIST* list = Bridged();                        \
        return list ? list->name arguments : CKR_GENERAL_ERROR;    \
    }
PENMARK_PKCS11_SIGNATURES(BRIDGE_FORWARD)
#undef BRIDGE_FORWARD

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
