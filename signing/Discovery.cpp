#include "signing/Discovery.h"

#include <new>

#include "signing/TokenLibrary.h"
#include "token/IdentityKey.h"

ResultCode DiscoverCertificates(CertificateKind kind, CertificateTable& table,
                                DiscoveryNotices& notices) {
    table.clear();
    if (ResultCode started = StartTokenLibrary(); started != RC_OK) return started;
    CK_ULONG count = 0;
    ResultCode result = LoadIdentityCerts(nullptr, &count, kind);
    if (result != RC_OK) return result;
    if (count == 0) return RC_NO_CERTIFICATES;
    // The table's size travels to the window as a 32-bit count.
    if (count > 0x7FFFFFFFu) throw std::bad_alloc();
    table.reserve(count);
    result = LoadIdentityCerts(&table, &count, kind, count, &notices);
    if (result != RC_OK) {
        table.clear();
        return result;
    }
    return table.empty() ? RC_NO_CERTIFICATES : RC_OK;
}
