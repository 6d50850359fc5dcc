/*
 * Keeps one constant row for each digest and finds rows by walking the table from the top,
 * comparing the enum value, the library's identifier or the host's code. The rows lie in static
 * storage, so the references and pointers handed out stay valid and are not to be freed. Lookups
 * by a plain number answer null when nothing matches, which callers have to test.
 */
#include "crypto/Digests.h"

#include <openssl/objects.h>

#include <iterator>

#include "penmark.h"

namespace {

// PKCS#1's DigestInfo headers: SEQUENCE { SEQUENCE { OID, NULL }, OCTET STRING }.
// A row a digest, as written here.
// clang-format off
constexpr DigestRow kDigests[] = {
    {SignatureDigest::kSha1, PENMARK_DIGEST_SHA1, "SHA-1", EVP_sha1, 20,
     {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2B, 0x0E, 0x03, 0x02, 0x1A, 0x05, 0x00, 0x04, 0x14},
     15, 0x220 /* CKM_SHA_1 */, 0x1 /* CKG_MGF1_SHA1 */, NID_ecdsa_with_SHA1},
    {SignatureDigest::kSha256, PENMARK_DIGEST_SHA256, "SHA-256", EVP_sha256, 32,
     {0x30, 0x31, 0x30, 0x0D, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01,
      0x05, 0x00, 0x04, 0x20},
     19, 0x250 /* CKM_SHA256 */, 0x2 /* CKG_MGF1_SHA256 */, NID_ecdsa_with_SHA256},
    {SignatureDigest::kSha384, PENMARK_DIGEST_SHA384, "SHA-384", EVP_sha384, 48,
     {0x30, 0x41, 0x30, 0x0D, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x02,
      0x05, 0x00, 0x04, 0x30},
     19, 0x260 /* CKM_SHA384 */, 0x3 /* CKG_MGF1_SHA384 */, NID_ecdsa_with_SHA384},
    {SignatureDigest::kSha512, PENMARK_DIGEST_SHA512, "SHA-512", EVP_sha512, 64,
     {0x30, 0x51, 0x30, 0x0D, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x03,
      0x05, 0x00, 0x04, 0x40},
     19, 0x270 /* CKM_SHA512 */, 0x4 /* CKG_MGF1_SHA512 */, NID_ecdsa_with_SHA512},
};
// clang-format on

}  // namespace

const DigestRow* DigestRowsBegin() {
    return std::begin(kDigests);
}

const DigestRow* DigestRowsEnd() {
    return std::end(kDigests);
}

const DigestRow& DigestFacts(SignatureDigest digest) {
    for (const DigestRow& row : kDigests)
        if (row.digest == digest) return row;
    // Reached only by a value cast into the enum that has no row: the function returns a reference
    // and cannot answer null, so it gives the SHA-1 row.
    return kDigests[0];
}

const DigestRow* DigestOfNid(int nid) {
    // Only the digest's own identifier matches: NID_sha256 finds its row, NID_ecdsa_with_SHA256
    // gives null.
    for (const DigestRow& row : kDigests)
        if (row.Nid() == nid) return &row;
    return nullptr;
}

const DigestRow* DigestOfHostCode(int hostCode) {
    for (const DigestRow& row : kDigests)
        if (row.hostCode == hostCode) return &row;
    return nullptr;
}
