#include "signing/TokenSigner.h"

#include <cstring>

#include "token/TokenCalls.h"
#include "token/TokenLibraryBinding.h"
#include "trace/Trace.h"

namespace {

// Identity-PIN status bits (first byte of the status area).
constexpr unsigned char kPinNotInitialized = 0x02;
constexpr unsigned char kLastPinWrong = 0x04;
constexpr unsigned char kPinLocked = 0x08 | 0x10;

ResultCode Fail(const TracedFunction& trace, const char* message) {
    trace.Message(message);
    return RC_SIGN_FAILED;
}

}  // namespace

TokenSigner::TokenSigner(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE key, const X509& certificate,
                         std::unique_ptr<SignatureScheme> scheme, size_t room, const char* ownPin)
    : session_(session),
      key_(key),
      certificate_(certificate),
      scheme_(std::move(scheme)),
      room_(room),
      ownPin_(ownPin) {}

bool TokenSigner::SignatureAlgorithm(SignatureDigest digest, X509_ALGOR* algorithm) const {
    return scheme_->SetAlgorithm(DigestFacts(digest), algorithm);
}

bool TokenSigner::StartVerification(EVP_MD_CTX* context, const DigestRow& digest,
                                    const X509_ALGOR& algorithm, EVP_PKEY* key) const {
    return scheme_->StartVerification(context, digest, algorithm, key);
}

ResultCode TokenSigner::Sign(SignatureDigest digestKind, const unsigned char* attributes,
                             size_t length, std::vector<unsigned char>& signature,
                             const TracedFunction& trace) {
    const DigestRow& digest = DigestFacts(digestKind);
    std::vector<unsigned char> input;
    if (scheme_->Mechanism().signsMessage) {
        scheme_->TokenInput(digest, attributes, length, input);
    } else {
        unsigned char value[EVP_MAX_MD_SIZE] = {};
        ResultCode digested = Digest(digest, attributes, length, value, trace);
        if (digested != RC_OK) return digested;
        scheme_->TokenInput(digest, value, digest.size, input);
    }
    CK_MECHANISM mechanism = scheme_->TokenMechanism(digest);

    std::vector<unsigned char> answer(room_);
    CK_ULONG answerLength = static_cast<CK_ULONG>(room_);
    ResultCode result = ownPin_ != nullptr
                            ? SignWithOwnPin(mechanism, input, answer.data(), &answerLength, trace)
                            : SignLoggedIn(mechanism, input, answer.data(), &answerLength, trace);
    if (result != RC_OK) return result;
    // A length beyond the buffer is a token that broke the rules: nothing
    // beyond the buffer is ever read.
    if (answerLength > room_ || !scheme_->CmsSignature(answer.data(), answerLength, signature))
        return RC_SIGN_FAILED;
    return RC_OK;
}

// The digest of the attribute encoding: SHA-1 on the token, as always; any
// other on the token when the session's slot offers its mechanism, else in
// software.
ResultCode TokenSigner::Digest(const DigestRow& digest, const unsigned char* data, size_t length,
                               unsigned char* value, const TracedFunction& trace) {
    if (digest.digest != SignatureDigest::kSha1 && !Offered(digest.tokenMechanism)) {
        trace.Message("Tx_PKCS7_dataFinal:: Token Digest Not Offered\n");
        unsigned int written = 0;
        if (!EVP_Digest(data, length, value, &written, digest.algorithm(), nullptr) ||
            written != digest.size)
            return Fail(trace, "Tx_PKCS7_dataFinal:: Software Digest Failed\n");
        return RC_OK;
    }
    CK_MECHANISM mechanism = {digest.tokenMechanism, nullptr, 0};
    if (tokenLibrary.C_DigestInit(session_, &mechanism) != CKR_OK)
        return Fail(trace, "Tx_PKCS7_dataFinal:: C_DigestInit Failed\n");
    if (tokenLibrary.C_DigestUpdate(session_, const_cast<unsigned char*>(data),
                                    static_cast<CK_ULONG>(length)) != CKR_OK)
        return Fail(trace, "Tx_PKCS7_dataFinal:: C_DigestUpdate Failed\n");
    // The first bytes are the digest, whatever length comes back.
    unsigned char buffer[EVP_MAX_MD_SIZE] = {};
    CK_ULONG bufferLength = static_cast<CK_ULONG>(digest.size);
    if (tokenLibrary.C_DigestFinal(session_, buffer, &bufferLength) != CKR_OK)
        return Fail(trace, "Tx_PKCS7_dataFinal:: C_DigestFinal Failed\n");
    std::memcpy(value, buffer, digest.size);
    return RC_OK;
}

// Whether the session's slot offers the mechanism: C_GetMechanismInfo answers
// CKR_OK.
bool TokenSigner::Offered(CK_MECHANISM_TYPE mechanism) {
    return SessionSlotOffers(session_, mechanism, 0);
}

// The session is logged in, and stays so: whoever made the login ends it.
ResultCode TokenSigner::SignLoggedIn(CK_MECHANISM& mechanism, std::vector<unsigned char>& input,
                                     unsigned char* answer, CK_ULONG* length,
                                     const TracedFunction& trace) {
    if (tokenLibrary.C_SignInit(session_, &mechanism, key_) != CKR_OK)
        return Fail(trace, "Tx_PKCS7_dataFinal:: C_SignInit Failed\n");
    *length = static_cast<CK_ULONG>(room_);
    if (tokenLibrary.C_Sign(session_, input.data(), static_cast<CK_ULONG>(input.size()), answer,
                            length) != CKR_OK)
        return Fail(trace, "Tx_PKCS7_dataFinal:: C_Sign Failed\n");
    return RC_OK;
}

// The key's own PIN goes with the data; the token's status bits tell why it
// refused.
ResultCode TokenSigner::SignWithOwnPin(CK_MECHANISM& mechanism, std::vector<unsigned char>& input,
                                       unsigned char* answer, CK_ULONG* length,
                                       const TracedFunction& trace) {
    unsigned char status[6] = {};
    tokenLibrary.T_UPId_Status(session_, 0, status, 0);
    if (status[0] & kPinNotInitialized) return RC_PIN_NOT_INITIALIZED;
    if (status[0] & kPinLocked) return RC_PIN_LOCKED;
    if (tokenLibrary.T_Id_SignInit(session_, &mechanism, key_) != CKR_OK)
        return Fail(trace, "Tx_PKCS7_dataFinal:: T_Id_SignInit Failed\n");
    *length = static_cast<CK_ULONG>(room_);
    CK_ULONG pinLength = static_cast<CK_ULONG>(std::strlen(ownPin_));
    if (tokenLibrary.T_Id_Sign(session_, input.data(), static_cast<CK_ULONG>(input.size()), answer,
                               length, reinterpret_cast<CK_BYTE_PTR>(const_cast<char*>(ownPin_)),
                               pinLength) == CKR_OK)
        return RC_OK;
    tokenLibrary.T_UPId_Status(session_, 0, status, 0);
    if (status[0] & kPinNotInitialized) return RC_PIN_NOT_INITIALIZED;
    if (status[0] & kLastPinWrong) return RC_PIN_INCORRECT;
    if (status[0] & kPinLocked) return RC_PIN_LOCKED;
    return Fail(trace, "Tx_PKCS7_dataFinal:: T_Id_Sign Failed\n");
}
