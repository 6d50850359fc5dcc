#include "token/KeyAttributes.h"

#include "token/TokenCalls.h"

bool ReadKeyType(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE key, CK_KEY_TYPE* type) {
    CK_KEY_TYPE value = 0;
    CK_ATTRIBUTE attribute = Attribute(CKA_KEY_TYPE, value);
    if (tokenLibrary.C_GetAttributeValue(session, key, &attribute, 1) != CKR_OK ||
        attribute.ulValueLen != sizeof(value))
        return false;
    *type = value;
    return true;
}

bool ReadEcParameters(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE key,
                      std::vector<unsigned char>& parameters) {
    return ReadAttribute(session, key, CKA_EC_PARAMS, parameters) == AttributeRead::kOk;
}
