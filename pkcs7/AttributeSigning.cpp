// Completing the signer infos: the software digest of the text from the
// pipeline, the signed attributes, and the signer's signature over their DER.
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <chrono>
#include <memory>
#include <vector>

#include "crypto/OpenSslOwners.h"
#include "pkcs7/Pkcs7.h"
#include "trace/Trace.h"

namespace {

// The message-digest filter of the pipeline whose digest is `nid`.
EVP_MD_CTX* FindDigestState(BIO* pipeline, int nid) {
    // BIO_find_type tests the BIO it is given before moving on, so the loop must step past a
    // filter of another digest with BIO_next or it would find the same one forever. After the last
    // BIO the search gets null and ends in the error below.
    for (BIO* next = pipeline;;) {
        next = BIO_find_type(next, BIO_TYPE_MD);
        if (next == nullptr) {
            ERR_raise(ERR_LIB_PKCS7, PKCS7_R_UNABLE_TO_FIND_MESSAGE_DIGEST);
            return nullptr;
        }
        EVP_MD_CTX* state = nullptr;
        // The state still belongs to the filter; callers must not free it or use it after the
        // pipeline is gone.
        BIO_get_md_ctx(next, &state);
        if (state == nullptr) {
            ERR_raise(ERR_LIB_PKCS7, ERR_R_INTERNAL_ERROR);
            return nullptr;
        }
        if (EVP_MD_CTX_get_type(state) == nid) return state;
        next = BIO_next(next);
    }
}

// Finishes a copy of the running digest. The pipeline's own state stays open, so a second signer
// info with the same digest can read it too.
bool AddMessageDigest(PKCS7_SIGNER_INFO* signerInfo, EVP_MD_CTX* state) {
    OwnedMdContext copy(EVP_MD_CTX_new());
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    if (!copy || !EVP_MD_CTX_copy_ex(copy.get(), state) ||
        !EVP_DigestFinal_ex(copy.get(), digest, &digestLength))
        return false;
    ASN1_OCTET_STRING* value = ASN1_OCTET_STRING_new();
    if (value == nullptr ||
        !ASN1_OCTET_STRING_set(value, digest, static_cast<int>(digestLength)) ||
        !PKCS7_add_signed_attribute(signerInfo, NID_pkcs9_messageDigest, V_ASN1_OCTET_STRING,
                                    value)) {
        // On success the attribute owns the value; only when a step failed is it still ours to
        // free.
        ASN1_OCTET_STRING_free(value);
        return false;
    }
    return true;
}

bool AddSigningTime(PKCS7_SIGNER_INFO* signerInfo) {
    ASN1_TIME* signingTime = SigningTime(std::chrono::duration_cast<std::chrono::seconds>(
                                             std::chrono::system_clock::now().time_since_epoch())
                                             .count());
    // The attribute takes the type the time was given, UTCTime or GeneralizedTime, and on success
    // takes ownership of it as well.
    if (signingTime == nullptr || !PKCS7_add_signed_attribute(signerInfo, NID_pkcs9_signingTime,
                                                              signingTime->type, signingTime)) {
        ASN1_TIME_free(signingTime);
        return false;
    }
    return true;
}

// The attributes as a universal SET OF, sorted: what the signature covers.
bool EncodeAttributes(PKCS7_SIGNER_INFO* signerInfo, std::vector<unsigned char>& encoded) {
    unsigned char* der = nullptr;
    int length = ASN1_item_i2d(reinterpret_cast<ASN1_VALUE*>(signerInfo->auth_attr), &der,
                               ASN1_ITEM_rptr(PKCS7_ATTR_SIGN));
    // The encoder allocated this buffer; the owner releases it on both returns.
    OwnedBytes owned(der);
    if (length <= 0) return false;
    encoded.assign(der, der + length);
    return true;
}

// One signer info: its attributes, their signature by the signer.
ResultCode CompleteSignerInfo(const TracedFunction& trace, PKCS7_SIGNER_INFO* signerInfo,
                              BIO* pipeline, Signer& signer) {
    int nid = OBJ_obj2nid(signerInfo->digest_alg->algorithm);
    const DigestRow* digest = DigestOfNid(nid);
    if (digest == nullptr) return RC_SIGN_FAILED;
    EVP_MD_CTX* state = FindDigestState(pipeline, nid);
    if (state == nullptr) return RC_SIGN_FAILED;
    // Checked before the digest and the time are added, since those two would make any set
    // non-empty. The caller must therefore have put at least one attribute in place.
    if (signerInfo->auth_attr == nullptr || sk_X509_ATTRIBUTE_num(signerInfo->auth_attr) == 0) {
        trace.Message("Tx_PKCS7_dataFinal:: Bad Arguments\n");
        return RC_BAD_ARGUMENT;
    }
    std::vector<unsigned char> attributes;
    // Encoding comes last: an attribute added afterwards would not be covered by the signature,
    // which would then fail to verify.
    if (!AddMessageDigest(signerInfo, state) || !AddSigningTime(signerInfo) ||
        !EncodeAttributes(signerInfo, attributes))
        return RC_SIGN_FAILED;

    std::vector<unsigned char> signature;
    // The signer gets the encoded attributes, not the text. The text is bound only through the
    // message digest among them.
    ResultCode result = signer.Sign(digest->digest, attributes.data(), attributes.size(),
                                    signature, trace);
    if (result != RC_OK) return result;
    // ASN1_STRING_set takes an int length, so a larger size must be refused before the cast.
    if (signature.size() > 0x7FFFFFFF ||
        !ASN1_STRING_set(signerInfo->enc_digest, signature.data(),
                         static_cast<int>(signature.size())))
        return RC_SIGN_FAILED;
    return RC_OK;
}

}  // namespace

