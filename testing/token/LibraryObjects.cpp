// Objects: attribute reads and searches.
#include "testing/token/Library.h"

#include <cstring>
#include <string>
#include <vector>

namespace testtoken {

// Reads attributes of an object, each as the standard's two-call read has it.
CK_RV TestTokenLibrary::C_GetAttributeValue(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject,
                                            CK_ATTRIBUTE_PTR pTemplate, CK_ULONG ulCount) {
    Call call(*this, "C_GetAttributeValue");
    // The session is looked up before Enter, but a bad handle is answered only after it, so an
    // error from Enter wins over CKR_SESSION_HANDLE_INVALID. The other calls here keep the same
    // order.
    Session* session = call.UseSession(hSession);
    call.line.Number("object", hObject);
    if (CK_RV rv = call.Enter(); rv != CKR_OK) return call.Return(rv);
    if (session == nullptr) return call.Return(CKR_SESSION_HANDLE_INVALID);
    if (pTemplate == nullptr && ulCount > 0) return call.Return(CKR_ARGUMENTS_BAD);
    // A private object the session may not see gets the same answer as an unknown handle, so the
    // caller can't tell that it exists.
    const TokenObject* object = session->token->Object(hObject);
    if (object == nullptr || !session->token->Sees(*object))
        return call.Return(CKR_OBJECT_HANDLE_INVALID);

    // Every attribute is answered; the result is the first problem met.
    CK_RV result = CKR_OK;
    // Gathers type, length given and length answered for the journal. The given length must be
    // noted at the top of the loop, because the answer overwrites the same field.
    std::string entries;
    for (CK_ULONG i = 0; i < ulCount; ++i) {
        CK_ATTRIBUTE& attribute = pTemplate[i];
        entries += (i > 0 ? "," : "") + JournalLine::HexNumber(attribute.type) + ':' +
                   (attribute.pValue == nullptr ? "null" : std::to_string(attribute.ulValueLen));
        CK_RV rv = CKR_OK;
        const Attribute* held = object->Find(attribute.type);
        // Sensitivity is tested before presence, so a sensitive attribute is refused as such even
        // when the object holds no value for it. A null pValue asks for the length alone and skips
        // the size check.
        if (object->IsSensitive(attribute.type)) {
            rv = CKR_ATTRIBUTE_SENSITIVE;
        } else if (held == nullptr) {
            rv = CKR_ATTRIBUTE_TYPE_INVALID;
        } else if (attribute.pValue != nullptr && attribute.ulValueLen < held->value.size()) {
            rv = CKR_BUFFER_TOO_SMALL;
        }
        if (rv != CKR_OK) {
            // A failed attribute is marked in its own length field and the loop goes on, so the
            // caller still gets the attributes after it.
            attribute.ulValueLen = CK_UNAVAILABLE_INFORMATION;
            if (result == CKR_OK) result = rv;
        } else {
            // An empty value may have a null data pointer, which memcpy must not be given even for
            // zero bytes.
            if (attribute.pValue != nullptr && !held->value.empty())
                std::memcpy(attribute.pValue, held->value.data(), held->value.size());
            attribute.ulValueLen = static_cast<CK_ULONG>(held->value.size());
            // The faults bend the reported length and never the copy above, which has already
            // written the true bytes: a 20-byte value is reported as 36. If several apply, the
            // last one wins.
            if (call.Bends(FaultAnswer::LengthAboveValue)) attribute.ulValueLen += 16;
            // One below the unavailable marker, so a caller that tests for the marker takes this
            // for a real length.
            if (call.Bends(FaultAnswer::LengthHuge))
                attribute.ulValueLen = CK_UNAVAILABLE_INFORMATION - 1;
            if (call.Bends(FaultAnswer::LengthGiven)) attribute.ulValueLen = call.BentLength();
        }
        // Stands outside the branches so that it also covers an attribute that failed. It clears
        // the errors of earlier attributes too, leaving the marker in the length as the sign of
        // trouble.
        if (call.Bends(FaultAnswer::LengthUnavailable)) {
            attribute.ulValueLen = CK_UNAVAILABLE_INFORMATION;
            result = CKR_OK;
        }
        entries += ':' + (attribute.ulValueLen == CK_UNAVAILABLE_INFORMATION
                              ? std::string("unavailable")
                              : std::to_string(attribute.ulValueLen));
    }
    call.line.Word("attributes", pTemplate == nullptr ? "null" : entries);
    return call.Return(result);
}

// Opens a search of the objects the session sees that match the template.
CK_RV TestTokenLibrary::C_FindObjectsInit(CK_SESSION_HANDLE hSession, CK_ATTRIBUTE_PTR pTemplate,
                                          CK_ULONG ulCount) {
    Call call(*this, "C_FindObjectsInit");
    Session* session = call.UseSession(hSession);
    call.line.Template("template", pTemplate, ulCount);
    if (CK_RV rv = call.Enter(); rv != CKR_OK) return call.Return(rv);
    if (session == nullptr) return call.Return(CKR_SESSION_HANDLE_INVALID);
    if (pTemplate == nullptr && ulCount > 0) return call.Return(CKR_ARGUMENTS_BAD);
    // A null value with length zero passes as an empty value; a null value with a length is
    // refused before matching could read it.
    for (CK_ULONG i = 0; i < ulCount; ++i)
        if (pTemplate[i].pValue == nullptr && pTemplate[i].ulValueLen > 0)
            return call.Return(CKR_ARGUMENTS_BAD);
    if (session->Busy()) return call.Return(CKR_OPERATION_ACTIVE);

    // The matches are fixed here, so a later login or logout doesn't change what this search hands
    // out.
    std::vector<CK_OBJECT_HANDLE> found;
    for (const auto& object : session->token->objects)
        if (session->token->Sees(object) && MatchesTemplate(object, pTemplate, ulCount))
            found.push_back(object.handle);
    call.line.Number("matches", static_cast<CK_ULONG>(found.size()));
    // A search without matches is opened as well: C_FindObjects then succeeds with a count of 0,
    // and C_FindObjectsFinal is still needed.
    session->find.emplace(std::move(found));
    return call.Return(CKR_OK);
}

// Hands out the next objects of the open search, at most ulMaxObjectCount.
CK_RV TestTokenLibrary::C_FindObjects(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE_PTR phObject,
                                      CK_ULONG ulMaxObjectCount, CK_ULONG_PTR pulObjectCount) {
    Call call(*this, "C_FindObjects");
    Session* session = call.UseSession(hSession);
    call.line.Number("max", ulMaxObjectCount);
    if (CK_RV rv = call.Enter(); rv != CKR_OK) return call.Return(rv);
    if (session == nullptr) return call.Return(CKR_SESSION_HANDLE_INVALID);
    if (phObject == nullptr || pulObjectCount == nullptr) return call.Return(CKR_ARGUMENTS_BAD);
    if (!session->find) return call.Return(CKR_OPERATION_NOT_INITIALIZED);

    *pulObjectCount = session->find->Next(phObject, ulMaxObjectCount);
    // Once the search has run dry, this fault asks for the first handles again, so a caller that
    // loops until the count is 0 keeps getting objects.
    if (*pulObjectCount == 0 && call.Bends(FaultAnswer::Endless))
        *pulObjectCount = session->find->First(phObject, ulMaxObjectCount);
    // The handles are journalled before the count is bent, since the loop trusts the count as its
    // bound. With room for 10, the bent count is 11, and reading by it would run past the caller's
    // array.
    std::string handles;
    for (CK_ULONG i = 0; i < *pulObjectCount; ++i)
        handles += (i > 0 ? "," : "") + std::to_string(phObject[i]);
    if (call.Bends(FaultAnswer::CountAbove)) *pulObjectCount = ulMaxObjectCount + 1;
    call.line.Number("count", *pulObjectCount).Word("objects", handles);
    return call.Return(CKR_OK);
}

// Closes the open search.
CK_RV TestTokenLibrary::C_FindObjectsFinal(CK_SESSION_HANDLE hSession) {
    Call call(*this, "C_FindObjectsFinal");
    Session* session = call.UseSession(hSession);
    if (CK_RV rv = call.Enter(); rv != CKR_OK) return call.Return(rv);
    if (session == nullptr) return call.Return(CKR_SESSION_HANDLE_INVALID);
    if (!session->find) return call.Return(CKR_OPERATION_NOT_INITIALIZED);
    // A search that has run dry stays open until this reset; from here C_FindObjects answers
    // CKR_OPERATION_NOT_INITIALIZED until a new C_FindObjectsInit.
    session->find.reset();
    return call.Return(CKR_OK);
}

}  // namespace testtoken
