#include "token/TokenCalls.h"

#include <new>
#include <stdexcept>

AttributeRead ReadAttribute(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                            CK_ATTRIBUTE_TYPE type, std::vector<unsigned char>& value) {
    CK_ATTRIBUTE attribute = {type, nullptr, 0};
    CK_RV rv = tokenLibrary.C_GetAttributeValue(session, object, &attribute, 1);
    if (rv == CKR_OBJECT_HANDLE_INVALID) return AttributeRead::kObjectGone;
    if (rv != CKR_OK || attribute.ulValueLen == CK_UNAVAILABLE_INFORMATION)
        return AttributeRead::kReadFailed;
    if (attribute.ulValueLen > kMaxAttributeLength) return AttributeRead::kAllocationFailed;
    try {
        value.assign(attribute.ulValueLen, 0);
    } catch (const std::bad_alloc&) {
        return AttributeRead::kAllocationFailed;
    } catch (const std::length_error&) {
        return AttributeRead::kAllocationFailed;  // more than any buffer can hold
    }
    CK_ULONG size = attribute.ulValueLen;
    attribute.pValue = value.empty() ? nullptr : value.data();
    if (tokenLibrary.C_GetAttributeValue(session, object, &attribute, 1) != CKR_OK ||
        attribute.ulValueLen > size)
        return AttributeRead::kReadFailed;
    value.resize(attribute.ulValueLen);
    return AttributeRead::kOk;
}

CK_RV ObjectSearch::Start(CK_ATTRIBUTE* attributes, CK_ULONG count) {
    Close();
    CK_RV rv = tokenLibrary.C_FindObjectsInit(session_, attributes, count);
    started_ = rv == CKR_OK;
    calls_ = 0;
    return rv;
}

CK_RV ObjectSearch::Next(CK_OBJECT_HANDLE* object, CK_ULONG* found) {
    *found = 0;
    // Each caller's failure path then ends the search as for a failing call.
    if (calls_ >= kMaxSearchCalls) return CKR_FUNCTION_FAILED;
    ++calls_;
    return tokenLibrary.C_FindObjects(session_, object, 1, found);
}

void ObjectSearch::Close() {
    if (started_) tokenLibrary.C_FindObjectsFinal(session_);
    started_ = false;
}

CK_RV StartCertificateSearch(ObjectSearch& search) {
    CK_OBJECT_CLASS certificateClass = CKO_CERTIFICATE;
    CK_ATTRIBUTE certificates[] = {Attribute(CKA_CLASS, certificateClass)};
    return search.Start(certificates, 1);
}

bool SessionSlotOffers(CK_SESSION_HANDLE session, CK_MECHANISM_TYPE mechanism, CK_FLAGS required) {
    CK_SESSION_INFO info = {};
    CK_MECHANISM_INFO mechanismInfo = {};
    return tokenLibrary.C_GetSessionInfo(session, &info) == CKR_OK &&
           tokenLibrary.C_GetMechanismInfo(info.slotID, mechanism, &mechanismInfo) == CKR_OK &&
           (mechanismInfo.flags & required) == required;
}
