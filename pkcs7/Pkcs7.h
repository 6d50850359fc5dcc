// The detached PKCS#7 SignedData over a text: assembly, content digest
// pipeline, the signed attributes completed and handed to a signer, the check
// before return, base64.
#pragma once

#include <openssl/bio.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "crypto/Digests.h"
#include "crypto/OpenSslOwners.h"
#include "penmark_result_codes.h"
#include "pkcs7/Signer.h"

// The most bytes the plug-in ever writes into the host's buffer: the base64
// text and its NUL.
constexpr size_t kMaxSignatureOutput = 65536;
// No limit on the size of the output.
constexpr size_t kNoOutputLimit = 0;

// How the structure is made. The defaults are the old interface's: SHA-1, no
// ESS attribute, issuers left out until the base64 text fits
// kMaxSignatureOutput.
struct SignatureOptions {
    SignatureDigest digest = SignatureDigest::kSha1;
    // Adds the signed attribute signingCertificateV2: the SHA-256 of the
    // signer's certificate with its issuer and serial number.
    bool signingCertificateV2 = false;
    // The bytes the base64 text and its NUL may take, issuers left out of the
    // end of the chain to fit; kNoOutputLimit: every certificate stays.
    size_t outputLimit = kMaxSignatureOutput;
};

// Builds the SignedData over `data`, signed by `signer`, with the chain as
// `issuers` holds it, and writes its base64 text, NUL-terminated, into
// `output` and the text's length into `outputLength`; on any failure nothing
// is written. The default SignatureOptions: the old interface's signature.
ResultCode GetPkcs7Signature(Signer& signer, IssuerSource& issuers, const unsigned char* data,
                             size_t dataLength, char* output, int* outputLength);

// As GetPkcs7Signature, with the options given, and the DER SignedData in
// `der` (replaced on RC_OK, untouched on any failure).
ResultCode BuildPkcs7Signature(Signer& signer, IssuerSource& issuers, const unsigned char* data,
                               size_t dataLength, const SignatureOptions& options,
                               std::vector<unsigned char>& der);

// The signingCertificateV2 attribute's value for the certificate: one
// ESSCertIDv2 with its SHA-256 (the default algorithm, left out of the
// encoding) and its issuer and serial number. Null on failure.
ASN1_STRING* SigningCertificateV2(X509* certificate);

// A new signer info for the signer's certificate, added to the SignedData
// (which owns it); null on failure.
PKCS7_SIGNER_INFO* AddSignerInfo(PKCS7* p7, const Signer& signer, SignatureDigest digest);

// Fills a signer info without any private key: version 1, the certificate's
// issuer and serial number, the digest's algorithm with NULL parameters and
// the signer's signature algorithm. 1 on success, 0 on failure.
int FillSignerInfo(PKCS7_SIGNER_INFO* signerInfo, const Signer& signer, SignatureDigest digest);

// Standard base64 of [begin, end) into output, no line breaks, NUL-terminated:
// 4 * ceil(n / 3) characters.
void base64_encode(const unsigned char* begin, const unsigned char* end, char* output);

// The content pipeline: one message-digest filter per digest algorithm of the
// SignedData, then a sink that discards the data. Null on failure.
OwnedBio OpenContentPipeline(PKCS7* p7);

// Sends every byte of the text through the pipeline. False when the pipeline
// takes less than it is given or fails: its digest would not be the text's.
bool WriteContent(BIO* pipeline, const unsigned char* data, size_t length);

// Completes each signer info: messageDigest and signingTime attributes, and
// the signer's signature over the DER of the signed attributes as
// encryptedDigest.
ResultCode CompleteSignerInfos(PKCS7* p7, BIO* pipeline, Signer& signer);

// The signingTime value for a moment in seconds since 1970 (64 bits: the
// 32-bit time_t of some platforms ends in 2038): UTCTime from 1950 to 2049,
// GeneralizedTime outside, as CMS requires. Null on failure.
ASN1_TIME* SigningTime(std::int64_t secondsSince1970);

// Whether every signer info's signature verifies over its signed attributes
// with the certificate's public key, by the signer info's own algorithms, as
// the signer's scheme checks a signature of its algorithm.
bool SignatureMatchesCertificate(PKCS7* p7, X509* certificate, const Signer& signer);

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
