// The SignedData around the signer: signer info without a key, the certificate
// chain as the token holds it, the content pipeline, DER and base64.
#include <openssl/err.h>
#include <openssl/ess.h>
#include <openssl/evp.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "crypto/CryptoLibrary.h"
#include "crypto/OpenSslOwners.h"
#include "pkcs7/Pkcs7.h"
#include "trace/Trace.h"

namespace {

constexpr const char* kModule = "pkcs7";

using OwnedCertificates = std::vector<OwnedX509>;

// Compares names alone and checks no signature. X509_NAME_cmp works on the canonical form, so
// differences of case or spacing do not hide a match.
bool IsSelfIssued(X509* certificate) {
    return X509_NAME_cmp(X509_get_subject_name(certificate), X509_get_issuer_name(certificate)) ==
           0;
}

// X509_cmp compares the certificates themselves, not their addresses, so a second copy of one
// already in the chain is recognised.
bool AlreadyAdded(const std::vector<X509*>& chain, X509* certificate) {
    for (X509* added : chain)
        if (X509_cmp(added, certificate) == 0) return true;
    return false;
}

// Adds the issuers of the signer as far as the source holds them, up to a
// self-issued certificate. A chain that names itself again (a cycle) or grows
// beyond kMaxChainCertificates ends there. The walk never fails the signature.
void AddIssuerChain(const TracedFunction& trace, const std::string& prefix, PKCS7* p7,
                    IssuerSource& source, X509* signer, OwnedCertificates& issuers) {
    // Borrowed pointers: the signer's certificate belongs to the Signer, the others are kept alive
    // by `issuers`. The signer counts as the first entry, so the limit of 16 leaves room for 15
    // issuers.
    std::vector<X509*> chain = {signer};
    for (X509* current = signer; !IsSelfIssued(current);) {
        if (chain.size() >= static_cast<size_t>(kMaxChainCertificates)) return;
        OwnedX509 found = source.IssuerNamed(X509_get_issuer_name(current));
        if (!found) {
            trace.Message((prefix + ":: No Issuer Certificate\n").c_str());
            return;
        }
        // Taken before the move, because `found` gives up the certificate on the next line.
        X509* issuer = found.get();
        issuers.push_back(std::move(found));
        // Example of a cycle: A is issued by B and B by A. B is added, then the look-up for B's
        // issuer returns A, which is already in the chain, so the SignedData ends with A and B
        // once each.
        if (AlreadyAdded(chain, issuer) || !PKCS7_add_certificate(p7, issuer)) return;
        chain.push_back(issuer);
        current = issuer;
    }
}

}  // namespace

// A failure can leave the signer info partly filled; the caller has to discard it, as
// AddSignerInfo does.
int FillSignerInfo(PKCS7_SIGNER_INFO* signerInfo, const Signer& signer, SignatureDigest digest) {
    int result = 0;
    TracedFunction trace(kModule, "Tx_PKCS7_SIGNER_INFO_set", &result);
    const X509* certificate = &signer.Certificate();
    if (!ASN1_INTEGER_set(signerInfo->version, 1)) return result;
    if (!X509_NAME_set(&signerInfo->issuer_and_serial->issuer, X509_get_issuer_name(certificate)))
        return result;
    // A copy, because the certificate keeps its own serial number and the signer info frees the
    // one it holds. The old value is released after the copy has succeeded, so a failure leaves
    // the field valid.
    ASN1_INTEGER* serial = ASN1_INTEGER_dup(X509_get0_serialNumber(certificate));
    if (serial == nullptr) return result;
    ASN1_INTEGER_free(signerInfo->issuer_and_serial->serial);
    signerInfo->issuer_and_serial->serial = serial;
    // No key is attached: the signature's algorithm is the signer's word.
    if (!X509_ALGOR_set0(signerInfo->digest_alg, OBJ_nid2obj(DigestFacts(digest).Nid()),
                         V_ASN1_NULL, nullptr) ||
        !signer.SignatureAlgorithm(digest, signerInfo->digest_enc_alg))
        return result;
    return result = 1;
}

