// Digests and signatures, with the identity-PIN signing and status extensions.
#include "testing/token/Library.h"

#include "testing/token/Mechanisms.h"

#include <cstring>
#include <string>

namespace testtoken {
namespace {

// Runs digests and signatures as operations stored in the session: an Init call checks what is
// asked and stores the operation, and a later call uses it up. Output goes through OutputFits, so
// a length query or a short buffer leaves the operation in place for a second try, while producing
// the output ends it. C_Sign and T_Id_Sign share StartSigning and FinishSigning, kept apart by an
// identity flag in the operation, with the PIN check in between for the latter. Arguments are
// journalled before Enter, so refused calls show them too.
void Mechanism(JournalLine& line, CK_MECHANISM_PTR mechanism) {
    if (mechanism == nullptr) {
        line.Word("mechanism", "null");
        return;
    }
    line.Hex("mechanism", mechanism->mechanism);
    if (mechanism->mechanism != CKM_RSA_PKCS_PSS) return;
    // What the caller asked of PSS, so that a test sees it as given.
    if (mechanism->pParameter == nullptr) {
        line.Word("pss", "null");
    } else if (mechanism->ulParameterLen != sizeof(CK_RSA_PKCS_PSS_PARAMS)) {
        // Only a block of exactly the structure's size is read as one; for any other size just the
        // length is written, so nothing beyond the caller's block is touched.
        line.Word("pss", "length:" + std::to_string(mechanism->ulParameterLen));
    } else {
        const auto* pss = static_cast<const CK_RSA_PKCS_PSS_PARAMS*>(mechanism->pParameter);
        line.Word("pss", "hash:" + JournalLine::HexNumber(pss->hashAlg) +
                             ",mgf:" + JournalLine::HexNumber(pss->mgf) +
                             ",salt:" + std::to_string(pss->sLen));
    }
}

// A zero-length input may come with a null pointer; OpenSSL gets a real one.
const CK_BYTE* Input(const CK_BYTE* data) {
    // Static, so the pointer stays good after the return. It stands for zero bytes only: the
    // callers refuse a null pointer with a length above zero before they come here.
    static const CK_BYTE nothing = 0;
    return data == nullptr ? &nothing : data;
}

}  // namespace

// What the token of the slot does with a mechanism: the digests it offers
// (CKF_DIGEST) and the signature mechanisms it has (CKF_SIGN); any other is
// CKR_MECHANISM_INVALID.
CK_RV TestTokenLibrary::C_GetMechanismInfo(CK_SLOT_ID slotID, CK_MECHANISM_TYPE type,
                                           CK_MECHANISM_INFO_PTR pInfo) {
    Call call(*this, "C_GetMechanismInfo");
    call.UseSlot(slotID);
    call.line.Hex("mechanism", type);
    if (CK_RV rv = call.Enter(); rv != CKR_OK) return call.Return(rv);
    Slot* slot;
    if (CK_RV rv = FindSlot(slotID, &slot); rv != CKR_OK) return call.Return(rv);
    const Token* token = slot->PresentToken();
    if (token == nullptr) return call.Return(CKR_TOKEN_NOT_PRESENT);
    if (pInfo == nullptr) return call.Return(CKR_ARGUMENTS_BAD);
    // Filled locally, so *pInfo stays untouched when the mechanism is refused, and the key sizes
    // remain zero for a digest.
    CK_MECHANISM_INFO info = {};
    if (token->OffersDigest(type)) {
        info.flags = CKF_DIGEST;
    } else if (token->OffersSignature(type)) {
        // The row is used without a null test, so each type that OffersSignature accepts must have
        // a row in the table.
        const SignatureMechanism* row = SignatureMechanismOf(type);
        info.ulMinKeySize = row->minKeyBits;
        info.ulMaxKeySize = row->maxKeyBits;
        info.flags = CKF_SIGN;
    } else {
        return call.Return(CKR_MECHANISM_INVALID);
    }
    *pInfo = info;
    call.line.Hex("flags", info.flags);
    return call.Return(CKR_OK);
}

// Starts a digest of the session with one of the digests its token offers.
CK_RV TestTokenLibrary::C_DigestInit(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism) {
    Call call(*this, "C_DigestInit");
    Session* session = call.UseSession(hSession);
    Mechanism(call.line, pMechanism);
    if (CK_RV rv = call.Enter(); rv != CKR_OK) return call.Return(rv);
    if (session == nullptr) return call.Return(CKR_SESSION_HANDLE_INVALID);
    if (pMechanism == nullptr) return call.Return(CKR_ARGUMENTS_BAD);
    // A refused start leaves the operation already running as it was.
    if (session->Busy()) return call.Return(CKR_OPERATION_ACTIVE);
    // Both must hold: DigestOperation can compute the digest, and this token offers it.
    if (!DigestOperation::Supports(pMechanism->mechanism) ||
        !session->token->OffersDigest(pMechanism->mechanism))
        return call.Return(CKR_MECHANISM_INVALID);
    // Started in a local and moved into the session only on success, so a failed start leaves no
    // half-made digest behind.
    DigestOperation digest;
    if (!digest.Start(pMechanism->mechanism)) return call.Return(CKR_FUNCTION_FAILED);
    session->digest.emplace(std::move(digest));
    return call.Return(CKR_OK);
}

// Digests data in a single part.
CK_RV TestTokenLibrary::C_Digest(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pData, CK_ULONG ulDataLen,
                                 CK_BYTE_PTR pDigest, CK_ULONG_PTR pulDigestLen) {
    Call call(*this, "C_Digest");
    Session* session = call.UseSession(hSession);
    call.line.Number("data_len", ulDataLen)
        .Buffer("digest", pDigest, pulDigestLen ? *pulDigestLen : 0);
    if (CK_RV rv = call.Enter(); rv != CKR_OK) return call.Return(rv);
    if (session == nullptr) return call.Return(CKR_SESSION_HANDLE_INVALID);
    if (!session->digest) return call.Return(CKR_OPERATION_NOT_INITIALIZED);
    // A digest begun with C_DigestUpdate cannot be finished here; it stays active and goes on to
    // C_DigestFinal.
    if (session->digest->HasParts()) return call.Return(CKR_OPERATION_ACTIVE);
    if (pulDigestLen == nullptr || (pData == nullptr && ulDataLen > 0)) {
        // Bad arguments end the operation, so the caller has to start again with C_DigestInit.
        session->digest.reset();
        return call.Return(CKR_ARGUMENTS_BAD);
    }
    CK_RV rv;
    // OutputFits overwrites the caller's length, and the fault below needs the original one.
    CK_ULONG room = *pulDigestLen;
    bool write = OutputFits(pDigest, pulDigestLen, session->digest->Length(), &rv);
    call.line.Number("digest_len", *pulDigestLen);
    // No data has been hashed yet, so after a length query the caller passes the same data again
    // in full.
    if (!write) return call.Return(rv);
    bool done =
        session->digest->Update(Input(pData), ulDataLen) && session->digest->Finish(pDigest);
    session->digest.reset();
    // Only the reported length is bent: with a 64-byte buffer and a 32-byte digest, 32 bytes are
    // written and 65 is answered. The journal's digest_len above keeps the real length.
    if (done && call.Bends(FaultAnswer::LengthAboveBuffer)) *pulDigestLen = room + 1;
    return call.Return(done ? CKR_OK : CKR_FUNCTION_FAILED);
}

// Adds a part to the digest.
CK_RV TestTokenLibrary::C_DigestUpdate(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pPart,
                                       CK_ULONG ulPartLen) {
    Call call(*this, "C_DigestUpdate");
    Session* session = call.UseSession(hSession);
    call.line.Number("data_len", ulPartLen);
    if (CK_RV rv = call.Enter(); rv != CKR_OK) return call.Return(rv);
    if (session == nullptr) return call.Return(CKR_SESSION_HANDLE_INVALID);
    if (!session->digest) return call.Return(CKR_OPERATION_NOT_INITIALIZED);
    // A null part of length zero is accepted and adds nothing to the data.
    if (pPart == nullptr && ulPartLen > 0) {
        session->digest.reset();
        return call.Return(CKR_ARGUMENTS_BAD);
    }
    if (!session->digest->Update(Input(pPart), ulPartLen)) {
        // The state after a failed update is of no use, so the digest is dropped and later parts
        // get CKR_OPERATION_NOT_INITIALIZED.
        session->digest.reset();
        return call.Return(CKR_FUNCTION_FAILED);
    }
    return call.Return(CKR_OK);
}

// Ends the digest and hands it out.
CK_RV TestTokenLibrary::C_DigestFinal(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pDigest,
                                      CK_ULONG_PTR pulDigestLen) {
    Call call(*this, "C_DigestFinal");
    Session* session = call.UseSession(hSession);
    // This runs before the arguments are checked, so a null length pointer is journalled as 0
    // instead of being read.
    call.line.Buffer("digest", pDigest, pulDigestLen ? *pulDigestLen : 0);
    if (CK_RV rv = call.Enter(); rv != CKR_OK) return call.Return(rv);
    if (session == nullptr) return call.Return(CKR_SESSION_HANDLE_INVALID);
    if (!session->digest) return call.Return(CKR_OPERATION_NOT_INITIALIZED);
    if (pulDigestLen == nullptr) {
        session->digest.reset();
        return call.Return(CKR_ARGUMENTS_BAD);
    }
    CK_RV rv;
    CK_ULONG room = *pulDigestLen;
    bool write = OutputFits(pDigest, pulDigestLen, session->digest->Length(), &rv);
    call.line.Number("digest_len", *pulDigestLen);
    // The digest is not finished yet at this point, so it can still be fetched with a large enough
    // buffer.
    if (!write) return call.Return(rv);
    bool done = session->digest->Finish(pDigest);
    session->digest.reset();
    if (done && call.Bends(FaultAnswer::LengthAboveBuffer)) *pulDigestLen = room + 1;
    return call.Return(done ? CKR_OK : CKR_FUNCTION_FAILED);
}

// Stores the operation only after the last check has passed, so a refused start leaves
// session.sign empty. The order of the checks decides which error is reported when several apply:
// mechanism first, then key, then login.
CK_RV TestTokenLibrary::StartSigning(Session& session, CK_MECHANISM_PTR mechanism,
                                     CK_OBJECT_HANDLE key, bool identity) {
    if (mechanism == nullptr) return CKR_ARGUMENTS_BAD;
    if (session.Busy()) return CKR_OPERATION_ACTIVE;
    // The identity-PIN road signs with CKM_RSA_PKCS only.
    if (!session.token->OffersSignature(mechanism->mechanism) ||
        (identity && mechanism->mechanism != CKM_RSA_PKCS))
        return CKR_MECHANISM_INVALID;
    SignMechanism how;
    if (CK_RV rv = ReadSignMechanism(*mechanism, &how); rv != CKR_OK) return rv;
    const TokenObject* object = session.token->Object(key);
    if (object == nullptr) return CKR_KEY_HANDLE_INVALID;
    if (CK_RV rv = CheckSigningKey(*object, how); rv != CKR_OK) return rv;
    // An identity key signs with its own PIN, given to T_Id_Sign, without a login.
    bool ownPin = identity && object->IsTrue(CKA_IDENTITY_KEY);
    if (object->IsPrivate() && !session.token->loggedIn && !ownPin) return CKR_USER_NOT_LOGGED_IN;
    // The identity flag kept here lets C_Sign and T_Id_Sign each refuse an operation started for
    // the other.
    session.sign.emplace(object->signingKey, how, identity);
    return CKR_OK;
}

CK_RV TestTokenLibrary::FinishSigning(Call& call, Session& session, CK_BYTE_PTR data,
                                      CK_ULONG dataLength, CK_BYTE_PTR signature,
                                      CK_ULONG_PTR signatureLength) {
    // The callers have checked that an operation exists. The reference points into session.sign,
    // so it must not be used after a reset.
    SignOperation& sign = *session.sign;
    if (signatureLength == nullptr || (data == nullptr && dataLength > 0)) {
        session.sign.reset();
        return CKR_ARGUMENTS_BAD;
    }
    // Tested ahead of OutputFits, so even a length query fails, and ends the operation, when its
    // data length is one the mechanism does not take.
    if (!sign.TakesDataLength(dataLength)) {
        session.sign.reset();
        return CKR_DATA_LEN_RANGE;
    }
    CK_RV rv;
    CK_ULONG room = *signatureLength;
    bool write = OutputFits(signature, signatureLength, sign.SignatureLength(), &rv);
    // The operation stays for the next call. For a 2048-bit RSA key and a 100-byte buffer, the
    // caller gets 256 and CKR_BUFFER_TOO_SMALL, and can call again with 256 bytes.
    if (!write) {
        call.line.Number("signature_len", *signatureLength);
        return rv;
    }
    // The fault swaps only the signing step; the lengths, the clean-up and the result code are
    // those of an ordinary signature, so the caller is told CKR_OK.
    bool done = call.Bends(FaultAnswer::OtherKey)
                    ? sign.SignWithOtherKey(Input(data), dataLength, signature)
                    : sign.Sign(Input(data), dataLength, signature);
    session.sign.reset();
    // Bent before it is journalled, so here the journal shows what the caller was told: 257 for a
    // 256-byte buffer.
    if (done && call.Bends(FaultAnswer::LengthAboveBuffer)) *signatureLength = room + 1;
    call.line.Number("signature_len", *signatureLength);
    return done ? CKR_OK : CKR_FUNCTION_FAILED;
}

// Starts a signature with a private key of the session's token: CKM_RSA_PKCS or
// CKM_RSA_PKCS_PSS with an RSA key, CKM_ECDSA with an EC key.
CK_RV TestTokenLibrary::C_SignInit(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism,
                                   CK_OBJECT_HANDLE hKey) {
    Call call(*this, "C_SignInit");
    Session* session = call.UseSession(hSession);
    Mechanism(call.line, pMechanism);
    call.line.Number("key", hKey);
    if (CK_RV rv = call.Enter(); rv != CKR_OK) return call.Return(rv);
    if (session == nullptr) return call.Return(CKR_SESSION_HANDLE_INVALID);
    return call.Return(StartSigning(*session, pMechanism, hKey, false));
}

// Signs the data as given: the caller's DigestInfo (CKM_RSA_PKCS) or hash.
CK_RV TestTokenLibrary::C_Sign(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pData, CK_ULONG ulDataLen,
                               CK_BYTE_PTR pSignature, CK_ULONG_PTR pulSignatureLen) {
    Call call(*this, "C_Sign");
    Session* session = call.UseSession(hSession);
    call.line.Number("data_len", ulDataLen)
        .Buffer("signature", pSignature, pulSignatureLen ? *pulSignatureLen : 0);
    if (CK_RV rv = call.Enter(); rv != CKR_OK) return call.Return(rv);
    if (session == nullptr) return call.Return(CKR_SESSION_HANDLE_INVALID);
    // An identity operation counts as not started for this function, but it is left in place for
    // T_Id_Sign.
    if (!session->sign || session->sign->Identity())
        return call.Return(CKR_OPERATION_NOT_INITIALIZED);
    return call.Return(
        FinishSigning(call, *session, pData, ulDataLen, pSignature, pulSignatureLen));
}

// Starts an identity-PIN signature: as C_SignInit, but an identity key needs no login.
CK_RV TestTokenLibrary::T_Id_SignInit(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism,
                                      CK_OBJECT_HANDLE hKey) {
    Call call(*this, "T_Id_SignInit");
    Session* session = call.UseSession(hSession);
    Mechanism(call.line, pMechanism);
    call.line.Number("key", hKey);
    if (CK_RV rv = call.Enter(); rv != CKR_OK) return call.Return(rv);
    if (session == nullptr) return call.Return(CKR_SESSION_HANDLE_INVALID);
    return call.Return(StartSigning(*session, pMechanism, hKey, true));
}

// Checks the identity PIN, then signs as C_Sign does. A wrong PIN raises the
// "last PIN wrong" bit, and the one that uses the last retry the "locked" bit.
CK_RV TestTokenLibrary::T_Id_Sign(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pData, CK_ULONG ulDataLen,
                                  CK_BYTE_PTR pSignature, CK_ULONG_PTR pulSignatureLen,
                                  CK_BYTE_PTR pPin, CK_ULONG ulPinLen) {
    Call call(*this, "T_Id_Sign");
    Session* session = call.UseSession(hSession);
    call.line.Number("data_len", ulDataLen)
        .Buffer("signature", pSignature, pulSignatureLen ? *pulSignatureLen : 0)
        .Word("pin", pPin == nullptr ? "null" : "given")
        .Number("pin_len", ulPinLen);
    if (CK_RV rv = call.Enter(); rv != CKR_OK) return call.Return(rv);
    if (session == nullptr) return call.Return(CKR_SESSION_HANDLE_INVALID);
    if (!session->sign || !session->sign->Identity())
        return call.Return(CKR_OPERATION_NOT_INITIALIZED);

    Token& token = *session->token;
    CK_RV refused = CKR_OK;
    // A state that already rules the PIN out is answered before Verify is reached, and for a
    // length query too. The not-initialised bit wins over the locked ones.
    if (token.identityStatus & kIdentityPinNotInitialized) {
        refused = CKR_USER_PIN_NOT_INITIALIZED;
    } else if (token.identityStatus & (kIdentityPinLocked | kIdentityPinBlocked)) {
        refused = CKR_PIN_LOCKED;
    }
    // A length query signs nothing, so it checks no PIN either.
    bool signsNow = pSignature != nullptr && pulSignatureLen != nullptr &&
                    *pulSignatureLen >= session->sign->SignatureLength();
    // With pinPad, a null or empty PIN means none comes with the call: Verify is skipped, and the
    // counter and status bits stay as they are. Without pinPad, such a PIN goes to Verify like any
    // other.
    bool onReader = token.pinPad && (pPin == nullptr || ulPinLen == 0);
    // The PIN comes before the data checks of FinishSigning, so a wrong PIN together with a bad
    // data length is answered with CKR_PIN_INCORRECT.
    if (refused == CKR_OK && signsNow && !onReader) {
        switch (token.identityPin.Verify(pPin, ulPinLen)) {
            case PinCounter::Check::Correct:
                // The complement is computed as an int, hence the cast back to a byte; only the
                // "last wrong" bit is cleared.
                token.identityStatus &= static_cast<CK_BYTE>(~kIdentityPinLastWrong);
                break;
            case PinCounter::Check::Incorrect:
                token.identityStatus |= kIdentityPinLastWrong;
                // The try that uses the last retry still answers CKR_PIN_INCORRECT. The next
                // T_Id_Sign finds the bit set and gets CKR_PIN_LOCKED without another Verify.
                if (token.identityPin.Locked()) token.identityStatus |= kIdentityPinLocked;
                refused = CKR_PIN_INCORRECT;
                break;
            case PinCounter::Check::Locked:
                // Reached when the counter is locked but the status byte did not say so; setting
                // the bit brings the two into line.
                token.identityStatus |= kIdentityPinLocked;
                refused = CKR_PIN_LOCKED;
                break;
            case PinCounter::Check::NotInitialized:
                token.identityStatus |= kIdentityPinNotInitialized;
                refused = CKR_USER_PIN_NOT_INITIALIZED;
                break;
        }
    }
    if (refused != CKR_OK) {
        // Any refusal ends the operation, so after a wrong PIN the caller must go through
        // T_Id_SignInit again.
        session->sign.reset();
        return call.Return(refused);
    }
    // Nothing has changed *pulSignatureLen since signsNow was worked out, so OutputFits reaches
    // the same verdict there. The two conditions must stay in step, or a signature could be made
    // without the PIN step above.
    return call.Return(
        FinishSigning(call, *session, pData, ulDataLen, pSignature, pulSignatureLen));
}

// Reports the identity PIN's state: the status bits in the first byte of the
// 6-byte area, the retries left in the second, zeros after.
CK_RV TestTokenLibrary::T_UPId_Status(CK_SESSION_HANDLE hSession, CK_ULONG ulReserved,
                                      CK_BYTE_PTR pStatus, CK_ULONG ulFlags) {
    Call call(*this, "T_UPId_Status");
    Session* session = call.UseSession(hSession);
    call.line.Number("reserved", ulReserved).Number("flags", ulFlags);
    if (CK_RV rv = call.Enter(); rv != CKR_OK) return call.Return(rv);
    if (session == nullptr) return call.Return(CKR_SESSION_HANDLE_INVALID);
    // No length comes with the area, so the caller must provide at least 6 bytes. The two numbers
    // are only journalled, and no login is asked for.
    if (pStatus == nullptr) return call.Return(CKR_ARGUMENTS_BAD);
    const Token& token = *session->token;
    CK_ULONG retries = token.identityPin.RetriesLeft();
    // The count is capped to fit its byte: 3 retries give 0x03, 300 would give 0xFF. The four
    // elements not listed are set to zero by the language.
    CK_BYTE area[6] = {token.identityStatus, static_cast<CK_BYTE>(retries > 0xFF ? 0xFF : retries)};
    std::memcpy(pStatus, area, sizeof area);
    call.line.Hex("status", token.identityStatus);
    return call.Return(CKR_OK);
}

}  // namespace testtoken
