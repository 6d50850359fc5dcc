// Finding the certificates a session can sign with.
#pragma once

#include "penmark_result_codes.h"
#include "signing/TokenLibrary.h"
#include "token/CertificateSearch.h"
#include "token/CertificateTable.h"
#include "token/CertificateKinds.h"

// Starts the session's use of the token library and collects the certificates
// of `kind` with listed keys on every token into `table`: a counting pass,
// then a filling pass into room for as many entries as were counted. RC_OK
// with at least one entry, or the code that ended the search
// (RC_NO_CERTIFICATES when none was found). The library stays initialised
// whatever the result: the end of the use finalizes it. Throws
// std::bad_alloc when the table cannot be allocated.
ResultCode DiscoverCertificates(TokenLibraryUse& library, CertificateKind kind, ListedKeys keys,
                                CertificateTable& table, DiscoveryNotices& notices);

// The same search in a library already started: what the watch of the readers
// asks again when they changed. `notices` may be null (nobody is told).
ResultCode CollectCertificates(CertificateKind kind, ListedKeys keys, CertificateTable& table,
                               DiscoveryNotices* notices);
