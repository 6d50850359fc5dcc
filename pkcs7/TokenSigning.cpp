// Completing the signer infos: the software digest of the text from the
// pipeline, the signed attributes, their digest (on the token when it offers
// the digest's mechanism) and their RSA signature made on the token, on the
// standard path or the identity-PIN path.
#include <openssl/buffer.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <chrono>
#include <cstring>
#include <memory>

#include "pkcs7/Pkcs7.h"
#include "token/OpenSslOwners.h"
#include "token/TokenLibraryBinding.h"
#include "trace/Trace.h"

namespace {

// What the token is given for each digest: its mechanism, and the DER header
// of the DigestInfo (PKCS#1) that goes before the digest in what it signs.
struct DigestKind {
    CK_MECHANISM_TYPE mechanism;
    CK_ULONG length;
    unsigned char header[19];
    CK_ULONG headerLength;
};

constexpr DigestKind kSha1 = {
    CKM_SHA_1,
    20,
    {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2B, 0x0E, 0x03, 0x02, 0x1A, 0x05, 0x00, 0x04, 0x14},
    15};
constexpr DigestKind kSha256 = {CKM_SHA256,
                                32,
                                {0x30, 0x31, 0x30, 0x0D, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65,
                                 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20},
                                19};
constexpr DigestKind kSha384 = {CKM_SHA384,
                                48,
                                {0x30, 0x41, 0x30, 0x0D, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65,
                                 0x03, 0x04, 0x02, 0x02, 0x05, 0x00, 0x04, 0x30},
                                19};
constexpr DigestKind kSha512 = {CKM_SHA512,
                                64,
                                {0x30, 0x51, 0x30, 0x0D, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65,
                                 0x03, 0x04, 0x02, 0x03, 0x05, 0x00, 0x04, 0x40},
                                19};

const DigestKind& KindOf(SignatureDigest digest) {
    switch (digest) {
        case SignatureDigest::kSha256:
            return kSha256;
        case SignatureDigest::kSha384:
            return kSha384;
        case SignatureDigest::kSha512:
            return kSha512;
        case SignatureDigest::kSha1:
            break;
    }
    return kSha1;
}

// The longest DigestInfo: SHA-512's.
constexpr CK_ULONG kMaxDigestInfo = 19 + 64;

// Identity-PIN status bits (first byte of the status area).
constexpr unsigned char kPinNotInitialized = 0x02;
constexpr unsigned char kLastPinWrong = 0x04;
constexpr unsigned char kPinLocked = 0x08 | 0x10;

// The message-digest filter of the pipeline whose digest is `nid`.
EVP_MD_CTX* FindDigestState(BIO* pipeline, int nid) {
    for (BIO* next = pipeline;;) {
        next = BIO_find_type(next, BIO_TYPE_MD);
        if (next == nullptr) {
            ERR_raise(ERR_LIB_PKCS7, PKCS7_R_UNABLE_TO_FIND_MESSAGE_DIGEST);
            return nullptr;
        }
        EVP_MD_CTX* state = nullptr;
        BIO_get_md_ctx(next, &state);
        if (state == nullptr) {
            ERR_raise(ERR_LIB_PKCS7, ERR_R_INTERNAL_ERROR);
            return nullptr;
        }
        if (EVP_MD_CTX_get_type(state) == nid) return state;
        next = BIO_next(next);
    }
}

// The call that signs, with what it needs to say when it fails.
class TokenSigner {
  public:
    TokenSigner(const TracedFunction& trace, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE key,
                CK_ULONG signatureRoom)
        : trace_(trace), session_(session), key_(key), room_(signatureRoom) {}

    CK_ULONG Room() const { return room_; }

