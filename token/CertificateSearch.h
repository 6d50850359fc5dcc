// Discovery's searches: the certificates of a kind on every token, with the
// key flag of each.
#pragma once

#include "penmark_result_codes.h"
#include "token/CertificateTable.h"
#include "token/Pkcs11.h"
#include "token/CertificateKinds.h"

// Room for slots in the search: a library that lists more tokens fails it
// (RC_SLOT_LIST_FAILED).
constexpr CK_ULONG kSlotListSize = 20;

// Room for certificate handles in one slot's search.
constexpr int kHandlesPerSlot = 10;

// Which certificates are listed by their public key's kind (KeyKinds.cpp).
enum class ListedKeys {
    kAllButEc,           // the old interface's kinds: no EC key, whatever its curve
    kRsaAndSupportedEc,  // every kind the plug-in signs with: each with a scheme
};

// Counts (table null) or collects (into `table`, at most `capacity` entries)
// the certificates of `kind` whose keys are listed on every token present.
// The count cell is set to 0 first and raised for every entry counted or
// recorded. An entry whose certificate cannot be read holds its slot, no
// certificate and object handle 0; `notices`, when given, is told of it as it
// happens. Entries beyond `capacity` are passed over.
ResultCode LoadCertificates(CertificateTable* table, CK_ULONG* count, CertificateKind kind,
                            CK_ULONG capacity = 0, DiscoveryNotices* notices = nullptr,
                            ListedKeys keys = ListedKeys::kAllButEc);

// Stores into handles[0..9] the certificate objects of the session that are of
// `kind` with a listed key, in the order the token reports them; further ones
// are passed over.
ResultCode FindCertificatesOfKind(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE* handles,
                                  CertificateKind kind, ListedKeys keys = ListedKeys::kAllButEc);
