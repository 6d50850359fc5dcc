// The detached PKCS#7 SignedData over a text, signed on the token: assembly,
// content digest pipeline, token-side signing of the signed attributes, base64.
#pragma once

#include <openssl/bio.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "penmark_result_codes.h"
#include "token/OpenSslOwners.h"
#include "token/Pkcs11.h"

// The digest of a signature: of the text, of the signed attributes and in the
// DigestInfo the token signs.
enum class SignatureDigest { kSha1, kSha256, kSha384, kSha512 };

// The digest's algorithm in the library; never null.
const EVP_MD* DigestAlgorithm(SignatureDigest digest);
// The digest named by a digest algorithm's identifier (NID_sha1, NID_sha256,
// NID_sha384, NID_sha512); false for any other.
bool DigestOfNid(int nid, SignatureDigest* digest);

// The most bytes the plug-in ever writes into the host's buffer: the base64
// text and its NUL.
constexpr size_t kMaxSignatureOutput = 65536;
// The room for the token's signature: the modulus of a 2048-bit key (the old
// interface's limit) and of a 4096-bit one.
constexpr CK_ULONG kSignatureRoom2048 = 256;
constexpr CK_ULONG kSignatureRoom4096 = 512;
// No limit on the size of the output.
constexpr size_t kNoOutputLimit = 0;

// How a signature is made. The defaults are the old interface's: SHA-1, keys
// of at most 2048 bits, no ESS attribute, issuers left out until the base64
// text fits kMaxSignatureOutput.
struct SignatureOptions {
    SignatureDigest digest = SignatureDigest::kSha1;
    // The signature buffer given to the token; a longer signature fails
    // (RC_SIGN_FAILED).
    CK_ULONG signatureRoom = kSignatureRoom2048;
    // Adds the signed attribute signingCertificateV2: the SHA-256 of the
    // signer's certificate with its issuer and serial number.
    bool signingCertificateV2 = false;
    // The bytes the base64 text and its NUL may take, issuers left out of the
    // end of the chain to fit; kNoOutputLimit: every certificate stays.
    size_t outputLimit = kMaxSignatureOutput;
};

// Builds the SignedData over `data` with the key on the token and writes its
// base64 text, NUL-terminated, into `output` and the text's length into
// `outputLength`; on any failure nothing is written. The certificate stays the
// caller's: the SignedData takes a reference of its own. The PIN is used only
// with identityPin (the key's own PIN goes with the data to sign). Signs with
// the default SignatureOptions.
ResultCode GetPkcs7Signature(const char* pin, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE key,
                             const X509& certificate, const unsigned char* data, size_t dataLength,
                             char* output, int* outputLength, bool identityPin);

// As GetPkcs7Signature, with the options given, and the DER SignedData in
// `der` (replaced on RC_OK, untouched on any failure).
ResultCode BuildPkcs7Signature(const char* pin, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE key,
                               const X509& certificate, const unsigned char* data,
                               size_t dataLength, const SignatureOptions& options, bool identityPin,
                               std::vector<unsigned char>& der);

// The signingCertificateV2 attribute's value for the certificate: one
// ESSCertIDv2 with its SHA-256 (the default algorithm, left out of the
// encoding) and its issuer and serial number. Null on failure.
ASN1_STRING* SigningCertificateV2(X509* certificate);

// A new signer info for the certificate, added to the SignedData (which owns
// it); null on failure.
PKCS7_SIGNER_INFO* Tx_PKCS7_add_signature(PKCS7* p7, X509* certificate, const EVP_MD* digest);

// Fills a signer info without any private key: version 1, the certificate's
// issuer and serial number, the digest's algorithm and rsaEncryption, each with
// NULL parameters. 1 on success, 0 on failure.
int Tx_PKCS7_SIGNER_INFO_set(PKCS7_SIGNER_INFO* signerInfo, X509* certificate,
                             const EVP_MD* digest);

// Standard base64 of [begin, end) into output, no line breaks, NUL-terminated:
// 4 * ceil(n / 3) characters.
void base64_encode(const unsigned char* begin, const unsigned char* end, char* output);

// The content pipeline: one message-digest filter per digest algorithm of the
// SignedData, then a sink that discards the data. Null on failure.
OwnedBio Tx_PKCS7_dataInit(PKCS7* p7);

// Completes each signer info: messageDigest and signingTime attributes, the
// attributes digested (with the signer info's digest: on the token with its
// mechanism for it, when the session's slot offers it or the digest is SHA-1,
// else in software) and signed on the token with CKM_RSA_PKCS over their
// DigestInfo in a buffer of signatureRoom bytes, the signature as
// encryptedDigest.
ResultCode Tx_PKCS7_dataFinal(const char* pin, PKCS7* p7, BIO* pipeline, CK_SESSION_HANDLE session,
                              CK_OBJECT_HANDLE key, bool identityPin,
                              CK_ULONG signatureRoom = kSignatureRoom2048);

// The signingTime value for a moment in seconds since 1970 (64 bits: the
// 32-bit time_t of some platforms ends in 2038): UTCTime from 1950 to 2049,
// GeneralizedTime outside, as CMS requires. Null on failure.
ASN1_TIME* SigningTime(std::int64_t secondsSince1970);

// Whether every signer info's signature verifies over its signed attributes
// with the certificate's RSA public key (the signer info's digest, PKCS#1
// v1.5). No token call.
bool SignatureMatchesCertificate(PKCS7* p7, X509* certificate);

// What the base64 text of a DER length takes with its NUL: 4 * ceil(n / 3) + 1.
size_t Base64OutputSize(size_t derLength);
// Leaves issuer certificates out of the end of the SignedData's chain until
// its base64 fits `limit` bytes (kNoOutputLimit: none is left out), and counts
// them. The DER length that fits; 0 when even the signer's certificate alone
// does not, or on failure.
int FitOutputLimit(PKCS7* p7, int* certificatesDropped, size_t limit = kMaxSignatureOutput);

// At most this many certificates go into a signature: the signer's and its
// issuers as far as the token holds them.
constexpr int kMaxChainCertificates = 16;