    // The digest of the attribute encoding: SHA-1 on the token, as always; any
    // other on the token when the session's slot offers its mechanism, else
    // in software.
    ResultCode Digest(SignatureDigest kind, const unsigned char* data, CK_ULONG length,
                      unsigned char* digest) {
        const DigestKind& digestKind = KindOf(kind);
        if (kind != SignatureDigest::kSha1 && !Offered(digestKind.mechanism)) {
            trace_.Message("Tx_PKCS7_dataFinal:: Token Digest Not Offered\n");
            unsigned int written = 0;
            if (!EVP_Digest(data, length, digest, &written, DigestAlgorithm(kind), nullptr) ||
                written != digestKind.length)
                return Fail("Tx_PKCS7_dataFinal:: Software Digest Failed\n");
            return RC_OK;
        }
        CK_MECHANISM mechanism = {digestKind.mechanism, nullptr, 0};
        if (tokenLibrary.C_DigestInit(session_, &mechanism) != CKR_OK)
            return Fail("Tx_PKCS7_dataFinal:: C_DigestInit Failed\n");
        if (tokenLibrary.C_DigestUpdate(session_, const_cast<unsigned char*>(data), length) !=
            CKR_OK)
            return Fail("Tx_PKCS7_dataFinal:: C_DigestUpdate Failed\n");
        // The first bytes are the digest, whatever length comes back.
        unsigned char buffer[EVP_MAX_MD_SIZE] = {};
        CK_ULONG bufferLength = digestKind.length;
        if (tokenLibrary.C_DigestFinal(session_, buffer, &bufferLength) != CKR_OK)
            return Fail("Tx_PKCS7_dataFinal:: C_DigestFinal Failed\n");
        std::memcpy(digest, buffer, digestKind.length);
        return RC_OK;
    }

    // The session is logged in; it is logged out once signing was attempted.
    ResultCode SignLoggedIn(unsigned char* digestInfo, CK_ULONG digestInfoLength,
                            unsigned char* signature, CK_ULONG* length) {
        CK_MECHANISM rsa = {CKM_RSA_PKCS, nullptr, 0};
        ResultCode result = RC_OK;
        if (tokenLibrary.C_SignInit(session_, &rsa, key_) != CKR_OK) {
            result = Fail("Tx_PKCS7_dataFinal:: C_SignInit Failed\n");
        } else {
            *length = room_;
            if (tokenLibrary.C_Sign(session_, digestInfo, digestInfoLength, signature, length) !=
                CKR_OK)
                result = Fail("Tx_PKCS7_dataFinal:: C_Sign Failed\n");
        }
        tokenLibrary.C_Logout(session_);
        return result;
    }

    // The key's own PIN goes with the data; the token's status bits tell why
    // it refused.
    ResultCode SignWithIdentityPin(const char* pin, unsigned char* digestInfo,
                                   CK_ULONG digestInfoLength, unsigned char* signature,
                                   CK_ULONG* length) {
        unsigned char status[6] = {};
        tokenLibrary.T_UPId_Status(session_, 0, status, 0);
        if (status[0] & kPinNotInitialized) return RC_PIN_NOT_INITIALIZED;
        if (status[0] & kPinLocked) return RC_PIN_LOCKED;
        CK_MECHANISM rsa = {CKM_RSA_PKCS, nullptr, 0};
        if (tokenLibrary.T_Id_SignInit(session_, &rsa, key_) != CKR_OK)
            return Fail("Tx_PKCS7_dataFinal:: T_Id_SignInit Failed\n");
        *length = room_;
        CK_ULONG pinLength = static_cast<CK_ULONG>(std::strlen(pin));
        if (tokenLibrary.T_Id_Sign(session_, digestInfo, digestInfoLength, signature, length,
                                   reinterpret_cast<CK_BYTE_PTR>(const_cast<char*>(pin)),
                                   pinLength) == CKR_OK)
            return RC_OK;
        tokenLibrary.T_UPId_Status(session_, 0, status, 0);
        if (status[0] & kPinNotInitialized) return RC_PIN_NOT_INITIALIZED;
        if (status[0] & kLastPinWrong) return RC_PIN_INCORRECT;
        if (status[0] & kPinLocked) return RC_PIN_LOCKED;
        return Fail("Tx_PKCS7_dataFinal:: T_Id_Sign Failed\n");
    }

