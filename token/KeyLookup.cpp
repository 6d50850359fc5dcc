#include "token/KeyLookup.h"

#include <vector>

#include "token/SearchTrace.h"
#include "token/TokenCalls.h"
#include "trace/Trace.h"

ResultCode FindPrivateKey(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE* key,
                          CK_OBJECT_HANDLE certificateObject, KeyLookupMode mode,
                          bool* certificateGone) {
    ResultCode result = RC_OK;
    TracedFunction trace(kSearchTraceModule, "FindIdentityKey", &result);
    if (certificateGone != nullptr) *certificateGone = false;
    std::vector<unsigned char> id;
    switch (ReadAttribute(session, certificateObject, CKA_ID, id)) {
        case AttributeRead::kOk:
            break;
        case AttributeRead::kAllocationFailed:
            trace.Message("FindIdentityKey:: malloc Failed\n");
            return result = RC_OBJECT_SEARCH_FAILED;
        case AttributeRead::kObjectGone:
            if (certificateGone != nullptr) *certificateGone = true;
            trace.Message("FindIdentityKey:: pC_GetAttributeValue Failed\n");
            return result = RC_OBJECT_SEARCH_FAILED;
        case AttributeRead::kReadFailed:
            trace.Message("FindIdentityKey:: pC_GetAttributeValue Failed\n");
            return result = RC_OBJECT_SEARCH_FAILED;
    }

    CK_OBJECT_CLASS keyClass = CKO_PRIVATE_KEY;
    CK_BBOOL marked = CK_TRUE;
    CK_ATTRIBUTE byClass = Attribute(CKA_CLASS, keyClass);
    CK_ATTRIBUTE byId = {CKA_ID, id.empty() ? nullptr : id.data(),
                         static_cast<CK_ULONG>(id.size())};
    std::vector<CK_ATTRIBUTE> keyTemplate;
    if (mode == IdentityMarked)
        keyTemplate = {byClass, Attribute(CKA_IDENTITY_KEY, marked)};
    else if (mode == UtilityMarked)
        keyTemplate = {byClass, byId, Attribute(CKA_UTILITY_KEY, marked)};
    else
        keyTemplate = {byClass, byId};

    ObjectSearch search(session);
    if (search.Start(keyTemplate.data(), static_cast<CK_ULONG>(keyTemplate.size())) != CKR_OK) {
        trace.Message("FindIdentityKey:: pC_FindObjectsInit Failed\n");
        return result = RC_OBJECT_SEARCH_FAILED;
    }
    CK_ULONG found = 0;
    if (search.Next(key, &found) != CKR_OK) {
        trace.Message("FindIdentityKey:: pC_FindObjects Failed\n");
        return result = RC_OBJECT_SEARCH_FAILED;
    }
    search.Close();
    if (found == 0) {
        trace.Message("FindIdentityKey:: No Identity key Found\n");
        return result = RC_NO_KEY_FOUND;
    }
    if (found != 1) {
        trace.Message("FindIdentityKey:: Invalid Trelion Card\n");
        return result = RC_INVALID_CARD;
    }
    return result;
}
