// The certificates discovery found, as one owned table.
#pragma once

#include <vector>

#include "penmark_result_codes.h"
#include "crypto/OpenSslOwners.h"
#include "token/Pkcs11.h"

// One certificate on a token: its slot, the certificate object and the
// certificate parsed from it, and whether its private key is one of the
// token's vendor-marked keys (the identity key with its own PIN, or a marked
// utility key). An entry whose certificate could not be read keeps its slot
// and has no certificate and object handle 0: it is shown, never signed with.
struct CertificateEntry {
    CK_SLOT_ID slot = 0;
    OwnedX509 certificate;
    CK_OBJECT_HANDLE object = CK_INVALID_HANDLE;
    bool markedKey = false;

    bool Readable() const { return certificate != nullptr; }
};

// Entries in the order discovery found them: slots in the order of the slot
// list, certificates within a slot in the order of the object search.
using CertificateTable = std::vector<CertificateEntry>;

// What discovery tells the user while it runs: a certificate object that was
// found but could not be read. Told at the moment it happens, on the thread
// that searches; the search goes on once the call returns.
class DiscoveryNotices {
  public:
    virtual ~DiscoveryNotices() = default;
    virtual void UnreadableCertificate(CK_SLOT_ID slot, ResultCode code) = 0;
};