  private:
    // Whether the session's slot offers the mechanism: C_GetMechanismInfo
    // answers CKR_OK.
    bool Offered(CK_MECHANISM_TYPE mechanism) {
        CK_SESSION_INFO session = {};
        CK_MECHANISM_INFO info = {};
        return tokenLibrary.C_GetSessionInfo(session_, &session) == CKR_OK &&
               tokenLibrary.C_GetMechanismInfo(session.slotID, mechanism, &info) == CKR_OK;
    }
    ResultCode Fail(const char* message) {
        trace_.Message(message);
        return RC_SIGN_FAILED;
    }
    const TracedFunction& trace_;
    CK_SESSION_HANDLE session_;
    CK_OBJECT_HANDLE key_;
    CK_ULONG room_;
};

// One signer info: its attributes, their signature on the token.
ResultCode CompleteSignerInfo(const TracedFunction& trace, PKCS7_SIGNER_INFO* signerInfo,
                              BIO* pipeline, TokenSigner& signer, BUF_MEM* signature,
                              const char* pin, bool identityPin) {
    int nid = OBJ_obj2nid(signerInfo->digest_alg->algorithm);
    SignatureDigest kind = SignatureDigest::kSha1;
    if (!DigestOfNid(nid, &kind)) return RC_SIGN_FAILED;
    EVP_MD_CTX* state = FindDigestState(pipeline, nid);
    if (state == nullptr) return RC_SIGN_FAILED;
    OwnedMdContext copy(EVP_MD_CTX_new());
    if (!copy || !EVP_MD_CTX_copy_ex(copy.get(), state)) return RC_SIGN_FAILED;
    if (signerInfo->auth_attr == nullptr || sk_X509_ATTRIBUTE_num(signerInfo->auth_attr) == 0) {
        trace.Message("Tx_PKCS7_dataFinal:: Bad Arguments\n");
        return RC_BAD_ARGUMENT;
    }

    unsigned char contentDigest[EVP_MAX_MD_SIZE];
    unsigned int contentDigestLength = 0;
    if (!EVP_DigestFinal_ex(copy.get(), contentDigest, &contentDigestLength)) return RC_SIGN_FAILED;
    ASN1_OCTET_STRING* digestValue = ASN1_OCTET_STRING_new();
    if (digestValue == nullptr ||
        !ASN1_OCTET_STRING_set(digestValue, contentDigest, static_cast<int>(contentDigestLength)) ||
        !PKCS7_add_signed_attribute(signerInfo, NID_pkcs9_messageDigest, V_ASN1_OCTET_STRING,
                                    digestValue)) {
        ASN1_OCTET_STRING_free(digestValue);
        return RC_SIGN_FAILED;
    }
    ASN1_TIME* signingTime = SigningTime(std::chrono::duration_cast<std::chrono::seconds>(
                                             std::chrono::system_clock::now().time_since_epoch())
                                             .count());
    if (signingTime == nullptr || !PKCS7_add_signed_attribute(signerInfo, NID_pkcs9_signingTime,
                                                              signingTime->type, signingTime)) {
        ASN1_TIME_free(signingTime);
        return RC_SIGN_FAILED;
    }

    // The attributes as a universal SET OF, sorted: what the signature covers.
    int encodedLength = ASN1_item_i2d(reinterpret_cast<ASN1_VALUE*>(signerInfo->auth_attr), nullptr,
                                      ASN1_ITEM_rptr(PKCS7_ATTR_SIGN));
    if (encodedLength <= 0) return RC_SIGN_FAILED;
    OwnedBytes encoded(
        static_cast<unsigned char*>(OPENSSL_malloc(static_cast<size_t>(encodedLength))));
    if (!encoded) return RC_SIGN_FAILED;
    unsigned char* cursor = encoded.get();
    encodedLength = ASN1_item_i2d(reinterpret_cast<ASN1_VALUE*>(signerInfo->auth_attr), &cursor,
                                  ASN1_ITEM_rptr(PKCS7_ATTR_SIGN));

    const DigestKind& digestKind = KindOf(kind);
    unsigned char digestInfo[kMaxDigestInfo];
    CK_ULONG digestInfoLength = digestKind.headerLength + digestKind.length;
    std::memcpy(digestInfo, digestKind.header, digestKind.headerLength);
    ResultCode result = signer.Digest(kind, encoded.get(), static_cast<CK_ULONG>(encodedLength),
                                      digestInfo + digestKind.headerLength);
    if (result != RC_OK) return result;

    const CK_ULONG room = signer.Room();
    if (!BUF_MEM_grow_clean(signature, room)) return RC_SIGN_FAILED;
    unsigned char* signatureBytes = reinterpret_cast<unsigned char*>(signature->data);
    CK_ULONG signatureLength = room;
    result = identityPin ? signer.SignWithIdentityPin(pin, digestInfo, digestInfoLength,
                                                      signatureBytes, &signatureLength)
                         : signer.SignLoggedIn(digestInfo, digestInfoLength, signatureBytes,
                                               &signatureLength);
    encoded.reset();
    if (result != RC_OK) return result;
    // A length beyond the buffer is a token that broke the rules: nothing
    // beyond the buffer is ever read.
    if (signatureLength > room ||
        !ASN1_STRING_set(signerInfo->enc_digest, signatureBytes, static_cast<int>(signatureLength)))
        return RC_SIGN_FAILED;
    return RC_OK;
}

}  // namespace

