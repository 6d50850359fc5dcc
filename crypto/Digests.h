// The digests a signature can be made with: every fact of one digest in one
// row, read by every room that needs one (the host's code for it, the
// structure, the content pipeline, the token's mechanisms, the check).
#pragma once

#include <openssl/evp.h>
#include <openssl/obj_mac.h>

#include <cstddef>

// The digest of a signature: of the text, of the signed attributes and in
// what the token signs. A digest is named by its algorithm's identifier in the
// library (its NID), so that a new digest is a row of the table and nothing
// else; the names below are those the code itself picks.
enum class SignatureDigest : int {
    kSha1 = NID_sha1,  // the original exports'
    kSha256 = NID_sha256,
    kSha384 = NID_sha384,
    kSha512 = NID_sha512,
};

struct DigestRow {
    SignatureDigest digest;
    int hostCode;                  // its PENMARK_DIGEST_ value
    const char* name;              // as the trace names it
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

    // The algorithm's object identifier in the library.
    int Nid() const { return static_cast<int>(digest); }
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