ASN1_TIME* SigningTime(std::int64_t secondsSince1970) {
    // Days and seconds from 1970 on, computed by the library in 64 bits; it
    // writes UTCTime for 1950 to 2049 and GeneralizedTime outside.
    std::int64_t days = secondsSince1970 / 86400, seconds = secondsSince1970 % 86400;
    // Division rounds towards zero, so times before 1970 need a correction: -1 gives day 0 and
    // second -1, which becomes day -1 and second 86399, the last second of 1969.
    if (seconds < 0) seconds += 86400, days -= 1;
    // A null first argument makes the library allocate the time; the caller owns it, and gets null
    // on failure.
    return ASN1_TIME_adj(nullptr, 0, static_cast<int>(days), static_cast<long>(seconds));
}

ResultCode CompleteSignerInfos(PKCS7* p7, BIO* pipeline, Signer& signer) {
    ResultCode result = RC_OK;
    // The trace holds the address of result, so each return stores its code there first, and
    // result is declared before it to outlive it.
    TracedFunction trace("pkcs7", "Tx_PKCS7_dataFinal", &result);
    if (p7 == nullptr || !PKCS7_type_is_signed(p7)) return result = RC_BAD_ARGUMENT;
    // Detached: the inner data content stays absent from the encoding.
    PKCS7* contents = p7->d.sign->contents;
    if (contents != nullptr && PKCS7_type_is_data(contents)) {
        ASN1_OCTET_STRING_free(contents->d.data);
        // Cleared so that freeing p7 later does not free the content a second time.
        contents->d.data = nullptr;
    }
    STACK_OF(PKCS7_SIGNER_INFO)* signerInfos = p7->d.sign->signer_info;
    for (int i = 0; i < sk_PKCS7_SIGNER_INFO_num(signerInfos); ++i) {
        result = CompleteSignerInfo(trace, sk_PKCS7_SIGNER_INFO_value(signerInfos, i), pipeline,
                                    signer);
        // The first failure ends the loop; signer infos completed before it keep their attributes
        // and signatures.
        if (result != RC_OK) break;
    }
    return result;
}