ASN1_TIME* SigningTime(std::int64_t secondsSince1970) {
    // Days and seconds from 1970 on, computed by the library in 64 bits; it
    // writes UTCTime for 1950 to 2049 and GeneralizedTime outside.
    std::int64_t days = secondsSince1970 / 86400, seconds = secondsSince1970 % 86400;
    if (seconds < 0) seconds += 86400, days -= 1;
    return ASN1_TIME_adj(nullptr, 0, static_cast<int>(days), static_cast<long>(seconds));
}

ResultCode Tx_PKCS7_dataFinal(const char* pin, PKCS7* p7, BIO* pipeline, CK_SESSION_HANDLE session,
                              CK_OBJECT_HANDLE key, bool identityPin, CK_ULONG signatureRoom) {
    ResultCode result = RC_OK;
    TracedFunction trace("pkcs7", "Tx_PKCS7_dataFinal", &result);
    if (p7 == nullptr || !PKCS7_type_is_signed(p7) || pin == nullptr)
        return result = RC_BAD_ARGUMENT;
    // Detached: the inner data content stays absent from the encoding.
    PKCS7* contents = p7->d.sign->contents;
    if (contents != nullptr && PKCS7_type_is_data(contents)) {
        ASN1_OCTET_STRING_free(contents->d.data);
        contents->d.data = nullptr;
    }
    STACK_OF(PKCS7_SIGNER_INFO)* signerInfos = p7->d.sign->signer_info;
    if (sk_PKCS7_SIGNER_INFO_num(signerInfos) <= 0) return result;

    OwnedBufMem signature(BUF_MEM_new());
    if (!signature) return result = RC_SIGN_FAILED;
    TokenSigner signer(trace, session, key, signatureRoom);
    for (int i = 0; i < sk_PKCS7_SIGNER_INFO_num(signerInfos); ++i) {
        result = CompleteSignerInfo(trace, sk_PKCS7_SIGNER_INFO_value(signerInfos, i), pipeline,
                                    signer, signature.get(), pin, identityPin);
        if (result != RC_OK) break;
    }
    return result;
}