// Filling comes before adding: PKCS7_add_signer reads the digest algorithm from the signer info
// and records it in the SignedData's list, from which OpenContentPipeline builds its filters.
PKCS7_SIGNER_INFO* AddSignerInfo(PKCS7* p7, const Signer& signer, SignatureDigest digest) {
    int result = 0;
    TracedFunction trace(kModule, "Tx_PKCS7_add_signature", &result);
    PKCS7_SIGNER_INFO* signerInfo = PKCS7_SIGNER_INFO_new();
    if (signerInfo == nullptr || !FillSignerInfo(signerInfo, signer, digest) ||
        !PKCS7_add_signer(p7, signerInfo)) {
        // The SignedData has not taken ownership on this path, so the signer info is freed here;
        // null is accepted.
        PKCS7_SIGNER_INFO_free(signerInfo);
        return nullptr;
    }
    result = 1;
    return signerInfo;
}

namespace {

// The SignedData, signed, checked and fitted to the output limit, as DER.
// Traces as the function `name` the caller traces as.
ResultCode Assemble(const TracedFunction& trace, const char* name, Signer& signer,
                    IssuerSource& issuerSource, const unsigned char* data, size_t dataLength,
                    const SignatureOptions& options, std::vector<unsigned char>& out) {
    const std::string prefix = name;
    // Puts the entry point's name before the text, as in "GetPkcs7Signature:: Data Write Error".
    auto message = [&](const char* text) { trace.Message((prefix + text).c_str()); };
    InitialiseCryptoLibrary();
    // The library's calls take the certificate as mutable; they only read it,
    // or take a reference of their own (PKCS7_add_certificate).
    X509* certificate = const_cast<X509*>(&signer.Certificate());
    // Setting the type creates the SignedData body that the calls below fill. Each early return
    // frees the whole structure through this owner.
    OwnedPkcs7 p7(PKCS7_new());
    if (!p7 || !PKCS7_set_type(p7.get(), NID_pkcs7_signed)) return RC_SIGNER_SETUP_FAILED;

    PKCS7_SIGNER_INFO* signerInfo = AddSignerInfo(p7.get(), signer, options.digest);
    if (signerInfo == nullptr) return RC_SIGNER_SETUP_FAILED;
    // CMS requires contentType wherever there are signed attributes. The signer's certificate goes
    // in before its issuers because FitOutputLimit removes from the end and keeps the first.
    if (!PKCS7_add_signed_attribute(signerInfo, NID_pkcs9_contentType, V_ASN1_OBJECT,
                                    OBJ_nid2obj(NID_pkcs7_data)) ||
        !PKCS7_add_certificate(p7.get(), certificate))
        return RC_SIGNER_SETUP_FAILED;
    // Has to be added before CompleteSignerInfos, since the signature covers the attributes. Once
    // added, the value belongs to the signer info.
    if (options.signingCertificateV2) {
        ASN1_STRING* value = SigningCertificateV2(certificate);
        if (value == nullptr ||
            !PKCS7_add_signed_attribute(signerInfo, NID_id_smime_aa_signingCertificateV2,
                                        V_ASN1_SEQUENCE, value)) {
            ASN1_STRING_free(value);
            message(":: Signing Certificate Attribute Failed\n");
            return RC_SIGNER_SETUP_FAILED;
        }
    }
    OwnedCertificates issuers;
    AddIssuerChain(trace, prefix, p7.get(), issuerSource, certificate, issuers);
    // The inner content must exist before it is detached: the encoding then names the type of the
    // content without carrying the text.
    if (!PKCS7_content_new(p7.get(), NID_pkcs7_data) || !PKCS7_set_detached(p7.get(), 1))
        return RC_SIGNER_SETUP_FAILED;

    // Opened after AddSignerInfo has listed the digest algorithm; with an empty list the chain
    // would be just the sink, and no digest could be found in it.
    OwnedBio pipeline = OpenContentPipeline(p7.get());
    if (!pipeline) {
        message(":: Data Initialization Error\n");
        return RC_DATA_INIT_FAILED;
    }
    // An empty text writes nothing and succeeds, so the digest is that of zero bytes.
    if (!WriteContent(pipeline.get(), data, dataLength)) {
        // Its digest would be over less than the text.
        message(":: Data Write Error\n");
        return RC_DATA_INIT_FAILED;
    }
    // The text must have gone through the pipeline and the other signed attributes must be in
    // place: a later change to either would not be covered by the signature.
    ResultCode result = CompleteSignerInfos(p7.get(), pipeline.get(), signer);
    if (result != RC_OK) return result;
    if (!SignatureMatchesCertificate(p7.get(), certificate, signer)) {
        message(":: Signature Verification Failed\n");
        return RC_SIGN_FAILED;
    }

    int dropped = 0;
    // May remove issuers from `p7` itself. This can follow the signature check because the
    // certificates are not signed data. With the default limit of 65536, a DER of 49149 bytes fits
    // (4 * 16383 + 1 = 65533), while 49150 bytes would need 65537.
    int derLength = FitOutputLimit(p7.get(), &dropped, options.outputLimit);
    if (dropped > 0) message(":: Issuer Certificates Left Out To Fit\n");
    if (derLength <= 0) {
        message(":: Signature Too Long\n");
        return RC_SIGN_FAILED;
    }
    std::vector<unsigned char> der(static_cast<size_t>(derLength));
    // i2d_PKCS7 advances the pointer it is given, so it gets a separate cursor.
    unsigned char* cursor = der.data();
    if (i2d_PKCS7(p7.get(), &cursor) != derLength) return RC_SIGN_FAILED;
    // The last step, so that every failure above leaves the caller's vector as it was.
    out.swap(der);
    return RC_OK;
}

}  // namespace

