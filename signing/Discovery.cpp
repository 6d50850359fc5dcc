/*
 * Builds the certificate table by calling LoadCertificates twice, first without a table to learn
 * the count and then to fill it. Starting the library is a separate step, so a repeated search can
 * skip it. Each failing return leaves the table empty.
 */
#include "signing/Discovery.h"

#include <new>

ResultCode DiscoverCertificates(TokenLibraryUse& library, CertificateKind kind, ListedKeys keys,
                                CertificateTable& table, DiscoveryNotices& notices) {
    if (ResultCode started = library.Start(); started != RC_OK) {
        table.clear();
        return started;
    }
    return CollectCertificates(kind, keys, table, &notices);
}

ResultCode CollectCertificates(CertificateKind kind, ListedKeys keys, CertificateTable& table,
                               DiscoveryNotices* notices) {
    table.clear();
    CK_ULONG count = 0;
    ResultCode result = LoadCertificates(nullptr, &count, kind, 0, nullptr, keys);
    if (result != RC_OK) return result;
    if (count == 0) return RC_NO_CERTIFICATES;
    // The table's size travels to the window as a 32-bit count.
    if (count > 0x7FFFFFFFu) throw std::bad_alloc();
    table.reserve(count);
    result = LoadCertificates(&table, &count, kind, count, notices, keys);
    if (result != RC_OK) {
        table.clear();
        return result;
    }
    // What was stored decides, not the count: 2 counted but 0 stored still gives
    // RC_NO_CERTIFICATES.
    return table.empty() ? RC_NO_CERTIFICATES : RC_OK;
}
