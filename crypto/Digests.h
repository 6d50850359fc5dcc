// The digests a signature can be made with: every fact of one digest in one
// row, read by every room that needs one (the host's code for it, the
// structure, the content pipeline, the token's mechanisms, the check).
#pragma once

#include <openssl/evp.h>

#include <cstddef>

// The digest of a signature: of the text, of the signed attributes and in
// what the token signs.
enum class SignatureDigest { kSha1, kSha256, kSha384, kSha512 };

struct DigestRow {
    SignatureDigest digest;
    int hostCode;                 // its PENMARK_DIGEST_ value
    const char* name;             // as the trace names it
    int nid;                      // the algorithm's object identifier in the library
    const EVP_MD* (*algorithm)();  // the library's implementation
    size_t size;                  // bytes of the digest
    // The DER header of a PKCS#1 DigestInfo that goes before the digest.
    unsigned char digestInfoHeader[19];
    size_t digestInfoHeaderLength;
    // The token's mechanism for the digest and its MGF1 generator (PKCS#11
    // numbers: this room includes no token header; tests hold them against it).
    unsigned long tokenMechanism;
    unsigned long tokenMgf1;
    int ecdsaNid;  // ecdsa-with-<digest>
};

// The row of a digest; every SignatureDigest has one.
const DigestRow& DigestFacts(SignatureDigest digest);
// The row of a digest algorithm's identifier, or null for any other.
const DigestRow* DigestOfNid(int nid);
// The row of a host's PENMARK_DIGEST_ code, or null for an unknown one.
const DigestRow* DigestOfHostCode(int hostCode);
// Every row, for those who walk the table (the pipeline's name table, tests).
const DigestRow* DigestRowsBegin();
const DigestRow* DigestRowsEnd();

// The digest's algorithm in the library; never null.
inline const EVP_MD* DigestAlgorithm(SignatureDigest digest) {
    return DigestFacts(digest).algorithm();
}