// Encodes the ESS structure to DER and wraps those bytes in a string, which Assemble adds as a
// ready-made SEQUENCE. The caller owns the result until an attribute takes it.
ASN1_STRING* SigningCertificateV2(X509* certificate) {
    // The certificate's issuer and serial number go with its hash; SHA-256,
    // the default, is left out of the encoding.
    ESS_SIGNING_CERT_V2* value =
        OSSL_ESS_signing_cert_v2_new_init(EVP_sha256(), certificate, nullptr, 1);
    if (value == nullptr) return nullptr;
    unsigned char* der = nullptr;
    // With a null pointer the library allocates the buffer. `owned` takes it before the length is
    // tested, so it is released on each path; ASN1_STRING_set makes its own copy.
    int length = i2d_ESS_SIGNING_CERT_V2(value, &der);
    ESS_SIGNING_CERT_V2_free(value);
    OwnedBytes owned(der);
    if (length <= 0) return nullptr;
    ASN1_STRING* sequence = ASN1_STRING_new();
    if (sequence == nullptr || !ASN1_STRING_set(sequence, der, length)) {
        ASN1_STRING_free(sequence);
        return nullptr;
    }
    return sequence;
}

ResultCode GetPkcs7Signature(Signer& signer, IssuerSource& issuers, const unsigned char* data,
                             size_t dataLength, char* output, int* outputLength) {
    ResultCode result = RC_OK;
    TracedFunction trace(kModule, "GetPkcs7Signature", &result);
    std::vector<unsigned char> der;
    // The default options matter here: their outputLimit is what keeps the text and its NUL within
    // kMaxSignatureOutput, as base64_encode is given no buffer size.
    result = Assemble(trace, "GetPkcs7Signature", signer, issuers, data, dataLength,
                      SignatureOptions(), der);
    if (result != RC_OK) return result;
    base64_encode(der.data(), der.data() + der.size(), output);
    *outputLength = static_cast<int>(std::strlen(output));
    return result;
}

// The outputLimit still counts base64 bytes, although the result here is DER.
ResultCode BuildPkcs7Signature(Signer& signer, IssuerSource& issuers, const unsigned char* data,
                               size_t dataLength, const SignatureOptions& options,
                               std::vector<unsigned char>& der) {
    ResultCode result = RC_OK;
    TracedFunction trace(kModule, "BuildPkcs7Signature", &result);
    return result = Assemble(trace, "BuildPkcs7Signature", signer, issuers, data, dataLength,
                             options, der);
}
